#pragma once

// The JSON flow reader's internal routines, shared by the document and
// element reader, the control kinds and the builtin step kinds.
//
// Every routine works on an already parsed document value plus the element
// index of the element being read; every LoadError it raises carries that
// index (element indices: position in the array; nested lists: parent index
// times 1000 plus position, plus 500 in an else branch).

#include "velk/base/json/json_value.hpp"
#include "velk/core/condition.hpp"
#include "velk/core/model.hpp"
#include "velk/core/value.hpp"
#include "velk/parser/load_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velk::jsonflow {

using json::JsonValue;

template <class T>
using Read = std::expected<T, LoadError>;

// The item's member `name` when it is a string; nullptr when it is absent,
// of another type, or the item is no object. The one reader of optional
// string members: a member of the wrong type counts as absent.
const std::string* optional_string(const JsonValue& item, std::string_view name) noexcept;

// The text of the item's member `field` when it is a string; otherwise
// MissingField {index, kind, field}, whether absent or of another type.
Read<std::string> require_string(const JsonValue& item, std::string_view field,
                                 std::string_view kind, std::uint64_t index);

// Conditions, operands, operator words and free values.
Read<Condition> read_json_condition(const JsonValue& condition, std::uint64_t index);
Read<CompareOp> read_compare_op(std::string_view word, std::uint64_t index);
// `operand` is the member as found in the caller's object (nullptr when
// absent); `name` ("left", "right") only serves the error.
Read<Operand> read_json_operand(const JsonValue* operand, std::string_view name,
                                std::uint64_t index);
VelkValue json_to_value(const JsonValue& value);
std::optional<ChoiceOption> option_from_json(const JsonValue& value);

// One element of any kind, with the members every kind shares.
Read<Element> read_json_element(const JsonValue& item, std::uint64_t index);

// The builtin step kinds (validate, type-cast, dict-pick, array-map,
// dict-keys, arithmetic, math-round, math-clamp, array-sort, dict-merge,
// string-join, array-slice, string-split, array-unique, string-format,
// string-transform; rules-to-tags, rules-to-objects, weighted-score,
// mapping-by-key, priority-classify; compose-dict, compose-array,
// aggregate-list). None when `kind` is not one of them; otherwise the element
// as its kind reader builds it (id, title, step form), before the members
// shared by all kinds are applied.
std::optional<Read<Element>> read_builtin_step_kind(const JsonValue& item, std::string_view kind,
                                                    std::uint64_t index);

} // namespace velk::jsonflow
