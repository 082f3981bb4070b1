// The builtin steps over inputs of n items (n = 10,000 and 40,000), one step
// family per benchmark. The counter time_per_item is the wall time of one
// iteration divided by n: when it grows by clearly more than the factor of
// log n between the two sizes, the step scales worse than n log n.
//
// Steps that read one scalar (arithmetic, rounding, casting, the rule-driven
// steps with about ten rules) run n times per iteration on a context of n
// keys; the others run once per iteration over an Array, Dict or text of n
// items. Each step is run once before timing and must succeed.

#include "velk/core/model.hpp"
#include "velk/core/steps/aggregate_steps.hpp"
#include "velk/core/steps/array_steps.hpp"
#include "velk/core/steps/dict_steps.hpp"
#include "velk/core/steps/json_get_step.hpp"
#include "velk/core/steps/numeric_steps.hpp"
#include "velk/core/steps/rule_steps.hpp"
#include "velk/core/steps/string_steps.hpp"
#include "velk/core/steps/validate_step.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using namespace velk;

// ---------------------------------------------------------------- helpers

std::size_t item_count(const benchmark::State& state) {
    return static_cast<std::size_t>(state.range(0));
}

StepFn step_of(const Element& element) {
    return std::get<kind::Step>(element.kind).step;
}

// Runs the step once; false (and the benchmark marked failed) when it fails.
bool runs(benchmark::State& state, const StepFn& step, const VelkValue& context) {
    StepResult result = step.call(context);
    if (!result) {
        state.SkipWithError(result.error().message().c_str());
        return false;
    }
    return true;
}

