/*
 * Builds the elements that merge Dicts, list their keys, pick entries from them, and compose new
 * Dicts and Arrays from values in the context. Each factory stores its arguments in a closure, so
 * no context is read until the step runs. A run looks up its inputs, returns the first lookup
 * failure as its own error, and collects the result in a local. Writing the target with set_path
 * comes last, so a run that fails leaves before the target is touched.
 */
#include "velk/core/steps/dict_steps.hpp"

#include "steps/step_support.hpp"
#include "velk/core/step.hpp"

#include <fmt/format.h>

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace velk {

namespace {

// The Dict at key: KeyNotFound with the key when nothing is there,
// TypeMismatch (expected "Dict") for any other variant. The copy shares its
// storage with the context.
std::expected<Dict, EngineError> get_dict_at(const VelkValue& context, const std::string& key) {
    const VelkValue* found = get_path(context, key);
    if (found == nullptr)
        return std::unexpected(EngineError::key_not_found(key));
    const Dict* map = found->as_dict();
    if (map == nullptr)
        return std::unexpected(wrong_type("Dict"));
    // Returned by value so that the result stays usable after the caller has moved the context
    // into set_path.
    return *map;
}

// The value at key, or KeyNotFound with the key.
std::expected<VelkValue, EngineError> get_value_at(const VelkValue& context,
                                                   const std::string& key) {
    const VelkValue* found = get_path(context, key);
    if (found == nullptr)
        return std::unexpected(EngineError::key_not_found(key));
    return *found;
}

// Each pair names a context key to read and the entry name to store its value under. When two
// pairs share a name the later one wins, because insert_or_assign overwrites; an empty list of
// pairs writes an empty Dict.
StepFn compose_dict_fn(std::string target, std::vector<ComposeDictPair> mappings) {
    return make_step_fn([target = std::move(target),
                         mappings = std::move(mappings)](VelkValue context) -> StepResult {
        Dict result;
        for (const auto& [key, name] : mappings) {
            auto value = get_value_at(context, key);
            if (!value)
                return std::unexpected(std::move(value.error()));
            result.insert_or_assign(name, std::move(*value));
        }
        // The context may be moved only here, after the last get_value_at has read from it.
        return set_path(std::move(context), target, VelkValue::dict(std::move(result)));
    });
}

} // namespace

// Later sources win: merging {x:1, y:2} and then {y:3} gives {x:1, y:3}. The merge is shallow, so
// a nested Dict under a shared key is replaced as a whole. No sources at all give an empty Dict.
Element new_dict_merge_step(std::vector<std::string> sources, std::string_view target) {
    StepFn step = make_step_fn([sources = std::move(sources),
                                target = std::string(target)](VelkValue context) -> StepResult {
        Dict result;
        for (const std::string& source : sources) {
            auto map = get_dict_at(context, source);
            if (!map)
                return std::unexpected(std::move(map.error()));
            // Taking over the whole Dict gives the same result as inserting its entries one by one
            // into an empty one. The test is on emptiness rather than on the first source, so it
            // also covers leading sources that are empty.
            if (result.empty()) {
                result = std::move(*map);
                continue;
            }
            for (const DictEntry entry : *map)
                result.insert_or_assign(entry.key, entry.value);
        }
        return set_path(std::move(context), target, VelkValue::dict(std::move(result)));
    });
    return new_step_element(fmt::format("builtin.dict_merge.{}", target), "dict-merge",
                            std::move(step));
}

// Writes one String per key; an empty Dict gives an empty Array.
Element new_dict_keys_step(std::string_view source, std::string_view target) {
    StepFn step = make_step_fn([source = std::string(source),
                                target = std::string(target)](VelkValue context) -> StepResult {
        auto map = get_dict_at(context, source);
        if (!map)
            return std::unexpected(std::move(map.error()));
        // A Dict iterates in ascending order of its keys' unsigned bytes.
        std::vector<VelkValue> names;
        names.reserve(map->size());
        for (const DictEntry entry : *map)
            names.push_back(VelkValue::string(entry.key));
        return set_path(std::move(context), target, VelkValue::array(Array(std::move(names))));
    });
    return new_step_element(fmt::format("builtin.dict_keys.{}", target), "dict-keys",
                            std::move(step));
}

// A key that the source lacks is skipped without an error, whereas a missing source or one that is
// not a Dict fails the step. Picking [b, c] from {a:1, b:2} gives {b:2}.
Element new_dict_pick_step(std::string_view source, std::vector<std::string> keys,
                           std::string_view target) {
    StepFn step = make_step_fn([source = std::string(source), keys = std::move(keys),
                                target = std::string(target)](VelkValue context) -> StepResult {
        auto map = get_dict_at(context, source);
        if (!map)
            return std::unexpected(std::move(map.error()));
        Dict result;
        // Keys go to the Dict's own find and not to get_path, so they select entries of this Dict
        // only.
        for (const std::string& key : keys) {
            if (const VelkValue* value = map->find(key))
                result.insert_or_assign(key, *value);
        }
        return set_path(std::move(context), target, VelkValue::dict(std::move(result)));
    });
    return new_step_element(fmt::format("builtin.dict_pick.{}", target), "dict-pick",
                            std::move(step));
}

Element new_compose_dict_step(std::string target, std::vector<ComposeDictPair> mappings) {
    // Formatted in its own statement because target is moved in the next one, and the order in
    // which call arguments are evaluated is not fixed.
    std::string id = fmt::format("builtin.compose_dict.{}", target);
    return new_step_element(std::move(id), "compose_dict",
                            compose_dict_fn(std::move(target), std::move(mappings)));
}

// On success item i is the value at keys[i], so a repeated key gives a repeated item. A missing
// key fails the step instead of leaving a gap that would shift the items after it.
Element new_compose_array_step(std::string_view target, std::vector<std::string> keys) {
    StepFn step = make_step_fn(
        [keys = std::move(keys), target = std::string(target)](VelkValue context) -> StepResult {
            std::vector<VelkValue> items;
            items.reserve(keys.size());
            for (const std::string& key : keys) {
                auto value = get_value_at(context, key);
                if (!value)
                    return std::unexpected(std::move(value.error()));
                items.push_back(std::move(*value));
            }
            return set_path(std::move(context), target, VelkValue::array(Array(std::move(items))));
        });
    return new_step_element(fmt::format("builtin.compose_array.{}", target), "compose_array",
                            std::move(step));
}

} // namespace velk
