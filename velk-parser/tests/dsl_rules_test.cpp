// The rule blocks of the flow language: rules-to-tags, rules-to-objects,
// weighted-score, priority-classify and mapping-by-key.

#include "dsl/statement_parsers.hpp"
#include "dsl_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velk {
namespace {

using dsl::StatementResult;
using Reader = StatementResult (*)(const DslLine&, std::span<const DslLine>, std::uint64_t);

// The index the readers receive for the header. It comes back as "element 6" in the expected
// errors, even where a rule line is at fault. Errors about an unquoted or unclosed text show
// "element 0" instead, so a 0 in an expectation below is no slip.
constexpr std::uint64_t header_index = 6;
constexpr std::uint64_t header_line = 20;

// The block: its header at indent 2 on line 20, each rule line at indent 4 on
// the lines after it.
StatementResult read_block(Reader reader, std::string_view header,
                           std::initializer_list<std::string_view> rules) {
    // The reader gets a span into this vector, and being static it outlives the call. The next
    // call refills it, so nothing that points to a line may be carried from one block to the next.
    static std::vector<DslLine> lines; // the views refer to the callers' literals
    // The vector keeps its lines between calls. Without this, lines.front() would still be the
    // header of the preceding block.
    lines.clear();
    // The header has to go in first, because the return statement takes lines.front() as the
    // header and the rest as candidate rules.
    lines.push_back(DslLine{header, header_line, 2});
    std::uint64_t line_no = header_line;
    for (std::string_view rule : rules) {
        // The number rises before it is used, so the first rule gets 21 and not the header's 20.
        // Indent 4 is two deeper than the header's 2, the depth at which a line counts as a rule.
        lines.push_back(DslLine{rule, ++line_no, 4});
    }
    // The span is taken after the last push_back, since growing the vector could move its lines.
    // The reader sees the header apart from the lines below it, yet the consumed count it returns
    // includes the header.
    return reader(lines.front(), std::span<const DslLine>(lines).subspan(1), header_index);
}

// A result that unexpectedly succeeds yields a readable marker, so comparing it with an expected
// error fails with a clear message and error() is not called on a success. The same text serves as
// the message of the has_value() assertions.
std::string error_of(const StatementResult& result) {
    return result ? "<no error>" : result.error().message();
}

// The reference points into the element, so the result that owns the element has to stay alive and
// unassigned while the form is in use. Asking for a form other than the one the reader stored
// throws std::bad_variant_access, which fails the test.
template <class Form>
const Form& form_of(const Element& element) {
    EXPECT_TRUE(element.dsl_form.has_value()) << element.id;
    return std::get<Form>(*element.dsl_form);
}

// Success, a failing step and an unwritten target each come back as text, so a single string
// comparison covers all three. The context is taken by value and moved into the step, which lets a
// test run the same element several times from fresh contexts.
std::string run_step(const Element& element, VelkValue context, std::string_view target) {
    // An element made by a rule block holds two things: a callable step that does the work, tested
    // here, and the parsed form that form_of reads. Tests check both, so that the description and
    // the behaviour stay in agreement.
    const auto& step = std::get<kind::Step>(element.kind);
    auto result = step.step.call(std::move(context));
    if (!result) {
        return result.error().message();
    }
    // The pointer leads into the result's own context, so the text has to be built before the
    // result goes out of scope.
    const VelkValue* written = get_path(*result, target);
    return written == nullptr ? "<nothing>" : diagnostic_text(*written);
}

// The conditions run by these tests read the key prio, so a context with just this entry decides
// which rules match. With 5, for example, "prio > 3" holds and "prio > 5" does not.
VelkValue context_with_prio(std::int64_t prio) {
    return set_path(new_dict_value(), "prio", VelkValue::integer(prio));
}

// ----------------------------------------------------------- rules-to-tags

TEST(DslRulesToTags, ReadsQuotedTagsWithConditions) {
    auto result = read_block(dsl::parse_rules_to_tags, "rules-to-tags tags:",
                             {"\"urgent\" if prio > 3", "\"x if y\"x if a == 1",
                              " \"two words\"   if  and: [prio > 0, prio < 9]"});
    // The second line splits inside the quotes, at the first " if ".
    EXPECT_EQ(error_of(result), "element 0: invalid value for 'string': Zeile 22: '\"x' ist kein "
                                "gültiger String (Anführungszeichen fehlen)");

    // The second rule has spare blanks on both sides of its "if". The cut at the first " if "
    // leaves a tag with trailing blanks and a condition with a leading one, and both are trimmed
    // before they are read.
    result =
        read_block(dsl::parse_rules_to_tags, "rules-to-tags tags:",
                   {"\"urgent\" if prio > 3", "\"two words\"   if  and: [prio > 0, prio < 9]"});
    ASSERT_TRUE(result.has_value()) << error_of(result);
    // Two rule lines plus the header.
    EXPECT_EQ(result->consumed, 3u);
    // The keyword has hyphens, while the id and the title are built with underscores. The target
    // key is appended to the id.
    EXPECT_EQ(result->element.id, "builtin.rules_to_tags.tags");
    EXPECT_EQ(result->element.title, "rules_to_tags");
    const auto& form = form_of<step_form::RulesToTags>(result->element);
    EXPECT_EQ(form.target, "tags");
    ASSERT_EQ(form.rules.size(), 2u);
    EXPECT_EQ(form.rules[0].tag, "urgent");
    // A bare word in a condition is a context key and the number is read as an integer, so nothing
    // is evaluated while parsing.
    EXPECT_EQ(test::describe(form.rules[0].condition), "key(prio) > Int(3)");
    EXPECT_EQ(form.rules[1].tag, "two words");
    EXPECT_EQ(test::describe(form.rules[1].condition),
              "and[key(prio) > Int(0); key(prio) < Int(9)]");
    // With prio 5 both conditions hold: 5 > 3, and 5 lies between 0 and 9. The tags are collected
    // in the order of their lines.
    EXPECT_EQ(run_step(result->element, context_with_prio(5), "tags"),
              "Array([String(\"urgent\"), String(\"two words\")])");
}

// -------------------------------------------------------- rules-to-objects

TEST(DslRulesToObjects, SplitsAtTheLastIf) {
    // Unlike the tag rules, this reader cuts at the last " if ". The first line therefore gives
    // the object "x if y" with the condition prio > 3, where a cut at the first one would leave an
    // unclosed quote.
    auto result = read_block(
        dsl::parse_rules_to_objects, "rules-to-objects out:",
        {"\"x if y\" if prio > 3", "{\"k\": [1, 2]} if prio < 1", "$other if prio == 5"});
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ(result->consumed, 4u);
    EXPECT_EQ(result->element.id, "builtin.rules_to_objects.out");
    const auto& form = form_of<step_form::RulesToObjects>(result->element);
    EXPECT_EQ(form.target, "out");
    ASSERT_EQ(form.rules.size(), 3u);
    EXPECT_EQ(diagnostic_text(form.rules[0].object), "String(\"x if y\")");
    EXPECT_EQ(test::describe(form.rules[0].condition), "key(prio) > Int(3)");
    EXPECT_EQ(diagnostic_text(form.rules[1].object), "Dict({\"k\": Array([Int(1), Int(2)])})");
    // The reference is kept as a reference in the form and is not looked up while parsing, so no
    // key named other has to exist at that time.
    EXPECT_EQ(diagnostic_text(form.rules[2].object), "CtxRef(\"other\")");
    EXPECT_EQ(test::describe(form.rules[2].condition), "key(prio) == Int(5)");
}

// ----------------------------------------------------------- weighted-score

TEST(DslWeightedScore, ReadsNumericWeights) {
    // The weights cover the accepted spellings: a sign, an exponent, a missing leading digit and
    // infinity. Forms such as 0x10 or "1 2" are refused in the error table further down.
    auto result = read_block(dsl::parse_weighted_score, "weighted-score score:",
                             {"2 if prio > 1", "-0.5 if prio > 2", "1e3 if prio > 3",
                              "inf if prio > 100", "+.5 if prio > 0"});
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ(result->consumed, 6u);
    EXPECT_EQ(result->element.id, "builtin.weighted_score.score");
    EXPECT_EQ(result->element.title, "weighted_score");
    const auto& form = form_of<step_form::WeightedScore>(result->element);
    EXPECT_EQ(form.target, "score");
    // Collecting the weights lets one comparison check count, order and values together. Exact
    // equality works because 2, -0.5, 1000 and 0.5 have exact binary representations and infinity
    // equals itself.
    std::vector<double> weights;
    for (const auto& item : form.items) {
        weights.push_back(item.weight);
    }
    EXPECT_EQ(weights, (std::vector<double>{2.0, -0.5, 1000.0, INFINITY, 0.5}));
    EXPECT_EQ(test::describe(form.items[2].condition), "key(prio) > Int(3)");
    // With prio 3 the rules for > 1, > 2 and > 0 hold, so the score is 2 - 0.5 + 0.5 = 2.0. The
    // rule for > 3 just misses, and the infinite weight leaves no trace because its rule does not
    // match.
    EXPECT_EQ(run_step(result->element, context_with_prio(3), "score"), "Double(2.0)");
}

// -------------------------------------------------------- priority-classify

TEST(DslPriorityClassify, ReadsFallbackAndPriorityRules) {
    auto result =
        read_block(dsl::parse_priority_classify, "priority-classify level fallback \"normal\":",
                   {"priority 2 \"hoch\" if prio > 5", "priority +1 \"sehr hoch\" if prio > 8",
                    "priority 4294967295 \"x if y\" if prio > 0"});
    // The third label is cut at the first " if ": its quotes are not closed.
    EXPECT_EQ(error_of(result), "element 0: invalid value for 'string': Zeile 23: '\"x' ist kein "
                                "gültiger String (Anführungszeichen fehlen)");

    // Spare blanks around the words of the header and before its colon are dropped, whereas the
    // two blanks inside the quoted label belong to the text and survive.
    result = read_block(
        dsl::parse_priority_classify, "priority-classify  out.level  fallback  \"normal\" :",
        {"priority 2 \"hoch\" if prio > 5", "priority +1 \"sehr  hoch\" if prio > 8",
         "priority 4294967295 \"egal\" if prio > 0"});
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ(result->consumed, 4u);
    // A dotted target goes into the id unchanged. At run time it acts as a path, which is why
    // run_step finds the label under out.level.
    EXPECT_EQ(result->element.id, "builtin.priority_classify.out.level");
    EXPECT_EQ(result->element.title, "priority_classify");
    const auto& form = form_of<step_form::PriorityClassify>(result->element);
    EXPECT_EQ(form.target, "out.level");
    EXPECT_EQ(form.fallback, "normal");
    // The form keeps the line order; the step orders by priority.
    ASSERT_EQ(form.rules.size(), 3u);
    EXPECT_EQ(form.rules[0].priority, 2u);
    EXPECT_EQ(form.rules[0].label, "hoch");
    EXPECT_EQ(form.rules[1].priority, 1u);
    EXPECT_EQ(form.rules[1].label, "sehr  hoch");
    // This is the largest value an unsigned 32-bit number holds. One more, 4294967296, is refused
    // in the error table instead of wrapping to 0.
    EXPECT_EQ(form.rules[2].priority, 4294967295u);
    EXPECT_EQ(test::describe(form.rules[2].condition), "key(prio) > Int(0)");
    // With prio 9 all three rules match. Priority 1 wins although its line comes second, so the
    // smallest number goes first.
    EXPECT_EQ(run_step(result->element, context_with_prio(9), "out.level"),
              "String(\"sehr  hoch\")");
    // With prio 6 the rule for > 8 drops out. Priorities 2 and 4294967295 remain, and 2 wins.
    EXPECT_EQ(run_step(result->element, context_with_prio(6), "out.level"), "String(\"hoch\")");
    // No rule matches a prio of 0, since even the last one needs more than 0, so the fallback is
    // written.
    EXPECT_EQ(run_step(result->element, context_with_prio(0), "out.level"), "String(\"normal\")");
}

// ----------------------------------------------------------- mapping-by-key

TEST(DslMappingByKey, ReadsEntriesAndFallback) {
    auto result = read_block(dsl::parse_mapping_by_key, "mapping-by-key status -> label:",
                             {"\"b\": 2", "fallback: 0", "\"a\": {\"x\": [true]}",
                              "\"b\":  \"zwei\"", "fallback:null", "\"\": $k", "\"c: d\": 1"});
    // The last entry is cut at its first ": ", inside the quotes.
    EXPECT_EQ(error_of(result), "element 0: invalid value for 'string': Zeile 27: '\"c' ist kein "
                                "gültiger String (Anführungszeichen fehlen)");

    result = read_block(dsl::parse_mapping_by_key, "mapping-by-key  status ->  out.label :",
                        {"\"b\": 2", "fallback: 0", "\"a\": {\"x\": [true]}", "\"b\":  \"zwei\"",
                         "fallback:null", "\"\": $k"});
    ASSERT_TRUE(result.has_value()) << error_of(result);
    // Every line read counts, including the replaced "b" entry and both fallback lines: the header
    // plus six, though just three mappings result.
    EXPECT_EQ(result->consumed, 7u);
    EXPECT_EQ(result->element.id, "builtin.mapping_by_key.out.label");
    EXPECT_EQ(result->element.title, "mapping_by_key");
    const auto& form = form_of<step_form::MappingByKey>(result->element);
    EXPECT_EQ(form.source, "status");
    EXPECT_EQ(form.target, "out.label");
    // The six lines leave three mappings. They come out in key order, the empty key first, and not
    // in line order, and the second "b" line has replaced the value 2 with "zwei".
    std::vector<std::string> entries;
    for (const auto& [key, value] : form.mappings) {
        entries.push_back(key + "=" + diagnostic_text(value));
    }
    EXPECT_EQ(entries,
              (std::vector<std::string>{"=CtxRef(\"k\")", "a=Dict({\"x\": Array([Bool(true)])})",
                                        "b=String(\"zwei\")"}));
    // The later fallback line wins; a fallback of null is present.
    ASSERT_TRUE(form.fallback.has_value());
    EXPECT_EQ(diagnostic_text(*form.fallback), "Null");

    // The value found under the source key is looked up among the mapping keys, and the mapped
    // value is written to the nested target path.
    VelkValue context = set_path(new_dict_value(), "status", VelkValue::string("b"));
    EXPECT_EQ(run_step(result->element, context, "out.label"), "String(\"zwei\")");
}

TEST(DslMappingByKey, FallbackWithAndWithoutBlank) {
    // The blank after the colon is optional for the fallback line, and outer blanks are trimmed. A
    // normal entry is stricter: "\"a\":1" without the blank is refused in the error table.
    for (std::string_view line : {"fallback: 0", "fallback:0", "fallback:   0  "}) {
        auto result = read_block(dsl::parse_mapping_by_key, "mapping-by-key s -> t:", {line});
        ASSERT_TRUE(result.has_value()) << line << ": " << error_of(result);
        const auto& form = form_of<step_form::MappingByKey>(result->element);
        ASSERT_TRUE(form.fallback.has_value()) << line;
        EXPECT_EQ(diagnostic_text(*form.fallback), "Int(0)");
    }
    // Without a fallback line the optional stays empty. This differs from "fallback:null", where a
    // fallback exists and holds the value Null.
    auto result = read_block(dsl::parse_mapping_by_key, "mapping-by-key s -> t:", {"\"a\": 1"});
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_FALSE(form_of<step_form::MappingByKey>(result->element).fallback.has_value());
}

// ------------------------------------------------------------ common frame

TEST(DslRuleBlocks, AcceptBlocksWithoutRuleLines) {
    // Readers and headers are paired by position, so a new reader needs its header at the same
    // place in the second array.
    const Reader readers[] = {dsl::parse_rules_to_tags, dsl::parse_rules_to_objects,
                              dsl::parse_weighted_score, dsl::parse_priority_classify,
                              dsl::parse_mapping_by_key};
    const std::string_view headers[] = {
        "rules-to-tags t:", "rules-to-objects t:", "weighted-score t:",
        "priority-classify t fallback \"f\":", "mapping-by-key s -> t:"};
    for (std::size_t i = 0; i < std::size(readers); ++i) {
        auto result = read_block(readers[i], headers[i], {});
        ASSERT_TRUE(result.has_value()) << headers[i] << ": " << error_of(result);
        // The header counts as consumed even when no rule follows it.
        EXPECT_EQ(result->consumed, 1u);
        EXPECT_TRUE(result->element.dsl_form.has_value());
    }
}

// In the first block the line at indent 6 ends the rules although it is deeper than the header,
// and the line at indent 4 after it is not picked up again. That leaves the header and one rule,
// two lines consumed.
TEST(DslRuleBlocks, RuleLinesStandExactlyTwoDeeper) {
    const std::vector<DslLine> lines = {
        {"rules-to-tags t:", 1, 2},
        {"\"a\" if x == 1", 2, 4},
        {"\"b\" if x == 2", 3, 6},
        {"\"c\" if x == 3", 4, 4},
    };
    // The reader is called directly because read_block puts every rule at indent 4 and could not
    // express these layouts.
    auto result = dsl::parse_rules_to_tags(lines[0], std::span(lines).subspan(1), 0);
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ(result->consumed, 2u);

    // Here a line at the header's own indent ends the block. It has no " if ", so trying it as a
    // rule would give an error instead of a clean end, and the rule-like line after it stays
    // unread.
    const std::vector<DslLine> shallower = {{"weighted-score t:", 1, 2},
                                            {"1 if x == 1", 2, 4},
                                            {"set y = 1", 3, 2},
                                            {"2 if x == 2", 4, 4}};
    result = dsl::parse_weighted_score(shallower[0], std::span(shallower).subspan(1), 0);
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ(result->consumed, 2u);
}

// One row of the table. An empty rule stands for a block with no rule line at all, so a rule whose
// text is empty cannot be expressed with this type.
struct ErrorCase {
    Reader reader;
    std::string_view header;
    std::string_view rule; // empty: no rule line
    std::string_view expected;
};

// Wrong frames are reported with the expected syntax, wrong parts with the text that was found.
// Errors raised while reading a condition or a value show no "Zeile" number, unlike those about
// the shape of a line.
TEST(DslRuleBlocks, RefuseMalformedHeadersAndRules) {
    // Some rows depend on exact blanks and cuts. "status->label" lacks the blanks that belong to
    // the arrow. "priority  1" has two blanks, so the number ends at the second one and is empty.
    // "1 if x == 1 if y == 2" is cut at the last " if ", which leaves "1 if x == 1" as an invalid
    // value. "priority 1 if x == 1" passes the search for a condition but then has no label left.
    const ErrorCase cases[] = {
        // Headers (line 20).
        {dsl::parse_rules_to_tags, "rules-to-tags tags", "",
         "element 6: invalid value for 'rules-to-tags': Zeile 20: 'rules-to-tags <targetKey>:' "
         "erwartet"},
        {dsl::parse_rules_to_objects, "rules-to-objects out", "",
         "element 6: invalid value for 'rules-to-objects': Zeile 20: 'rules-to-objects "
         "<targetKey>:' erwartet"},
        {dsl::parse_weighted_score, "weighted-score score: x", "",
         "element 6: invalid value for 'weighted-score': Zeile 20: 'weighted-score "
         "<targetKey>:' erwartet"},
        {dsl::parse_priority_classify, "priority-classify level fallback \"n\"", "",
         "element 6: invalid value for 'priority-classify': Zeile 20: 'priority-classify "
         "<targetKey> fallback \"<label>\":' erwartet"},
        {dsl::parse_priority_classify, "priority-classify level \"n\":", "",
         "element 6 (priority-classify): missing field 'fallback'"},
        {dsl::parse_priority_classify, "priority-classify level fallback n:", "",
         "element 0: invalid value for 'string': Zeile 20: 'n' ist kein gültiger String "
         "(Anführungszeichen fehlen)"},
        {dsl::parse_mapping_by_key, "mapping-by-key status label", "",
         "element 6: invalid value for 'mapping-by-key': Zeile 20: 'mapping-by-key <sourceKey> "
         "-> <targetKey>:' erwartet"},
        {dsl::parse_mapping_by_key, "mapping-by-key status->label:", "",
         "element 6 (mapping-by-key): missing field '->'"},
        // Rule lines (line 21).
        {dsl::parse_rules_to_tags, "rules-to-tags t:", "\"a\" wenn x == 1",
         "element 6: invalid value for 'rules-to-tags rule': Zeile 21: '\"<tag>\" if "
         "<condition>' erwartet"},
        {dsl::parse_rules_to_tags, "rules-to-tags t:", "urgent if x == 1",
         "element 0: invalid value for 'string': Zeile 21: 'urgent' ist kein gültiger String "
         "(Anführungszeichen fehlen)"},
        {dsl::parse_rules_to_tags, "rules-to-tags t:", "\"a\" if ready",
         "element 6: invalid value for 'condition': ungültige Condition-Syntax: 'ready'"},
        {dsl::parse_rules_to_objects, "rules-to-objects t:", "1 unless x == 1",
         "element 6: invalid value for 'rules-to-objects rule': Zeile 21: '<object> if "
         "<condition>' erwartet"},
        {dsl::parse_rules_to_objects, "rules-to-objects t:", "hoch if x == 1",
         "element 6: invalid value for 'value': ungültiger Wert: 'hoch'"},
        {dsl::parse_rules_to_objects, "rules-to-objects t:", "1 if x == 1 if y == 2",
         "element 6: invalid value for 'value': ungültiger Wert: '1 if x == 1'"},
        {dsl::parse_weighted_score, "weighted-score t:", "2 when x == 1",
         "element 6: invalid value for 'weighted-score rule': Zeile 21: '<weight> if "
         "<condition>' erwartet"},
        {dsl::parse_weighted_score, "weighted-score t:", "high if x == 1",
         "element 6: invalid value for 'weight': Zeile 21: 'high' ist kein gültiger Zahlenwert"},
        {dsl::parse_weighted_score, "weighted-score t:", "1 2 if x == 1",
         "element 6: invalid value for 'weight': Zeile 21: '1 2' ist kein gültiger Zahlenwert"},
        {dsl::parse_weighted_score, "weighted-score t:", "0x10 if x == 1",
         "element 6: invalid value for 'weight': Zeile 21: '0x10' ist kein gültiger Zahlenwert"},
        {dsl::parse_weighted_score, "weighted-score t:", "1 if x = 1",
         "element 6: invalid value for 'condition': ungültige Condition-Syntax: 'x = 1'"},
        {dsl::parse_priority_classify,
         "priority-classify t fallback \"f\":", "priority 1 \"a\" when x == 1",
         "element 6: invalid value for 'priority-classify rule': Zeile 21: 'priority <n> "
         "\"<label>\" if <condition>' erwartet"},
        {dsl::parse_priority_classify,
         "priority-classify t fallback \"f\":", "prio 1 \"a\" if x == 1",
         "element 6: invalid value for 'priority-classify rule': Zeile 21: 'priority <n> "
         "\"<label>\"' erwartet"},
        {dsl::parse_priority_classify,
         "priority-classify t fallback \"f\":", "priority 1 if x == 1",
         "element 6: invalid value for 'priority-classify rule': Zeile 21: 'priority <n> "
         "\"<label>\"' erwartet"},
        {dsl::parse_priority_classify,
         "priority-classify t fallback \"f\":", "priority -1 \"a\" if x == 1",
         "element 6: invalid value for 'priority': Zeile 21: '-1' ist keine gültige "
         "Prioritätszahl"},
        {dsl::parse_priority_classify,
         "priority-classify t fallback \"f\":", "priority 4294967296 \"a\" if x == 1",
         "element 6: invalid value for 'priority': Zeile 21: '4294967296' ist keine gültige "
         "Prioritätszahl"},
        {dsl::parse_priority_classify,
         "priority-classify t fallback \"f\":", "priority 1a \"a\" if x == 1",
         "element 6: invalid value for 'priority': Zeile 21: '1a' ist keine gültige "
         "Prioritätszahl"},
        {dsl::parse_priority_classify,
         "priority-classify t fallback \"f\":", "priority + \"a\" if x == 1",
         "element 6: invalid value for 'priority': Zeile 21: '+' ist keine gültige "
         "Prioritätszahl"},
        {dsl::parse_priority_classify,
         "priority-classify t fallback \"f\":", "priority  1 \"a\" if x == 1",
         "element 6: invalid value for 'priority': Zeile 21: '' ist keine gültige "
         "Prioritätszahl"},
        {dsl::parse_priority_classify,
         "priority-classify t fallback \"f\":", "priority 1 hoch if x == 1",
         "element 0: invalid value for 'string': Zeile 21: 'hoch' ist kein gültiger String "
         "(Anführungszeichen fehlen)"},
        {dsl::parse_priority_classify,
         "priority-classify t fallback \"f\":", "priority 1 \"a\" if x in [1",
         "element 6: invalid value for 'array': '[...]' erwartet, gefunden: '[1'"},
        {dsl::parse_mapping_by_key, "mapping-by-key s -> t:", "\"a\":1",
         "element 6: invalid value for 'mapping': Zeile 21: '\"<key>\": <value>' erwartet"},
        {dsl::parse_mapping_by_key, "mapping-by-key s -> t:", "a: 1",
         "element 0: invalid value for 'string': Zeile 21: 'a' ist kein gültiger String "
         "(Anführungszeichen fehlen)"},
        {dsl::parse_mapping_by_key, "mapping-by-key s -> t:", "\"a\": eins",
         "element 6: invalid value for 'value': ungültiger Wert: 'eins'"},
        {dsl::parse_mapping_by_key, "mapping-by-key s -> t:", "fallback: nichts",
         "element 6: invalid value for 'value': ungültiger Wert: 'nichts'"},
        {dsl::parse_mapping_by_key, "mapping-by-key s -> t:", "Fallback: 1",
         "element 0: invalid value for 'string': Zeile 21: 'Fallback' ist kein gültiger String "
         "(Anführungszeichen fehlen)"},
    };
    // The check in the loop does not abort, so one run reports every row that differs, and the
    // message names the row by its header and rule.
    for (const ErrorCase& c : cases) {
        const auto result = c.rule.empty() ? read_block(c.reader, c.header, {})
                                           : read_block(c.reader, c.header, {c.rule});
        EXPECT_EQ(error_of(result), c.expected) << c.header << " / " << c.rule;
    }
}

TEST(DslRuleBlocks, TheFirstFailingRuleLineDecides) {
    auto result = read_block(dsl::parse_weighted_score,
                             "weighted-score t:", {"1 if x == 1", "zwei if x == 2", "3 if x ="});
    EXPECT_EQ(
        error_of(result),
        "element 6: invalid value for 'weight': Zeile 22: 'zwei' ist kein gültiger Zahlenwert");
}

} // namespace
} // namespace velk