void report_per_item(benchmark::State& state, std::size_t items) {
    const double processed = static_cast<double>(state.iterations()) * static_cast<double>(items);
    state.SetItemsProcessed(static_cast<std::int64_t>(processed));
    state.counters["time_per_item"] =
        benchmark::Counter(processed, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One call per iteration over an input of `items` items.
void run_once(benchmark::State& state, const Element& element, const VelkValue& context,
              std::size_t items) {
    const StepFn step = step_of(element);
    if (!runs(state, step, context))
        return;
    for (auto _ : state) {
        StepResult result = step.call(context);
        benchmark::DoNotOptimize(result);
    }
    report_per_item(state, items);
}

// `calls` calls per iteration on the same context.
void run_repeated(benchmark::State& state, const Element& element, const VelkValue& context,
                  std::size_t calls) {
    const StepFn step = step_of(element);
    if (!runs(state, step, context))
        return;
    for (auto _ : state) {
        for (std::size_t i = 0; i < calls; ++i) {
            StepResult result = step.call(context);
            benchmark::DoNotOptimize(result);
        }
    }
    report_per_item(state, calls);
}

VelkValue I(std::int64_t v) {
    return VelkValue::integer(v);
}
VelkValue D(double v) {
    return VelkValue::number(v);
}
VelkValue S(std::string v) {
    return VelkValue::string(std::move(v));
}

std::int64_t as_int(std::size_t i) {
    return static_cast<std::int64_t>(i);
}

// A context of n scalar keys k0 .. k{n-1} plus the keys that the scalar steps
// read: "a" (Int), "b" (Double), "text" (a String of digits), "flag" (Bool),
// "level" (Int), "status" (String).
VelkValue scalar_context(std::size_t n) {
    VelkValue context = new_dict_value();
    for (std::size_t i = 0; i < n; ++i)
        context = set_path(std::move(context), fmt::format("k{}", i), I(as_int(i)));
    context = set_path(std::move(context), "a", I(123456));
    context = set_path(std::move(context), "b", D(2.675));
    context = set_path(std::move(context), "text", S("12345"));
    context = set_path(std::move(context), "flag", VelkValue::boolean(true));
    context = set_path(std::move(context), "level", I(7));
    context = set_path(std::move(context), "status", S("open"));
    return context;
}

VelkValue with_key(std::string_view key, VelkValue value) {
    return set_path(new_dict_value(), key, std::move(value));
}

VelkValue array_of(std::vector<VelkValue> items) {
    return VelkValue::array(Array(std::move(items)));
}

// Ints and Doubles alternating.
VelkValue numbers(std::size_t n) {
    std::vector<VelkValue> items;
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        items.push_back(i % 2 == 0 ? I(as_int((i * 7919) % 100003))
                                   : D(static_cast<double>(i) * 0.25));
    return array_of(std::move(items));
}

// Dicts {"name": "item{i}", "score": x}; every 17th score is NaN, every 29th
// item has no score.
VelkValue scored_items(std::size_t n) {
    std::vector<VelkValue> items;
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        Dict item;
        item.insert_or_assign("name", S(fmt::format("item{}", i)));
        if (i % 29 != 0) {
            const double score = i % 17 == 0 ? std::numeric_limits<double>::quiet_NaN()
                                             : static_cast<double>((i * 7919) % 1000) / 10.0;
            item.insert_or_assign("score", D(score));
        }
        items.push_back(VelkValue::dict(std::move(item)));
    }
    return array_of(std::move(items));
}

// A Dict of n entries "k{i}" (zero-padded so that the byte order is the
// numeric order) holding their index; `offset` shifts the names.
VelkValue big_dict(std::size_t n, std::size_t offset = 0) {
    Dict entries;
    for (std::size_t i = 0; i < n; ++i)
        entries.insert_or_assign(fmt::format("k{:06}", i + offset), I(as_int(i)));
    return VelkValue::dict(std::move(entries));
}

Condition compare(std::string key, CompareOp op, VelkValue literal) {
    return Condition{
        Compare{op, Operand::key(std::move(key)), Operand::literal(std::move(literal))}};
}

// Ten conditions over the scalar context; odd ones hold.
std::vector<Condition> ten_conditions() {
    std::vector<Condition> conditions;
    for (std::int64_t i = 0; i < 10; ++i) {
        conditions.push_back(i % 2 == 1 ? compare("level", CompareOp::Ge, I(i % 5))
                                        : compare("level", CompareOp::Lt, I(-i)));
    }
    conditions.push_back(Condition{And{{compare("flag", CompareOp::Eq, VelkValue::boolean(true)),
                                        compare("status", CompareOp::Ne, S("closed"))}}});
    return conditions;
}

// ------------------------------------------------------ scalar steps, n calls

void BM_Arithmetic(benchmark::State& state) {
    const std::size_t n = item_count(state);
    const Element element =
        new_arithmetic_step(ArithOp::Mul, Operand::key("a"), Operand::key("b"), "out.product");
    run_repeated(state, element, scalar_context(n), n);
}

void BM_MathRound(benchmark::State& state) {
    const std::size_t n = item_count(state);
    run_repeated(state, new_math_round_step("b", RoundMode::Round, 2, "out"), scalar_context(n), n);
}

void BM_MathClamp(benchmark::State& state) {
    const std::size_t n = item_count(state);
    run_repeated(state, new_math_clamp_step("a", 0.0, 1000.0, "out"), scalar_context(n), n);
}

void BM_TypeCast(benchmark::State& state) {
    const std::size_t n = item_count(state);
    run_repeated(state, new_type_cast_step("text", CastTarget::Int, "out"), scalar_context(n), n);
}

void BM_WeightedScore(benchmark::State& state) {
    const std::size_t n = item_count(state);
    std::vector<WeightedItem> items;
    double weight = 0.5;
    for (Condition& condition : ten_conditions()) {
        items.push_back({std::move(condition), weight});
        weight += 1.0;
    }
    run_repeated(state, new_weighted_score_step(std::move(items), "score"), scalar_context(n), n);
}

void BM_RulesToTags(benchmark::State& state) {
    const std::size_t n = item_count(state);
    std::vector<TagRule> rules;
    int tag = 0;
    for (Condition& condition : ten_conditions())
        rules.push_back({std::move(condition), fmt::format("tag{}", tag++)});
    run_repeated(state, new_rules_to_tags_step(std::move(rules), "tags"), scalar_context(n), n);
}

void BM_PriorityClassify(benchmark::State& state) {
    const std::size_t n = item_count(state);
    std::vector<PriorityRule> rules;
    std::uint32_t priority = 10;
    for (Condition& condition : ten_conditions())
        rules.push_back({std::move(condition), priority--, fmt::format("p{}", priority)});
    run_repeated(state, new_priority_classify_step(std::move(rules), "none", "class"),
                 scalar_context(n), n);
}

// ------------------------------------------------- rule lists of n entries

// n rules that all hold: the tag list grows to n entries in one call.
void BM_RulesToTagsManyRules(benchmark::State& state) {
    const std::size_t n = item_count(state);
    std::vector<TagRule> rules;
    rules.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        rules.push_back({compare("level", CompareOp::Gt, I(0)), fmt::format("t{}", i)});
    run_once(state, new_rules_to_tags_step(std::move(rules), "tags"), scalar_context(10), n);
}

// n comparisons of one source; every other one fails and records its message.
void BM_Validate(benchmark::State& state) {
    const std::size_t n = item_count(state);
    std::vector<ValidateRule> rules;
    rules.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t bound = i % 2 == 0 ? 0 : 1'000'000;
        rules.push_back(
            {fmt::format("rule {} failed", i), Operand::literal(I(bound)), CompareOp::Gt});
    }
    run_once(state, new_validate_step("a", std::move(rules), "valid", "errors"), scalar_context(10),
             n);
}

