/*
 * Builds steps that read an array from the context, derive a new list from it and write that list
 * at a target path. The helpers sorted_items, sliced_items, unique_items and mapped_items take the
 * source by const reference and return a fresh vector, which array_value wraps for set_path. If
 * get_array_at fails, its error is returned and nothing is written. Slicing, removing duplicates
 * and mapping keep the source order; only sorting changes it.
 */
#include "velk/core/steps/array_steps.hpp"

#include "steps/step_support.hpp"
#include "velk/core/step.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velk {

namespace {

VelkValue array_value(std::vector<VelkValue> items) {
    return VelkValue::array(Array(std::move(items)));
}

// Ascending order of sort keys with NaN after +infinity: a strict weak order in
// which all NaNs are one class above every number.
bool key_before(double a, double b) noexcept {
    // NaN comes before nothing. This also settles two NaNs: neither precedes the other, so they
    // tie.
    if (std::isnan(a))
        return false;
    // With plain <, NaN would tie with both 1 and 2 although 1 < 2. Such ties are not transitive,
    // and std::stable_sort requires that they are.
    if (std::isnan(b))
        return true;
    return a < b;
}

// Pairs an item with its sort key, so the key is computed once per item and not in every
// comparison.
struct KeyedItem {
    double key;
    VelkValue item;
};

std::vector<VelkValue> sorted_items(const Array& items, const std::optional<std::string>& by,
                                    bool descending) {
    // A view into `by`, valid for the whole function. It stays empty when no field was given.
    std::optional<std::string_view> field;
    if (by)
        field = *by;

    std::vector<KeyedItem> keyed;
    keyed.reserve(items.size());
    for (const VelkValue& item : items)
        keyed.push_back({numeric_field(item, field), item});
    // Stable, so items with equal keys keep their source order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const KeyedItem& a, const KeyedItem& b) {
        return key_before(a.key, b.key);
    });
    // Reversing the finished order also reverses ties and puts NaN first. With keys a=1, b=2, c=1
    // the ascending order is a, c, b and the descending one b, c, a; a reversed comparator would
    // give b, a, c.
    if (descending)
        std::reverse(keyed.begin(), keyed.end());

    std::vector<VelkValue> result;
    result.reserve(keyed.size());
    for (KeyedItem& k : keyed)
        result.push_back(std::move(k.item));
    return result;
}

std::vector<VelkValue> sliced_items(const Array& items, std::uint64_t offset, std::uint64_t limit) {
    const std::uint64_t size = items.size();
    // Must come before the subtraction below: both numbers are unsigned, so size - offset would
    // wrap around for an offset past the end.
    if (offset >= size)
        return {};
    // Limiting by what remains avoids offset + limit, which could overflow for a huge limit. With
    // 5 items, offset 3 and limit 10, min(10, 2) gives the two items at 3 and 4.
    const std::uint64_t count = std::min(limit, size - offset);
    const auto first = items.begin() + static_cast<std::ptrdiff_t>(offset);
    return std::vector<VelkValue>(first, first + static_cast<std::ptrdiff_t>(count));
}

std::vector<VelkValue> unique_items(const Array& items) {
    std::unordered_set<std::string> seen;
    seen.reserve(items.size());
    std::vector<VelkValue> result;
    for (const VelkValue& item : items) {
        // Two items are duplicates when their diagnostic_text is the same; values_equal is not
        // used. insert returns true in `second` only for a text not seen yet, so the first of
        // several duplicates is kept.
        if (seen.insert(diagnostic_text(item)).second)
            result.push_back(item);
    }
    return result;
}

// The result has as many items as the source. For field "n", [{n: 1}, {}, 5] becomes [1, null, 5]:
// a missing field gives Null, and an item that is not a dict passes unchanged.
std::vector<VelkValue> mapped_items(const Array& items, const std::string& field) {
    std::vector<VelkValue> result;
    result.reserve(items.size());
    for (const VelkValue& item : items) {
        if (const Dict* map = item.as_dict()) {
            // The field is looked up with the dict's own find, not with get_path as dotted keys
            // are elsewhere.
            const VelkValue* member = map->find(field);
            result.push_back(member != nullptr ? *member : VelkValue::null());
        } else {
            result.push_back(item);
        }
    }
    return result;
}

} // namespace

Element new_array_sort_step(std::string_view source, std::optional<std::string_view> by,
                            bool descending, std::string_view target) {
    // The arguments are views, and the step may run after the text behind them is gone, so the
    // closure keeps its own strings.
    std::optional<std::string> by_name;
    if (by)
        by_name.emplace(*by);
    StepFn step = make_step_fn([source = std::string(source), by = std::move(by_name), descending,
                                target = std::string(target)](VelkValue context) -> StepResult {
        auto items = get_array_at(context, source);
        if (!items)
            return std::unexpected(std::move(items.error()));
        // Fewer than two items are already in order and are stored as they are. No sort key is
        // computed for them, so numeric_field does not see a lone item.
        VelkValue result = items->size() < 2 ? VelkValue::array(std::move(*items))
                                             : array_value(sorted_items(*items, by, descending));
        return set_path(std::move(context), target, std::move(result));
    });
    return new_step_element(fmt::format("builtin.array_sort.{}", target), "array-sort",
                            std::move(step));
}

Element new_array_slice_step(std::string_view source, std::uint64_t offset, std::uint64_t limit,
                             std::string_view target) {
    StepFn step = make_step_fn([source = std::string(source), offset, limit,
                                target = std::string(target)](VelkValue context) -> StepResult {
        auto items = get_array_at(context, source);
        if (!items)
            return std::unexpected(std::move(items.error()));
        // Moving the context and slicing within one call is fine in either evaluation order,
        // because sliced_items reads only `items`, which is held separately.
        return set_path(std::move(context), target,
                        array_value(sliced_items(*items, offset, limit)));
    });
    return new_step_element(fmt::format("builtin.array_slice.{}", target), "array-slice",
                            std::move(step));
}

Element new_array_unique_step(std::string_view source, std::string_view target) {
    StepFn step = make_step_fn([source = std::string(source),
                                target = std::string(target)](VelkValue context) -> StepResult {
        auto items = get_array_at(context, source);
        if (!items)
            return std::unexpected(std::move(items.error()));
        // Writing to the target happens after the whole list is read, so source and target may be
        // the same path.
        return set_path(std::move(context), target, array_value(unique_items(*items)));
    });
    return new_step_element(fmt::format("builtin.array_unique.{}", target), "array-unique",
                            std::move(step));
}

Element new_array_map_step(std::string_view source, std::string_view field,
                           std::string_view target) {
    // `field` is fixed when the step is built, and the same name is applied to each dict item on
    // every call.
    StepFn step = make_step_fn([source = std::string(source), field = std::string(field),
                                target = std::string(target)](VelkValue context) -> StepResult {
        auto items = get_array_at(context, source);
        if (!items)
            return std::unexpected(std::move(items.error()));
        return set_path(std::move(context), target, array_value(mapped_items(*items, field)));
    });
    return new_step_element(fmt::format("builtin.array_map.{}", target), "array-map",
                            std::move(step));
}

} // namespace velk
