// The round-trip check: write the flow, read the text back with the
// flow-language reader, and compare the two models.

#include "dsl_writer/model_compare.hpp"
#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/dsl_serializer.hpp"

#include <utility>

namespace velk {

std::expected<std::string, std::string> serialize_dsl_checked(const FlowDocument& flow) {
    std::string text = serialize_dsl(flow);
    const auto read_back = parse_dsl(text);
    if (!read_back)
        return std::unexpected("the written text does not read: " + read_back.error().message());
    if (auto difference = dsl::flow_difference(flow, *read_back))
        return std::unexpected(std::move(*difference));
    return text;
}

std::expected<std::string, std::string> serialize_dsl_lossless(const FlowDocument& flow) {
    // Named before the read-back: a group that loses all its children reads
    // back as an error that would hide which element was lost.
    if (auto lost = dsl::first_unwritable_element(flow))
        return std::unexpected(std::move(*lost));
    std::string text = serialize_dsl(flow);
    const auto read_back = parse_dsl(text);
    if (!read_back)
        return std::unexpected("the written text does not read: " + read_back.error().message());
    if (auto difference = dsl::flow_difference(flow, *read_back, dsl::Fidelity::Language))
        return std::unexpected(std::move(*difference));
    return text;
}

std::optional<std::string> dsl_round_trip_problem(const FlowDocument& flow) {
    auto checked = serialize_dsl_checked(flow);
    if (checked)
        return std::nullopt;
    return std::move(checked.error());
}

bool dsl_round_trips(const FlowDocument& flow) {
    return serialize_dsl_checked(flow).has_value();
}

} // namespace velk
