#pragma once

// The loader fronts: they tell a flow-language text from a JSON flow by its
// first bytes after leading white space and hand the whole text, leading
// white space included, to the matching reader.

#include "velk/core/model.hpp"
#include "velk/parser/load_error.hpp"

#include <expected>
#include <string_view>

namespace velk {

// For showing and saving a flow: "flow " goes to the flow-language reader,
// "{" to the JSON reader, both with milestones; anything else is refused with
// InvalidValue (index 0, field "input", "Format nicht erkennbar: erwartet
// 'flow ...' (DSL) oder '{' (JSON)").
std::expected<FlowDocument, LoadError> load_flow(std::string_view text);

// For running, stepping, resuming and analysing: "flow " goes to the
// flow-language reader, anything else to the JSON reader; the milestones are
// dropped. No format error of its own.
std::expected<Flow, LoadError> parse_flow_text(std::string_view text);

} // namespace velk
