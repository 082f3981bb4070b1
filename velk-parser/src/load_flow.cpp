// The loader fronts load_flow and parse_flow_text.

#include "velk/parser/load_flow.hpp"

#include "velk/base/text/text.hpp"
#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/json_flow.hpp"

#include <utility>

namespace velk {

namespace {

// The test looks at bytes after the leading Unicode White_Space only; a
// byte-order mark is no white space.
bool starts_flow_language(std::string_view text) noexcept {
    return trim_white_space_start(text).starts_with("flow ");
}

} // namespace

std::expected<FlowDocument, LoadError> load_flow(std::string_view text) {
    if (starts_flow_language(text))
        return parse_dsl(text);
    if (trim_white_space_start(text).starts_with('{'))
        return read_json_flow(text);
    return std::unexpected(LoadError::invalid_value(
        0, "input", "Format nicht erkennbar: erwartet 'flow ...' (DSL) oder '{' (JSON)"));
}

std::expected<Flow, LoadError> parse_flow_text(std::string_view text) {
    if (!starts_flow_language(text))
        return read_json_flow_without_milestones(text);
    auto document = parse_dsl(text);
    if (!document)
        return std::unexpected(std::move(document.error()));
    return std::move(static_cast<Flow&>(*document));
}

} // namespace velk
