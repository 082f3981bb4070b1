#pragma once

// The reader of JSON flow files: a document that starts with "{".

#include "velk/core/model.hpp"
#include "velk/parser/element_handler.hpp"
#include "velk/parser/load_error.hpp"

#include <expected>
#include <string_view>

namespace velk {

// Reads a whole JSON flow file (leading white space included). Top-level
// elements of kind "no-op" are milestone markers; elements before the first
// one are loose. Errors of the JSON text and of its top level are
// InvalidJson; an element's error names its index and kind.
std::expected<FlowDocument, LoadError> read_json_flow(std::string_view text);
// The same reading with each top-level element handed to `on_element` as soon
// as its item is read: the document answered has no elements, but its id,
// version, description, milestones (with member positions) and loose
// positions. The errors, and which of several comes first, are those of
// read_json_flow(text); the elements handed on before a failure are the
// caller's to drop.
std::expected<FlowDocument, LoadError> read_json_flow(std::string_view text,
                                                      const ElementHandler& on_element);

// The same document read for running: markers are skipped without any check
// (no "title" needed) and no milestones are kept. The errors are those of
// read_json_flow otherwise.
std::expected<Flow, LoadError> read_json_flow_without_milestones(std::string_view text);
// The same, each top-level element handed to `on_element` as it is read (see
// read_json_flow above); the flow answered has no elements.
std::expected<Flow, LoadError> read_json_flow_without_milestones(std::string_view text,
                                                                 const ElementHandler& on_element);

} // namespace velk