// A table of n texts; n calls, each looking up another text.
void BM_MappingByKey(benchmark::State& state) {
    const std::size_t n = item_count(state);
    std::map<std::string, VelkValue> mappings;
    for (std::size_t i = 0; i < n; ++i)
        mappings.emplace(fmt::format("code-{}", i), I(as_int(i)));
    const Element element =
        new_mapping_by_key_step("code", "mapped", std::move(mappings), S("unknown"));
    const StepFn step = step_of(element);

    std::vector<VelkValue> contexts;
    contexts.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        contexts.push_back(with_key("code", S(fmt::format("code-{}", (i * 7919) % (n + n / 10)))));
    if (!runs(state, step, contexts.front()))
        return;
    for (auto _ : state) {
        for (const VelkValue& context : contexts) {
            StepResult result = step.call(context);
            benchmark::DoNotOptimize(result);
        }
    }
    report_per_item(state, n);
}

// ------------------------------------------------------------- aggregates

void BM_AggregateSum(benchmark::State& state) {
    const std::size_t n = item_count(state);
    run_once(state, new_aggregate_sum_step("list", "total"), with_key("list", numbers(n)), n);
}

void BM_AggregateCount(benchmark::State& state) {
    const std::size_t n = item_count(state);
    run_once(state, new_aggregate_count_step("list", "count"), with_key("list", numbers(n)), n);
}

void BM_AggregateMin(benchmark::State& state) {
    const std::size_t n = item_count(state);
    run_once(state, new_aggregate_minmax_step("list", "low", false), with_key("list", numbers(n)),
             n);
}

void BM_AggregateMax(benchmark::State& state) {
    const std::size_t n = item_count(state);
    run_once(state, new_aggregate_minmax_step("list", "high", true), with_key("list", numbers(n)),
             n);
}

// ------------------------------------------------------------------ arrays

void BM_ArraySortByField(benchmark::State& state) {
    const std::size_t n = item_count(state);
    run_once(state, new_array_sort_step("list", "score", true, "sorted"),
             with_key("list", scored_items(n)), n);
}

