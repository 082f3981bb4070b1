#pragma once

// The dictionary and composition steps: dict-merge, dict-keys and dict-pick
// reshape Dicts found in the context; compose-dict and compose-array gather
// the values of several keys into one new Dict or Array. Each writes its
// result at its target key. Keys are dotted paths into the context; member
// names (dict-pick keys, the names of compose-dict) are used whole, dots
// included.

#include "velk/core/model.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {

// One entry of a compose-dict step: the context key to read, and the member
// name it gets in the composed Dict.
using ComposeDictPair = std::pair<std::string, std::string>;

// "dict-merge", id "builtin.dict_merge.{target}". Shallow merge of the Dicts
// at `sources`, in list order; a later member replaces an earlier one of the
// same name. KeyNotFound / TypeMismatch (expected "Dict") for the first source
// that is missing or no Dict.
Element new_dict_merge_step(std::vector<std::string> sources, std::string_view target);

// "dict-keys", id "builtin.dict_keys.{target}". The member names of the Dict at
// `source` as an Array of Strings in ascending byte order.
Element new_dict_keys_step(std::string_view source, std::string_view target);

// "dict-pick", id "builtin.dict_pick.{target}". A new Dict with those of
// `keys` that the Dict at `source` has (exact names); others are skipped.
Element new_dict_pick_step(std::string_view source, std::vector<std::string> keys,
                           std::string_view target);

// "compose_dict", id "builtin.compose_dict.{target}". A new Dict holding, for
// each pair in order, the value at the pair's key under the pair's name (a
// later pair with the same name wins). KeyNotFound for the first missing key.
// Used by both readers.
Element new_compose_dict_step(std::string target, std::vector<ComposeDictPair> mappings);

// "compose_array", id "builtin.compose_array.{target}". An Array of the values
// at `keys`, one item per key in order (an Array value is one item, never
// spread). KeyNotFound for the first missing key. Used by both readers.
Element new_compose_array_step(std::string_view target, std::vector<std::string> keys);

} // namespace velk
