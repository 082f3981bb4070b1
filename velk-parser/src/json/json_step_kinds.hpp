#pragma once

// The readers of the builtin step kinds of a JSON flow, one per kind, and the
// member rules they share. read_builtin_step_kind (json_flow_reader.hpp)
// dispatches to them; each takes the element's JSON value and its element
// index and gives the element as the kind's step constructor builds it
// (arithmetic, the rule tables, aggregate-list, compose-dict and
// compose-array with their dsl_form), or the first LoadError in reading order.
//
// Shared rules:
//   - required texts are read first, in the kind's order; absent or not a
//     string: MissingField {index, kind keyword, member};
//   - a required array or object that is absent or of another type:
//     MissingField {index, kind keyword, member}; empty ones are accepted;
//   - optional members of the wrong JSON type count as absent;
//   - the step is built only after every member has been read.

#include "json/json_flow_reader.hpp"
#include "velk/core/steps/string_steps.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::jsonflow {

using StepKindReader = Read<Element> (*)(const JsonValue& item, std::uint64_t index);

// ------------------------------------------------------------ member rules

// The error of a failed read, to be returned as another read's failure.
template <class T>
std::unexpected<LoadError> failed(Read<T>& read) {
    return std::unexpected(std::move(read.error()));
}

// The required texts `names` of the item, read in the given order with
// require_string; the first that fails ends the read.
template <std::size_t N>
Read<std::array<std::string, N>> require_strings(const JsonValue& item,
                                                 const std::array<std::string_view, N>& names,
                                                 std::string_view kind, std::uint64_t index) {
    std::array<std::string, N> texts;
    for (std::size_t i = 0; i < N; ++i) {
        auto text = require_string(item, names[i], kind, index);
        if (!text) {
            return failed(text);
        }
        texts[i] = std::move(*text);
    }
    return texts;
}

// The member `name` when it is a number in the unsigned integer form (no sign,
// fraction or exponent).
std::optional<std::uint64_t> optional_unsigned(const JsonValue& item,
                                               std::string_view name) noexcept;

// The member `name` when it is a number of any form, integers as the nearest
// double.
std::optional<double> optional_number(const JsonValue& item, std::string_view name) noexcept;

// The member `name` when it is an array (object); otherwise MissingField
// {index, kind, name}.
Read<const json::JsonArray*> require_array(const JsonValue& item, std::string_view name,
                                           std::string_view kind, std::uint64_t index);
Read<const json::JsonObject*> require_object(const JsonValue& item, std::string_view name,
                                             std::string_view kind, std::uint64_t index);

// The items of a list of texts ("keys", "sources", "ops"), in order. The first
// item that is not a string fails with InvalidValue {index, "{list}[{n}]",
// "expected string"}.
Read<std::vector<std::string>> read_string_list(const json::JsonArray& items,
                                                std::string_view list_name, std::uint64_t index);

// The placeholder bindings of string-format: each member of `bindings`, in
// ascending byte order of the names, names a placeholder and holds the
// context key that fills it. The first member whose value is not a string
// fails with InvalidValue {index, the member's name, "expected string"}.
Read<std::vector<FormatBinding>> read_string_bindings(const json::JsonObject& bindings,
                                                      std::uint64_t index);

// ----------------------------------------------------- builtin step kinds

Read<Element> read_validate_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_array_map_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_dict_keys_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_dict_pick_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_type_cast_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_arithmetic_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_array_sort_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_dict_merge_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_math_clamp_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_math_round_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_array_slice_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_string_join_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_array_unique_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_string_split_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_string_format_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_string_transform_step(const JsonValue& item, std::uint64_t index);

// ------------------------------------------------------------- rule tables

Read<Element> read_rules_to_tags_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_rules_to_objects_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_weighted_score_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_priority_classify_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_mapping_by_key_step(const JsonValue& item, std::uint64_t index);

// ------------------------------------------- composition and aggregation

Read<Element> read_compose_dict_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_compose_array_step(const JsonValue& item, std::uint64_t index);
Read<Element> read_aggregate_list_step(const JsonValue& item, std::uint64_t index);

} // namespace velk::jsonflow