void BM_ArraySlice(benchmark::State& state) {
    const std::size_t n = item_count(state);
    run_once(state, new_array_slice_step("list", n / 4, n / 2, "part"),
             with_key("list", scored_items(n)), n);
}

// Ints, Strings and Dicts, each value about four times.
void BM_ArrayUnique(benchmark::State& state) {
    const std::size_t n = item_count(state);
    std::vector<VelkValue> items;
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t v = (i * 7919) % (n / 4);
        switch (i % 3) {
        case 0:
            items.push_back(I(as_int(v)));
            break;
        case 1:
            items.push_back(S(fmt::format("s{}", v)));
            break;
        default:
            items.push_back(VelkValue::dict(Dict{{"id", I(as_int(v))}, {"kind", S("x")}}));
            break;
        }
    }
    run_once(state, new_array_unique_step("list", "distinct"),
             with_key("list", array_of(std::move(items))), n);
}

void BM_ArrayMap(benchmark::State& state) {
    const std::size_t n = item_count(state);
    run_once(state, new_array_map_step("list", "name", "names"), with_key("list", scored_items(n)),
             n);
}

// ------------------------------------------------------------ dictionaries

// Two Dicts of n entries, overlapping by half.
void BM_DictMerge(benchmark::State& state) {
    const std::size_t n = item_count(state);
    VelkValue context = with_key("a", big_dict(n));
    context = set_path(std::move(context), "b", big_dict(n, n / 2));
    run_once(state, new_dict_merge_step({"a", "b"}, "merged"), context, n);
}

void BM_DictKeys(benchmark::State& state) {
    const std::size_t n = item_count(state);
    run_once(state, new_dict_keys_step("cfg", "names"), with_key("cfg", big_dict(n)), n);
}

// n names asked for, half of them present.
void BM_DictPick(benchmark::State& state) {
    const std::size_t n = item_count(state);
    std::vector<std::string> keys;
    keys.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        keys.push_back(fmt::format("k{:06}", i * 2));
    run_once(state, new_dict_pick_step("cfg", std::move(keys), "picked"),
             with_key("cfg", big_dict(n)), n);
}

// n context keys gathered into one Dict under other names.
void BM_ComposeDict(benchmark::State& state) {
    const std::size_t n = item_count(state);
    std::vector<ComposeDictPair> pairs;
    pairs.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        pairs.emplace_back(fmt::format("k{}", i), fmt::format("f{}", (i * 7919) % n));
    run_once(state, new_compose_dict_step("composed", std::move(pairs)), scalar_context(n), n);
}

void BM_ComposeArray(benchmark::State& state) {
    const std::size_t n = item_count(state);
    std::vector<std::string> keys;
    keys.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        keys.push_back(fmt::format("k{}", (i * 7919) % n));
    run_once(state, new_compose_array_step("composed", std::move(keys)), scalar_context(n), n);
}

// ----------------------------------------------------------------- strings

void BM_StringJoin(benchmark::State& state) {
    const std::size_t n = item_count(state);
    std::vector<VelkValue> items;
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        items.push_back(i % 2 == 0 ? S(fmt::format("word{}", i)) : D(static_cast<double>(i) / 8.0));
    run_once(state, new_string_join_step("list", ", ", "joined"),
             with_key("list", array_of(std::move(items))), n);
}

// A text of n pieces separated by " ; ", trimmed.
void BM_StringSplit(benchmark::State& state) {
    const std::size_t n = item_count(state);
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += fmt::format("{} piece {} ;", i == 0 ? "" : " ", i);
    run_once(state, new_string_split_step("text", ";", true, "pieces"), with_key("text", S(text)),
             n);
}

