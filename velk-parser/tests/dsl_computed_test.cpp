// The computed statements of the flow language: arithmetic, aggregate-list,
// compose-dict, compose-array and json_get.

#include "dsl/statement_parsers.hpp"
#include "dsl_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velk {
namespace {

using dsl::StatementResult;
using Reader = StatementResult (*)(const DslLine&, std::span<const DslLine>, std::uint64_t);

// The index and the line number differ on purpose of the checks: in an expected message "element
// 4" can only come from the index and "Zeile 12" only from the line.
constexpr std::uint64_t statement_index = 4;
constexpr std::uint64_t statement_line = 12;

// Reads lines[0] as the statement, with the rest of `lines` following it.
StatementResult read(Reader reader, const std::vector<DslLine>& lines) {
    // `lines` must hold at least the statement itself, because front() of an empty vector is
    // undefined. With a single line the span of following lines is empty.
    return reader(lines.front(), std::span<const DslLine>(lines).subspan(1), statement_index);
}

// A one-line statement at indent 0 on line 12.
StatementResult read_line(Reader reader, std::string_view text) {
    // make_lines numbers the lines upwards from the given start, so this one carries number 12.
    return read(reader, test::make_lines({{0, text}}, statement_line));
}

// A statement that is accepted by mistake yields a text that matches no expected message, so the
// comparison fails readably instead of reading an error that is not there.
std::string error_of(const StatementResult& result) {
    return result ? "<no error>" : result.error().message();
}

// The reference points into the element, so the element must outlive it. std::get throws if the
// element holds another form, which fails the test when a reader builds the wrong kind.
template <class Form>
const Form& form_of(const Element& element) {
    EXPECT_TRUE(element.dsl_form.has_value()) << element.id;
    return std::get<Form>(*element.dsl_form);
}

// The value written at `target` after running the element's step on `context`.
std::string run_step(const Element& element, VelkValue context, std::string_view target) {
    // The reader must have built a plain step; for any other kind std::get throws and the test
    // fails.
    const auto& step = std::get<kind::Step>(element.kind);
    // The context is a by-value parameter, so it can be moved into the step while the caller keeps
    // its own.
    auto result = step.step.call(std::move(context));
    if (!result) {
        // A failing step returns its message as the result text, so the caller's comparison shows
        // the reason.
        return result.error().message();
    }
    // A step that succeeds but leaves the target unset gives "<nothing>", which tells it apart
    // from a written Null.
    const VelkValue* written = get_path(*result, target);
    return written == nullptr ? "<nothing>" : diagnostic_text(*written);
}

// The reader is part of the row, so one table covers several statements. All rows go through
// read_line, which limits them to errors that show in a single line.
struct ErrorCase {
    Reader reader;
    std::string_view text;
    std::string_view expected;
};

// ------------------------------------------------------------- arithmetic

std::string_view op_word(ArithOp op) {
    // The enumerator's number is the index, so the words must stand in the order in which ArithOp
    // declares its operators. A new operator needs its word at the matching place.
    constexpr std::string_view words[] = {"add", "sub", "mul", "div"};
    return words[static_cast<int>(op)];
}

// Operands are shown with their kind, so the key total and the string "total" give different
// texts.
std::string describe_arithmetic(const Element& element) {
    const auto& form = form_of<step_form::Arithmetic>(element);
    return std::string(op_word(form.op)) + " " + test::describe(form.left) + " " +
           test::describe(form.right) + " -> " + form.target;
}

TEST(DslArithmetic, ReadsOperatorOperandsAndTarget) {
    struct Case {
        std::string_view text;
        std::string_view form;
    };
    // The second word is the operator and everything between it and the arrow is the right
    // operand, so "b c" is a single key. Only the whole word true is a Bool: truex stays a key.
    // The first arrow ends the operands, which leaves "t -> u" as the target in the last row.
    // Blanks around the target are dropped, and a leading $ stays part of an operand key.
    const Case cases[] = {
        {"arithmetic total add 1.5 -> sum", "add key(total) Double(1.5) -> sum"},
        {"arithmetic a sub b -> r", "sub key(a) key(b) -> r"},
        {"arithmetic a mul 2 -> r", "mul key(a) Int(2) -> r"},
        {"arithmetic a div -2 -> r", "div key(a) Int(-2) -> r"},
        {"arithmetic 10 add $b -> r", "add Int(10) key($b) -> r"},
        {"arithmetic a add \"x y z\" -> r", "add key(a) String(\"x y z\") -> r"},
        {"arithmetic a add [1] -> r", "add key(a) Array([Int(1)]) -> r"},
        {"arithmetic a add {\"k\": 1} -> r", "add key(a) Dict({\"k\": Int(1)}) -> r"},
        {"arithmetic true add null -> r", "add Bool(true) Null -> r"},
        {"arithmetic false add truex -> r", "add Bool(false) key(truex) -> r"},
        {"arithmetic a add b c -> r", "add key(a) key(b c) -> r"},
        {"arithmetic a.b add c.d ->   x.y  ", "add key(a.b) key(c.d) -> x.y"},
        {"arithmetic a add b -> t -> u", "add key(a) key(b) -> t -> u"},
    };
    for (const Case& c : cases) {
        auto result = read_line(dsl::parse_arithmetic, c.text);
        // ASSERT ends the test at the first refused row, because the next line dereferences the
        // result.
        ASSERT_TRUE(result.has_value()) << c.text << ": " << error_of(result);
        EXPECT_EQ(describe_arithmetic(result->element), c.form) << c.text;
        // The count includes the statement's own line, so 1 means that no following line was used.
        EXPECT_EQ(result->consumed, 1u);
    }
}

TEST(DslArithmetic, BuildsTheStepForTheTarget) {
    auto result = read_line(dsl::parse_arithmetic, "arithmetic total sub 1.5 -> out.diff");
    ASSERT_TRUE(result.has_value()) << error_of(result);
    const Element& element = result->element;
    // The id is a fixed prefix plus the whole target, dots included.
    EXPECT_EQ(element.id, "builtin.arithmetic.out.diff");
    EXPECT_EQ(element.title, "arithmetic");
    // An Int operand is mixed with a Double literal: 4 - 1.5 gives Double(2.5). The order matters
    // for sub, so swapped operands would show as -2.5.
    VelkValue context = set_path(new_dict_value(), "total", VelkValue::integer(4));
    // The dotted target is read back as a path, so this also checks that the step stores its
    // result where get_path finds it.
    EXPECT_EQ(run_step(element, context, "out.diff"), "Double(2.5)");
}

// -------------------------------------------------------- aggregate-list

TEST(DslAggregateList, ChoosesTheStepByOperation) {
    struct Case {
        std::string_view text;
        std::string_view id;
        std::string_view title;
        AggregateOp op;
        std::string_view source;
        std::string_view target;
        std::string_view over_1_5_3; // result for the items 1, 5, 3
    };
    // The ids follow two patterns. Sum and count use an underscore and end in the source, while
    // min and max use a hyphen and end in the target. Sum, min and max give a Double even for Int
    // items: 1 + 5 + 3 is Double(9.0). Count gives Int(3).
    const Case cases[] = {
        {"aggregate-list items sum -> total", "builtin.aggregate_sum.items", "aggregate_sum",
         AggregateOp::Sum, "items", "total", "Double(9.0)"},
        {"aggregate-list items count -> total", "builtin.aggregate_count.items", "aggregate_count",
         AggregateOp::Count, "items", "total", "Int(3)"},
        {"aggregate-list items min -> total", "builtin.aggregate-min.total", "aggregate-min",
         AggregateOp::Min, "items", "total", "Double(1.0)"},
        {"aggregate-list items max -> total", "builtin.aggregate-max.total", "aggregate-max",
         AggregateOp::Max, "items", "total", "Double(5.0)"},
        // The source may hold blanks: the operation is the last word.
        {"aggregate-list my items  sum ->  total ", "builtin.aggregate_sum.my items",
         "aggregate_sum", AggregateOp::Sum, "my items", "total", "<no items>"},
    };
    // The largest item stands in the middle, so a step that merely took the first or last item
    // could not pass as max.
    const VelkValue items = VelkValue::array(
        Array{VelkValue::integer(1), VelkValue::integer(5), VelkValue::integer(3)});
    for (const Case& c : cases) {
        auto result = read_line(dsl::parse_aggregate_list, c.text);
        ASSERT_TRUE(result.has_value()) << c.text << ": " << error_of(result);
        const Element& element = result->element;
        EXPECT_EQ(element.id, c.id);
        EXPECT_EQ(element.title, c.title);
        const auto& form = form_of<step_form::AggregateList>(element);
        // The operation is compared apart from the id and title, because the form is a separate
        // record of the statement.
        EXPECT_EQ(form.op, c.op) << c.text;
        EXPECT_EQ(form.source, c.source);
        EXPECT_EQ(form.target, c.target);
        EXPECT_EQ(result->consumed, 1u);
        // The context holds only the key items. The row with source "my items" checks reading
        // alone, and its "<no items>" is never compared.
        if (c.source == "items") {
            EXPECT_EQ(run_step(element, set_path(new_dict_value(), "items", items), "total"),
                      c.over_1_5_3)
                << c.text;
        }
    }
}

// ----------------------------------------------------------- compose-dict

TEST(DslComposeDict, ReadsTheMappingLinesBelowTheHeader) {
    // The header stands at indent 2 and its mapping lines at 4. The line at indent 6 ends the
    // block, so "later as y" is not read either, although it is back at 4.
    const auto lines = test::make_lines({
        {2, "compose-dict person :"},
        {4, "name as fullName"},
        {4, "a.b   as   c d"},
        {4, "age as fullName"},
        {6, "deeper as x"},
        {4, "later as y"},
    });
    auto result = read(dsl::parse_compose_dict, lines);
    ASSERT_TRUE(result.has_value()) << error_of(result);
    // The header and three mapping lines make 4. The caller's next statement starts after this
    // count, so a wrong number would skip or repeat lines.
    EXPECT_EQ(result->consumed, 4u);
    EXPECT_EQ(result->element.id, "builtin.compose_dict.person");
    EXPECT_EQ(result->element.title, "compose_dict");
    const auto& form = form_of<step_form::ComposeDict>(result->element);
    EXPECT_EQ(form.target, "person");
    // ASSERT guards the indexing below. Both mappings to fullName are kept in the form; the
    // duplicate is only settled when the step runs.
    ASSERT_EQ(form.fields.size(), 3u);
    EXPECT_EQ(form.fields[0].from, "name");
    EXPECT_EQ(form.fields[0].as, "fullName");
    EXPECT_EQ(form.fields[1].from, "a.b");
    EXPECT_EQ(form.fields[1].as, "c d");
    EXPECT_EQ(form.fields[2].from, "age");
    EXPECT_EQ(form.fields[2].as, "fullName");

    // Both name and age are set, so the result shows which of the two mappings to fullName wins.
    VelkValue context = set_path(new_dict_value(), "name", VelkValue::string("Ada"));
    context = set_path(std::move(context), "a.b", VelkValue::integer(1));
    context = set_path(std::move(context), "age", VelkValue::integer(36));
    // Three mappings give two keys: fullName first receives "Ada", then the later mapping replaces
    // it with 36. The name "c d" keeps its inner blank.
    EXPECT_EQ(run_step(result->element, context, "person"),
              "Dict({\"c d\": Int(1), \"fullName\": Int(36)})");
}

TEST(DslComposeDict, AcceptsAHeaderWithoutMappingLines) {
    // The second line has the same indent as the header, so it belongs to the next statement and
    // must be left unread.
    const auto lines = test::make_lines({{0, "compose-dict empty:"}, {0, "set a = 1"}});
    auto result = read(dsl::parse_compose_dict, lines);
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ(result->consumed, 1u);
    EXPECT_TRUE(form_of<step_form::ComposeDict>(result->element).fields.empty());
}

TEST(DslComposeDict, RefusesAMissingColonOrAsWithTheirLines) {
    // The text is complete except for the colon, and the message gives the header's own line, 12.
    EXPECT_EQ(error_of(read_line(dsl::parse_compose_dict, "compose-dict person")),
              "element 4: invalid value for 'compose-dict': Zeile 12: 'compose-dict "
              "<targetKey>:' erwartet");
    // Numbering starts at 12 for the header, so the faulty mapping is on 14. The message has to
    // name that line and not the header's. The valid mapping on 13 does not rescue the statement.
    const auto lines = test::make_lines(
        {{0, "compose-dict person:"}, {2, "name as fullName"}, {2, "age years"}}, statement_line);
    EXPECT_EQ(error_of(read(dsl::parse_compose_dict, lines)),
              "element 4: invalid value for 'compose-dict mapping': Zeile 14: '<fromKey> as "
              "<asKey>' erwartet");
}

// ---------------------------------------------------------- compose-array

TEST(DslComposeArray, ReadsTheTargetAndTheKeys) {
    struct Case {
        std::string_view text;
        std::string_view target;
        std::vector<std::string> keys;
    };
    // Runs of blanks separate the keys and a no-break space counts as a blank, so the last row
    // gives two keys and no empty ones. A target without keys is accepted.
    const Case cases[] = {
        {"compose-array out a b c", "out", {"a", "b", "c"}},
        {"compose-array out", "out", {}},
        {"compose-array  out    a.b \u00a0 c ", "out", {"a.b", "c"}},
    };
    for (const Case& c : cases) {
        auto result = read_line(dsl::parse_compose_array, c.text);
        ASSERT_TRUE(result.has_value()) << c.text << ": " << error_of(result);
        EXPECT_EQ(result->element.id, "builtin.compose_array." + std::string(c.target));
        const auto& form = form_of<step_form::ComposeArray>(result->element);
        EXPECT_EQ(form.target, c.target);
        EXPECT_EQ(form.keys, c.keys) << c.text;
        EXPECT_EQ(result->consumed, 1u);
    }
}

// --------------------------------------------------------------- json_get

TEST(DslJsonGet, ReadsSourcePathAndTarget) {
    struct Case {
        std::string_view text;
        std::string_view source;
        std::string_view path;
        std::string_view target;
    };
    // Leading dollar signs are stripped from the source, however many of the two there are. The
    // quotes delimit the path, so it may be empty or hold a blank, and the arrow may follow the
    // closing quote directly. An empty target is accepted as well.
    const Case cases[] = {
        {"json_get data \"a.b\" -> out", "data", "a.b", "out"},
        {"json_get $data \"a.b\" -> out", "data", "a.b", "out"},
        {"json_get $$data \"a.b\" -> out", "data", "a.b", "out"},
        {"json_get data   \"items.0 x\"->out", "data", "items.0 x", "out"},
        {"json_get data \"\" -> out", "data", "", "out"},
        {"json_get data \"p\" ->", "data", "p", ""},
    };
    for (const Case& c : cases) {
        auto result = read_line(dsl::parse_json_get, c.text);
        ASSERT_TRUE(result.has_value()) << c.text << ": " << error_of(result);
        // For the row with an empty target the id is the bare prefix, ending in its dot.
        EXPECT_EQ(result->element.id, "builtin.json_get." + std::string(c.target));
        const auto& form = form_of<step_form::JsonGet>(result->element);
        EXPECT_EQ(form.source, c.source) << c.text;
        EXPECT_EQ(form.path, c.path) << c.text;
        EXPECT_EQ(form.target, c.target) << c.text;
        EXPECT_EQ(result->consumed, 1u);
    }
}

// All three parts are texts and could be swapped without a type error, so the step is run to prove
// that each reaches its place.
TEST(DslJsonGet, BuildsTheStepWithSourcePathAndTargetInOrder) {
    auto result = read_line(dsl::parse_json_get, "json_get $raw \"a.b\" -> out.value");
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ(result->element.title, "json_get");
    // The source value is a string holding JSON, not a dictionary, so the step has to parse it
    // before it follows a.b to 5. It is stored under raw, without the dollar sign of the
    // statement.
    VelkValue context = set_path(new_dict_value(), "raw", VelkValue::string("{\"a\": {\"b\": 5}}"));
    EXPECT_EQ(run_step(result->element, context, "out.value"), "Int(5)");
}

// ------------------------------------------------------------------ errors

TEST(DslComputedStatements, RefuseMalformedLines) {
    // The arithmetic arrow needs a blank on both sides, so "->c" counts as missing. Operands are
    // cut at single blanks: in "a  add b" the text between the two blanks is an empty operator,
    // hence the '' in its message. Operators are case-sensitive. For json_get the path is checked
    // before the arrow, so "json_get data" lacks its path, while a closed path with no arrow after
    // it lacks '->'.
    const ErrorCase cases[] = {
        {dsl::parse_arithmetic, "arithmetic a add b ->c",
         "element 4 (arithmetic): missing field '->'"},
        {dsl::parse_arithmetic, "arithmetic a add b", "element 4 (arithmetic): missing field '->'"},
        {dsl::parse_arithmetic, "arithmetic a add -> c",
         "element 4 (arithmetic): missing field 'operands'"},
        {dsl::parse_arithmetic, "arithmetic ab -> c",
         "element 4 (arithmetic): missing field 'operands'"},
        {dsl::parse_arithmetic, "arithmetic a  add b -> c",
         "element 4: invalid value for 'op': unbekannte arithmetic op ''"},
        {dsl::parse_arithmetic, "arithmetic a pow b -> c",
         "element 4: invalid value for 'op': unbekannte arithmetic op 'pow'"},
        {dsl::parse_arithmetic, "arithmetic a ADD b -> c",
         "element 4: invalid value for 'op': unbekannte arithmetic op 'ADD'"},
        // The operator is checked before the operands, the left operand first.
        {dsl::parse_arithmetic, "arithmetic 01 pow 02 -> c",
         "element 4: invalid value for 'op': unbekannte arithmetic op 'pow'"},
        {dsl::parse_arithmetic, "arithmetic 01 add 02 -> c",
         "element 4: invalid value for 'value': ungültiger Wert: '01'"},
        {dsl::parse_arithmetic, "arithmetic a add 1 2 -> c",
         "element 4: invalid value for 'value': ungültiger Wert: '1 2'"},
        {dsl::parse_arithmetic, "arithmetic a add \"open -> c",
         "element 4: invalid value for 'value': ungültiger String-Literal: '\"open'"},
        {dsl::parse_aggregate_list, "aggregate-list items sum",
         "element 4 (aggregate-list): missing field '->'"},
        {dsl::parse_aggregate_list, "aggregate-list items -> total",
         "element 4 (aggregate-list): missing field 'op'"},
        {dsl::parse_aggregate_list, "aggregate-list items avg -> total",
         "element 4: invalid value for 'op': unbekannte aggregate-list op 'avg' (erwartet: "
         "sum|count|min|max)"},
        {dsl::parse_aggregate_list, "aggregate-list items Sum -> total",
         "element 4: invalid value for 'op': unbekannte aggregate-list op 'Sum' (erwartet: "
         "sum|count|min|max)"},
        {dsl::parse_compose_array, "compose-array ",
         "element 4 (compose-array): missing field 'targetKey'"},
        {dsl::parse_json_get, "json_get data", "element 4 (json_get): missing field 'path'"},
        {dsl::parse_json_get, "json_get data a.b -> out",
         "element 4: invalid value for 'path': Zeile 12: path muss in Anführungszeichen stehen"},
        {dsl::parse_json_get, "json_get data \"a.b -> out",
         "element 4: invalid value for 'path': Zeile 12: nicht geschlossenes Anführungszeichen"},
        {dsl::parse_json_get, "json_get data \"a.b\" out",
         "element 4 (json_get): missing field '->'"},
        {dsl::parse_json_get, "json_get data \"a.b\"", "element 4 (json_get): missing field '->'"},
    };
    for (const ErrorCase& c : cases) {
        // The full message is compared, so rewording an error in a reader means changing its row
        // here.
        EXPECT_EQ(error_of(read_line(c.reader, c.text)), c.expected) << c.text;
    }
}

} // namespace
} // namespace velk
