// The composition and aggregation kinds of a JSON flow: compose-dict,
// compose-array and aggregate-list. Each builds its step and records the
// statement form the flow-language writer writes back.

#include "json/json_step_kinds.hpp"
#include "velk/core/steps/aggregate_steps.hpp"
#include "velk/core/steps/dict_steps.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <utility>

namespace velk::jsonflow {

namespace {

// Reads three step kinds from a JSON object into an Element. Each reader fetches its members one
// after another and returns at the first failure, so a fault in an earlier member hides those in
// later ones. Once all members are there, it builds the step from copies and then moves the same
// strings into `dsl_form`, which keeps the step and its written form in agreement. The aggregate
// reader works through two helpers, one from the word to an AggregateOp and one from there to the
// step.
constexpr std::array<std::pair<std::string_view, AggregateOp>, 4> aggregate_ops{{
    {"sum", AggregateOp::Sum},
    {"count", AggregateOp::Count},
    {"min", AggregateOp::Min},
    {"max", AggregateOp::Max},
}};

// The match is exact: `sum` is found, `Sum` is not and gives nullopt, which the caller turns into
// an invalid-value error.
std::optional<AggregateOp> aggregate_op(std::string_view word) {
    for (const auto& [text, op] : aggregate_ops) {
        if (text == word) {
            return op;
        }
    }
    return std::nullopt;
}

Element aggregate_step(AggregateOp op, std::string_view source, std::string_view target) {
    switch (op) {
    case AggregateOp::Sum:
        return new_aggregate_sum_step(std::string(source), std::string(target));
    case AggregateOp::Count:
        return new_aggregate_count_step(std::string(source), std::string(target));
    case AggregateOp::Min:
        return new_aggregate_minmax_step(std::string(source), std::string(target), false);
    // Max leaves the switch for the return below, which also serves a value without a case. The
    // two calls differ in the last argument alone: false for Min, true for Max.
    case AggregateOp::Max:
        break;
    }
    return new_aggregate_minmax_step(std::string(source), std::string(target), true);
}

} // namespace

Read<Element> read_compose_dict_step(const JsonValue& item, std::uint64_t index) {
    constexpr std::string_view kind = "compose-dict";
    auto target = require_string(item, "targetKey", kind, index);
    if (!target) {
        return failed(target);
    }
    auto entries = require_array(item, "from", kind, index);
    if (!entries) {
        return failed(entries);
    }
    // `target` is moved from here on; the code below has to use `form.target`.
    step_form::ComposeDict form{std::move(*target), {}};
    form.fields.reserve((*entries)->size());
    for (std::size_t n = 0; n < (*entries)->size(); ++n) {
        const JsonValue& entry = (**entries)[n];
        // `key` is checked before `as`, so an entry without both is reported as `from[n].key`.
        // Positions count from 0: a second entry that lacks only `as` is reported as `from[1].as`.
        // Either error drops the fields read so far.
        const std::string* key = optional_string(entry, "key");
        if (key == nullptr) {
            return std::unexpected(
                LoadError::missing_field(index, std::string(kind), fmt::format("from[{}].key", n)));
        }
        const std::string* as = optional_string(entry, "as");
        if (as == nullptr) {
            return std::unexpected(
                LoadError::missing_field(index, std::string(kind), fmt::format("from[{}].as", n)));
        }
        form.fields.push_back({*key, *as});
    }

    // The pairs are copies, because the form still needs its fields for the move into `dsl_form`.
    // The source key comes first: `{"key": "a", "as": "b"}` becomes the pair (a, b).
    std::vector<ComposeDictPair> pairs;
    pairs.reserve(form.fields.size());
    for (const auto& field : form.fields) {
        pairs.emplace_back(field.from, field.as);
    }
    Element element = new_compose_dict_step(form.target, std::move(pairs));
    element.dsl_form = DslStepForm{std::move(form)};
    return element;
}

Read<Element> read_compose_array_step(const JsonValue& item, std::uint64_t index) {
    constexpr std::string_view kind = "compose-array";
    auto target = require_string(item, "targetKey", kind, index);
    if (!target) {
        return failed(target);
    }
    auto key_items = require_array(item, "keys", kind, index);
    if (!key_items) {
        return failed(key_items);
    }
    auto keys = read_string_list(**key_items, "keys", index);
    if (!keys) {
        return failed(keys);
    }
    // The step gets copies since the next statement moves the same strings into the form; the two
    // statements cannot change places.
    Element element = new_compose_array_step(*target, *keys);
    element.dsl_form = DslStepForm{step_form::ComposeArray{std::move(*target), std::move(*keys)}};
    return element;
}

Read<Element> read_aggregate_list_step(const JsonValue& item, std::uint64_t index) {
    constexpr std::string_view kind = "aggregate-list";
    // The order of these two names has to match the binding `[source, target]` further down.
    auto keys = require_strings<2>(item, {"sourceKey", "targetKey"}, kind, index);
    if (!keys) {
        return failed(keys);
    }
    // The text at the JSON pointer /operation/op.
    const JsonValue* operation = item.find("operation");
    const std::string* word = operation != nullptr ? optional_string(*operation, "op") : nullptr;
    // A missing `operation` and a missing `op` inside it end in the same missing-field error; a
    // word that is there but unknown is an invalid value instead.
    if (word == nullptr) {
        return std::unexpected(LoadError::missing_field(index, std::string(kind), "operation.op"));
    }
    const std::optional<AggregateOp> op = aggregate_op(*word);
    if (!op) {
        return std::unexpected(LoadError::invalid_value(
            index, "operation.op",
            fmt::format("unsupported op '{}' (expected 'sum', 'count', 'min', or 'max')", *word)));
    }
    // The names refer into `keys`, so the moves below empty it. The step must be built first:
    // aggregate_step takes views and copies them into strings before it returns.
    auto& [source, target] = *keys;
    Element element = aggregate_step(*op, source, target);
    element.dsl_form =
        DslStepForm{step_form::AggregateList{*op, std::move(source), std::move(target)}};
    return element;
}

} // namespace velk::jsonflow
