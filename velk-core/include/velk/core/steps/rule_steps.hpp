#pragma once

// Builtin steps that classify the context by rules or look a value up:
//   rules-to-tags      the tags of all rules whose condition holds
//   rules-to-objects   the objects of all rules whose condition holds
//   priority-classify  the label of the most urgent rule that holds
//   mapping-by-key     a text translated through a fixed table
//   default            a value for a key that holds none (or Null)
//
// Both flow readers build these steps with the same constructors. No
// constructor fails or checks its parameters.

#include "velk/core/model.hpp"
#include "velk/core/steps/step_rules.hpp"
#include "velk/core/value.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// Writes an empty Array at the target, then appends, in rule order, the tag
// of every rule whose condition holds. A condition sees the tags appended by
// the rules before it. Never fails.
// Id "builtin.rules_to_tags.{target}", title "rules_to_tags".
Element new_rules_to_tags_step(std::vector<TagRule> rules, std::string target);

// The same as rules-to-tags with the rules' object values.
// Id "builtin.rules_to_objects.{target}", title "rules_to_objects".
Element new_rules_to_objects_step(std::vector<ObjectRule> rules, std::string target);

// Writes at the target the label of the first rule that holds, in ascending
// priority (the rules are sorted once, here; equal priorities keep their
// given order), or the fallback label when none holds. Never fails.
// Id "builtin.priority_classify.{target}", title "priority_classify".
Element new_priority_classify_step(std::vector<PriorityRule> rules, std::string fallback,
                                   std::string target);

// Looks the String at the source key up among the mapping keys (exact byte
// comparison) and writes the mapped value, or the fallback, at the target.
// Fails with KeyNotFound (the source key) when the source is absent, with
// TypeMismatch (expected "String") when it is not a String, and with
// KeyNotFound (the looked-up text) when the text is not mapped and there is
// no fallback.
// Id "builtin.mapping_by_key.{target}", title "mapping_by_key".
Element new_mapping_by_key_step(std::string source, std::string target,
                                std::map<std::string, VelkValue> mappings,
                                std::optional<VelkValue> fallback);

// Writes the fallback at the key unless the key holds a value other than
// Null. Never fails.
// Id "builtin.default.{key}", title "default".
Element new_default_step(std::string_view key, VelkValue fallback);

} // namespace velk