// A template with n placeholders of ten names (and some braces that are none).
void BM_StringFormat(benchmark::State& state) {
    const std::size_t n = item_count(state);
    std::string template_text;
    for (std::size_t i = 0; i < n; ++i)
        template_text += fmt::format("{{name{}}} and {{{{x}}}} ", i % 10);
    std::vector<FormatBinding> bindings;
    VelkValue context = new_dict_value();
    for (int b = 0; b < 10; ++b) {
        bindings.push_back({fmt::format("name{}", b), fmt::format("user.v{}", b)});
        context =
            set_path(std::move(context), fmt::format("user.v{}", b), S(fmt::format("Value {}", b)));
    }
    run_once(state, new_string_format_step(template_text, std::move(bindings), "text"), context, n);
}

// A text of n words through trim, lowercase, replace, slug, capitalize and
// truncate.
void BM_StringTransform(benchmark::State& state) {
    const std::size_t n = item_count(state);
    std::string text = "   ";
    for (std::size_t i = 0; i < n; ++i)
        text += fmt::format("Grüße Wort{}, ", i);
    text += "   ";
    const std::vector<std::string> ops = {"trim",       "lowercase", "replace:ß:ss",        "slug",
                                          "capitalize", "uppercase", "truncate:+1000000000"};
    run_once(state, new_string_transform_step("text", ops, "out"), with_key("text", S(text)), n);
}

// ---------------------------------------------------------------- json_get

std::string json_items(std::size_t n) {
    std::string text = "{\"items\": [";
    for (std::size_t i = 0; i < n; ++i) {
        text += fmt::format("{}{{\"name\": \"item {}\", \"score\": {}.5, \"tags\": [true, null]}}",
                            i == 0 ? "" : ", ", i, i);
    }
    text += "]}";
    return text;
}

// The last element's name out of an array of n objects.
void BM_JsonGetLeaf(benchmark::State& state) {
    const std::size_t n = item_count(state);
    run_once(state, new_json_get_step("raw", fmt::format("items.{}.name", n - 1), "name"),
             with_key("raw", S(json_items(n))), n);
}

// The whole array of n objects, written back as compact JSON text.
void BM_JsonGetWholeArray(benchmark::State& state) {
    const std::size_t n = item_count(state);
    run_once(state, new_json_get_step("raw", "items", "all"), with_key("raw", S(json_items(n))), n);
}

#define STEP_BENCHMARK(name)                                                                       \
    BENCHMARK(name)->ArgName("n")->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMicrosecond)

STEP_BENCHMARK(BM_Arithmetic);
STEP_BENCHMARK(BM_MathRound);
STEP_BENCHMARK(BM_MathClamp);
STEP_BENCHMARK(BM_TypeCast);
STEP_BENCHMARK(BM_WeightedScore);
STEP_BENCHMARK(BM_RulesToTags);
STEP_BENCHMARK(BM_PriorityClassify);
STEP_BENCHMARK(BM_RulesToTagsManyRules);
STEP_BENCHMARK(BM_Validate);
STEP_BENCHMARK(BM_MappingByKey);
STEP_BENCHMARK(BM_AggregateSum);
STEP_BENCHMARK(BM_AggregateCount);
STEP_BENCHMARK(BM_AggregateMin);
STEP_BENCHMARK(BM_AggregateMax);
STEP_BENCHMARK(BM_ArraySortByField);
STEP_BENCHMARK(BM_ArraySlice);
STEP_BENCHMARK(BM_ArrayUnique);
STEP_BENCHMARK(BM_ArrayMap);
STEP_BENCHMARK(BM_DictMerge);
STEP_BENCHMARK(BM_DictKeys);
STEP_BENCHMARK(BM_DictPick);
STEP_BENCHMARK(BM_ComposeDict);
STEP_BENCHMARK(BM_ComposeArray);
STEP_BENCHMARK(BM_StringJoin);
STEP_BENCHMARK(BM_StringSplit);
STEP_BENCHMARK(BM_StringFormat);
STEP_BENCHMARK(BM_StringTransform);
STEP_BENCHMARK(BM_JsonGetLeaf);
STEP_BENCHMARK(BM_JsonGetWholeArray);

} // namespace
