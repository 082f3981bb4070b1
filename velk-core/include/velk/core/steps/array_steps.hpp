#pragma once

// The array steps: array-sort, array-slice, array-unique and array-map. Each
// reads the Array at its source key and writes a new Array at its target key
// (which may be the source key). Only the JSON flow reader builds them.
//
// Failures, the same for all four: KeyNotFound with the source key when
// nothing is there, TypeMismatch (expected "Array", got "other") when the
// value is not an Array (a List included). Nothing in the items makes a step
// fail.

#include "velk/core/model.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace velk {

// The limit of an array-slice step that stands for "no limit".
inline constexpr std::uint64_t kNoSliceLimit = std::numeric_limits<std::uint64_t>::max();

// "array-sort", id "builtin.array_sort.{target}". Orders the items stably by
// their number (numeric_field with `by`: a Dict item's member named `by`,
// otherwise the item itself; Int and Double count as their value, every other
// variant as 0.0). NaN counts as larger than +infinity. Descending reverses
// the whole ascending result, so equal numbers come out in reverse input
// order and NaN items come first.
Element new_array_sort_step(std::string_view source, std::optional<std::string_view> by,
                            bool descending, std::string_view target);

// "array-slice", id "builtin.array_slice.{target}". The items from index
// `offset` on, at most `limit` of them (kNoSliceLimit: all the rest).
Element new_array_slice_step(std::string_view source, std::uint64_t offset, std::uint64_t limit,
                             std::string_view target);

// "array-unique", id "builtin.array_unique.{target}". Each item at its first
// occurrence only; items are the same when their diagnostic texts are equal
// (so Int 1 and Double 1.0 both stay).
Element new_array_unique_step(std::string_view source, std::string_view target);

// "array-map", id "builtin.array_map.{target}". A Dict item becomes its member
// named `field` (Null when it has none); every other item stays as it is.
Element new_array_map_step(std::string_view source, std::string_view field,
                           std::string_view target);

} // namespace velk
