// The flow-language writer: the layout of the file, modifier lines, every
// statement, step and connect form, value literals and conditions, and the
// comment lines of elements the language cannot express.

#include "dsl_writer_test_support.hpp"
#include "flow_test_support.hpp"
#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/dsl_serializer.hpp"
#include "velk/parser/load_flow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velk {
namespace {

using test::await_of;
using test::compare;
using test::connect_of;
using test::document_of;
using test::get_of;
using test::group_of;
using test::if_of;
using test::set_of;
using test::step_of;
using test::written;

// One table row. The expected text is the complete output for the element, with its final line
// break and the indentation of nested lines, while the name serves only to identify the row in a
// failure message.
struct WriteCase {
    std::string name;
    Element element;
    std::string text;
};

// Compares each row exactly, so a stray space or a lost line break fails. EXPECT_EQ lets the loop
// go on after a mismatch, and the trace adds the row's name to it, since several rows fail at the
// same source line.
void expect_written(const std::vector<WriteCase>& cases) {
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.element), c.text);
    }
}

// Shortens the tables for plain string values. Templates are a separate variant built with
// template_text, even though both are written between quotes.
VelkValue text(std::string s) {
    return VelkValue::string(std::move(s));
}

// ------------------------------------------------------------ file layout

TEST(DslWriterLayout, EmptyFlowIsHeaderAndSchemaVersion) {
    // Without entry, exit or milestones no section heading appears, and no empty line follows the
    // schema version. The header line takes the flow's name and version.
    EXPECT_EQ(serialize_dsl(document_of({})), "flow demo 1.0\n  schemaVersion 1\n");
}

// A present but empty description counts as absent here. The label of an element behaves
// differently: an empty one is written as label "". A description with text goes between the
// header and the schema version.
TEST(DslWriterLayout, EmptyDescriptionWritesNoLine) {
    FlowDocument flow = document_of({});
    flow.description = "";
    EXPECT_EQ(serialize_dsl(flow), "flow demo 1.0\n  schemaVersion 1\n");
    flow.description = "Kurz";
    EXPECT_EQ(serialize_dsl(flow), "flow demo 1.0\n  description: \"Kurz\"\n  schemaVersion 1\n");
}

TEST(DslWriterLayout, SectionsStandInFileOrderWithEmptyLinesBetween) {
    // Loose elements and milestones refer to these elements by position, so inserting one here
    // shifts the indices used below: 0 is set a, 1 is set b and 2 is set c.
    FlowDocument flow =
        document_of({set_of("a", VelkValue::integer(1)), set_of("b", VelkValue::integer(2)),
                     set_of("c", VelkValue::integer(3))});
    // Element 0 belongs to no milestone and is written before the first milestone heading.
    flow.loose = {0};
    // A milestone without elements still gets its heading. The id milestone-0 is left out, m2
    // follows its title, and the last field of the second milestone has no place in the text.
    flow.milestones = {Milestone{"milestone-0", "Leer", {}, std::nullopt},
                       Milestone{"m2", "Rest", {1, 2}, "not written"}};
    // The key count stands twice on purpose of the check: both lines are expected, in the given
    // order, so entry must be kept as a sequence and not merged by key.
    flow.entry = {{"count", VelkValue::integer(0)}, {"count", VelkValue::boolean(true)}};
    // Exit lines carry only the key. The value 9 given for b does not appear in the expected text.
    flow.exit = {{"a", std::nullopt}, {"b", VelkValue::integer(9)}};

    // One empty line separates neighbouring blocks, including two statements of the same
    // milestone. Elements under a milestone are not indented, and the text ends after the last
    // exit line without an extra empty line.
    EXPECT_EQ(serialize_dsl(flow), "flow demo 1.0\n"
                                   "  schemaVersion 1\n"
                                   "\n"
                                   "entry\n"
                                   "  count = 0\n"
                                   "  count = true\n"
                                   "\n"
                                   "set a = 1\n"
                                   "\n"
                                   "milestone \"Leer\"\n"
                                   "\n"
                                   "milestone \"Rest\" m2\n"
                                   "\n"
                                   "set b = 2\n"
                                   "\n"
                                   "set c = 3\n"
                                   "\n"
                                   "exit\n"
                                   "  a\n"
                                   "  b\n");
}

// An id is left out when it is milestone- followed by nothing but digits, and having no digits at
// all also qualifies. A trailing letter, as in milestone-3a, or a capital M makes the id count as
// chosen, so it is written after the title.
TEST(DslWriterLayout, NumberedMilestoneIdsAreLeftOut) {
    struct Case {
        const char* id;
        const char* line;
    };
    const Case cases[] = {
        {"milestone-3", "milestone \"M\"\n"},
        {"milestone-", "milestone \"M\"\n"},
        {"milestone-3a", "milestone \"M\" milestone-3a\n"},
        {"Milestone-3", "milestone \"M\" Milestone-3\n"},
        {"s1", "milestone \"M\" s1\n"},
    };
    // The milestone has no elements, so the whole text is the fixed header, an empty line and the
    // one heading under test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        FlowDocument flow = document_of({});
        flow.milestones = {Milestone{c.id, "M", {}, std::nullopt}};
        EXPECT_EQ(serialize_dsl(flow),
                  std::string("flow demo 1.0\n  schemaVersion 1\n\n") + c.line);
    }
}

// ----------------------------------------------------------- modifiers

TEST(DslWriterModifiers, StandUnderTheStatementInFixedOrder) {
    // The expected order is label, description, when, fault, whatever the order of the
    // assignments. A retry count of 0 is written out and does not make the fault line disappear.
    Element element = set_of("k", VelkValue::integer(1));
    element.fault = fault::Retry{0};
    element.applicable_when = compare("b", CompareOp::Eq, VelkValue::integer(2));
    element.description = "Beschreibung";
    element.label = "Titel";
    EXPECT_EQ(written(element), "set k = 1\n"
                                "  label \"Titel\"\n"
                                "  description \"Beschreibung\"\n"
                                "  when b == 2\n"
                                "  fault retry 0\n");
}

// The rule differs by field. An empty label is present and gets a line, while an empty description
// gets none. Strict produces no fault line, just like an element without a fault, so the strict
// row expects the bare statement.
TEST(DslWriterModifiers, PresenceDecidesEachLine) {
    Element empty_label = set_of("k", VelkValue::integer(1));
    empty_label.label = "";
    Element skip = set_of("k", VelkValue::integer(1));
    skip.fault = fault::Skip{};
    Element strict = set_of("k", VelkValue::integer(1));
    strict.fault = fault::Strict{};
    strict.description = "";
    Element retry = set_of("k", VelkValue::integer(1));
    retry.fault = fault::Retry{255};
    expect_written({
        {"empty label", empty_label, "set k = 1\n  label \"\"\n"},
        {"skip", skip, "set k = 1\n  fault skip\n"},
        {"strict, empty description", strict, "set k = 1\n"},
        {"retry 255", retry, "set k = 1\n  fault retry 255\n"},
    });
}

TEST(DslWriterModifiers, BlockStatementsTakeThemBetweenHeadAndBody) {
    // Modifiers have the same indentation as the body, so only their position sets them apart:
    // they come directly after the head line and before the first body statement. With no else
    // elements passed, no else line is expected.
    Element branch = if_of(compare("x", CompareOp::Gt, VelkValue::integer(0)),
                           {set_of("a", VelkValue::integer(1))});
    branch.label = "Zweig";
    branch.fault = fault::Skip{};
    Element loop = new_element(
        "for-each", kind::ForEach{"items", "item", make_element_list({set_of("b", text("x"))})});
    loop.description = "Schleife";
    // For a connect the modifiers precede the parameter lines too, so label comes before source
    // and the result line stays last.
    Element call = connect_of(effect::FileRead{"path", "content", std::nullopt});
    call.label = "Lesen";
    expect_written({
        {"if, empty else", branch, "if x > 0:\n  label \"Zweig\"\n  fault skip\n  set a = 1\n"},
        {"for-each", loop,
         "for-each items as item:\n  description \"Schleife\"\n  set b = \"x\"\n"},
        {"connect", call, "connect file_read\n  label \"Lesen\"\n  source $path\n  -> content\n"},
    });
}

// ---------------------------------------------------------- statements

TEST(DslWriterStatements, SetForms) {
    // A single reference has its own form, set doc ref, with the label as a second quoted text if
    // there is one. Appending has no such form, so += is followed by the object literal with $ref
    // and label. A context reference stands unquoted after the equals sign, whereas a template is
    // quoted like a string and keeps its dollar sign inside.
    expect_written({
        {"int", set_of("k", VelkValue::integer(5)), "set k = 5\n"},
        {"append text", set_of("k", text("a"), true), "set k += \"a\"\n"},
        {"reference with label", set_of("doc", VelkValue::ref(VelkRef{"file:///a.pdf", "Vertrag"})),
         "set doc ref \"file:///a.pdf\" \"Vertrag\"\n"},
        {"reference without label", set_of("doc", VelkValue::ref(VelkRef{"file:///a.pdf", {}})),
         "set doc ref \"file:///a.pdf\"\n"},
        {"append reference", set_of("docs", VelkValue::ref(VelkRef{"u", "L"}), true),
         "set docs += {\"$ref\": \"u\", \"label\": \"L\"}\n"},
        {"context reference", set_of("k", VelkValue::ctx_ref("user.name")), "set k = $user.name\n"},
        {"template", set_of("k", VelkValue::template_text("Hallo $name")),
         "set k = \"Hallo $name\"\n"},
    });
}

// Text input is the plain case and adds nothing after the prompt. References add ref and their
// source, with the list name joined by a colon.
TEST(DslWriterStatements, AwaitForms) {
    // An option made from a label alone is written as just that label. One with a different value
    // becomes label:value, so Rot with the value red gives Rot:red. Option labels are not quoted,
    // even outside ASCII as in Grün.
    const std::vector<ChoiceOption> approval{new_choice_option("Ja"), new_choice_option("Nein")};
    expect_written({
        {"text", await_of("k", "Name?", await_input::Text{}), "await k \"Name?\"\n"},
        {"file", await_of("k", "Datei?", await_input::Ref{ref_source::File{}}),
         "await k \"Datei?\" ref file\n"},
        {"dir", await_of("k", "Ordner?", await_input::Ref{ref_source::Dir{}}),
         "await k \"Ordner?\" ref dir\n"},
        {"list", await_of("k", "Kunde?", await_input::Ref{ref_source::List{"customers"}}),
         "await k \"Kunde?\" ref list:customers\n"},
        {"approval", await_of("ok", "Freigeben?", await_input::Select{approval}),
         "await ok \"Freigeben?\" select [Ja, Nein]\n"},
        {"select with values",
         await_of("c", "Farbe?",
                  await_input::Select{{ChoiceOption{"Rot", "red"}, new_choice_option("Grün")}}),
         "await c \"Farbe?\" select [Rot:red, Grün]\n"},
        {"multiselect",
         await_of("x", "Extras?",
                  await_input::MultiSelect{
                      {new_choice_option("Sahne"), ChoiceOption{"Streusel", "sprinkles"}}}),
         "await x \"Extras?\" multiselect [Sahne, Streusel:sprinkles]\n"},
    });
}

// Each nesting level adds two spaces, so the set inside the inner if starts with four. An empty
// then branch still writes its head, because the else line needs an if to belong to.
TEST(DslWriterStatements, BlockForms) {
    // Shared by all the if rows, including the nested one, where the same head appears at two
    // depths. In the group rows the title is written only if it says more than the id: Kunde is
    // kept for g1, while an empty title or the title g1 leaves just group g1.
    const Condition red = compare("color", CompareOp::Eq, text("red"));
    expect_written({
        {"if with else", if_of(red, {set_of("t", text("warm"))}, {set_of("t", text("kalt"))}),
         "if color == \"red\":\n  set t = \"warm\"\nelse:\n  set t = \"kalt\"\n"},
        {"if with empty then", if_of(red, {}, {set_of("t", text("kalt"))}),
         "if color == \"red\":\nelse:\n  set t = \"kalt\"\n"},
        {"nested if",
         if_of(red, {if_of(red, {set_of("a", VelkValue::integer(1))})},
               {set_of("b", VelkValue::integer(2))}),
         "if color == \"red\":\n  if color == \"red\":\n    set a = 1\nelse:\n  set b = 2\n"},
        {"for-each",
         new_element("for-each", kind::ForEach{"numbers", "n",
                                               make_element_list({set_of(
                                                   "seen", VelkValue::ctx_ref("n"), true)})}),
         "for-each numbers as n:\n  set seen += $n\n"},
        {"group with title", group_of("g1", "Kunde", {set_of("a", VelkValue::integer(1))}),
         "group g1 \"Kunde\":\n  set a = 1\n"},
        {"group titled like its id", group_of("g1", "g1", {set_of("a", VelkValue::integer(1))}),
         "group g1:\n  set a = 1\n"},
        {"group without title", group_of("g1", "", {set_of("a", VelkValue::integer(1))}),
         "group g1:\n  set a = 1\n"},
    });
}

// Fields that name context keys are written with a dollar sign, and fixed settings such as model,
// url base or sql are quoted. Encoding, language and mode are bare words. The result key follows
// the arrow on the last line, and an absent optional field gets no line.
TEST(DslWriterStatements, ConnectForms) {
    // The initializers follow the field order of each effect, not the order of the written lines:
    // in most rows the result key is second, but it is third for the database, vector and embed
    // effects. Some values are written even when they look empty, namely model "" and k 0. The
    // method GET is dropped in any letter case, while the embed mode is dropped only for the exact
    // text query, so Query is written.
    expect_written({
        {"file_read with encoding", connect_of(effect::FileRead{"path", "text", "latin1"}),
         "connect file_read\n  source $path\n  encoding latin1\n  -> text\n"},
        {"file_write", connect_of(effect::FileWrite{"text", "done", std::nullopt}),
         "connect file_write\n  content $text\n  -> done\n"},
        {"llm_call always has its model", connect_of(effect::LlmCall{"q", "a", "", std::nullopt}),
         "connect llm_call\n  prompt $q\n  model \"\"\n  -> a\n"},
        {"llm_call with base_url",
         connect_of(effect::LlmCall{"q", "a", "llama3.2", "http://localhost:11434"}),
         "connect llm_call\n  prompt $q\n  model \"llama3.2\"\n  base_url "
         "\"http://localhost:11434\"\n  -> a\n"},
        {"whisper", connect_of(effect::Whisper{"audio", "t", "de", "http://h"}),
         "connect whisper\n  audio $audio\n  language de\n  base_url \"http://h\"\n  -> t\n"},
        {"http get", connect_of(effect::HttpCall{"u", "r", "get", std::nullopt, std::nullopt}),
         "connect http_call\n  url $u\n  -> r\n"},
        {"http GET", connect_of(effect::HttpCall{"u", "r", "GET", std::nullopt, std::nullopt}),
         "connect http_call\n  url $u\n  -> r\n"},
        {"http Get", connect_of(effect::HttpCall{"u", "r", "Get", std::nullopt, std::nullopt}),
         "connect http_call\n  url $u\n  -> r\n"},
        {"http POST with body", connect_of(effect::HttpCall{"u", "r", "POST", "b", "text/plain"}),
         "connect http_call\n  url $u\n  method \"POST\"\n  body $b\n  content_type "
         "\"text/plain\"\n  -> r\n"},
        {"shell_call", connect_of(effect::ShellCall{"cmd", "out", "args", "cwd"}),
         "connect shell_call\n  cmd $cmd\n  args $args\n  cwd $cwd\n  -> out\n"},
        {"db_query_one", connect_of(effect::DbQueryOne{"app.db", "SELECT 1", "row", std::nullopt}),
         "connect db_query_one\n  db \"app.db\"\n  sql \"SELECT 1\"\n  -> row\n"},
        {"db_query with params", connect_of(effect::DbQuery{"app.db", "SELECT ?", "rows", "ids"}),
         "connect db_query\n  db \"app.db\"\n  sql \"SELECT ?\"\n  params $ids\n  -> rows\n"},
        {"db_exec", connect_of(effect::DbExec{"app.db", "DELETE FROM t", "n", std::nullopt}),
         "connect db_exec\n  db \"app.db\"\n  sql \"DELETE FROM t\"\n  -> n\n"},
        {"vector_query always has k", connect_of(effect::VectorQuery{"idx", "v", "hits", 0}),
         "connect vector_query\n  index \"idx\"\n  vector $v\n  k 0\n  -> hits\n"},
        {"embed query", connect_of(effect::Embed{"t", "query", "e"}),
         "connect embed\n  text $t\n  -> e\n"},
        {"embed Query", connect_of(effect::Embed{"t", "Query", "e"}),
         "connect embed\n  text $t\n  mode Query\n  -> e\n"},
    });
}

TEST(DslWriterStatements, StepForms) {
    // One condition serves every rule row, so each rule line ends in the same text, if a == 1, and
    // the rows differ only in what stands before it.
    const Condition a1 = compare("a", CompareOp::Eq, VelkValue::integer(1));
    // The fallback here is present and holds null, which must give the line fallback: null. The
    // later row with no fallback at all expects no such line, so the two cases must not be
    // confused.
    step_form::MappingByKey mapping{"land", "country", {}, VelkValue::null()};
    // The keys go in as b, B, a and are expected as B, a, b, since capital letters have lower byte
    // values than small ones. A locale-aware or case-insensitive sort would fail here.
    mapping.mappings.emplace("b", text("B"));
    mapping.mappings.emplace("B", text("groß"));
    mapping.mappings.emplace("a", VelkValue::integer(1));
    // The step id s is not part of the expected text; the form alone decides it. Weights drop the
    // fraction of a whole number, so 2.0 becomes 2 and 1e21 is spelled out with 21 zeros, unlike
    // value literals, where 3.0 stays 3.0. Negative zero keeps its sign as -0. Forms without rules
    // or keys still write their head line.
    expect_written({
        {"aggregate-list",
         step_of("s", step_form::AggregateList{AggregateOp::Max, "my items", "top"}),
         "aggregate-list my items max -> top\n"},
        {"arithmetic",
         step_of("s",
                 step_form::Arithmetic{"sum", Operand::key("total"),
                                       Operand::literal(VelkValue::number(1.5)), ArithOp::Add}),
         "arithmetic total add 1.5 -> sum\n"},
        {"arithmetic with literal left",
         step_of("s", step_form::Arithmetic{"q", Operand::literal(VelkValue::integer(-2)),
                                            Operand::literal(text("x y")), ArithOp::Div}),
         "arithmetic -2 div \"x y\" -> q\n"},
        {"weighted-score",
         step_of("s",
                 step_form::WeightedScore{"score", {{a1, 2.0}, {a1, 0.5}, {a1, -0.0}, {a1, 1e21}}}),
         "weighted-score score:\n  2 if a == 1\n  0.5 if a == 1\n  -0 if a == 1\n"
         "  1000000000000000000000 if a == 1\n"},
        {"weighted-score without rules", step_of("s", step_form::WeightedScore{"score", {}}),
         "weighted-score score:\n"},
        {"priority-classify",
         step_of("s",
                 step_form::PriorityClassify{"level", "normal", {{a1, 4294967295u, "sehr hoch"}}}),
         "priority-classify level fallback \"normal\":\n  priority 4294967295 \"sehr hoch\" if "
         "a == 1\n"},
        {"mapping-by-key in byte order of the keys", step_of("s", mapping),
         "mapping-by-key land -> country:\n  \"B\": \"groß\"\n  \"a\": 1\n  \"b\": \"B\"\n"
         "  fallback: null\n"},
        {"mapping-by-key without fallback",
         step_of("s", step_form::MappingByKey{"k", "t", {}, std::nullopt}),
         "mapping-by-key k -> t:\n"},
        {"rules-to-tags", step_of("s", step_form::RulesToTags{"tags", {{a1, "urgent"}}}),
         "rules-to-tags tags:\n  \"urgent\" if a == 1\n"},
        {"rules-to-objects",
         step_of("s",
                 step_form::RulesToObjects{
                     "hints", {{a1, VelkValue::dict(Dict{{"a", VelkValue::integer(1)}})}}}),
         "rules-to-objects hints:\n  {\"a\": 1} if a == 1\n"},
        {"compose-dict",
         step_of("s", step_form::ComposeDict{"person", {{"name", "fullName"}, {"age", "years"}}}),
         "compose-dict person:\n  name as fullName\n  age as years\n"},
        {"compose-array", step_of("s", step_form::ComposeArray{"out", {"a", "b", "c"}}),
         "compose-array out a b c\n"},
        {"compose-array without keys", step_of("s", step_form::ComposeArray{"out", {}}),
         "compose-array out\n"},
        {"json_get", step_of("s", step_form::JsonGet{"raw", "/data/0", "first"}),
         "json_get $raw \"/data/0\" -> first\n"},
    });
}

// ------------------------------------------------------- value literals

TEST(DslWriterValues, LiteralOfEachVariant) {
    struct Case {
        const char* name;
        VelkValue value;
        std::string literal;
    };
    // NaN can be checked in this table because texts are compared, not numbers; NaN is unequal to
    // itself.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"null", VelkValue::null(), "null"},
        {"true", VelkValue::boolean(true), "true"},
        {"false", VelkValue::boolean(false), "false"},
        {"int", VelkValue::integer(42), "42"},
        {"smallest int", VelkValue::integer(std::numeric_limits<std::int64_t>::min()),
         "-9223372036854775808"},
        {"whole double", VelkValue::number(3.0), "3.0"},
        {"negative whole double", VelkValue::number(-2.0), "-2.0"},
        {"zero", VelkValue::number(0.0), "0.0"},
        {"negative zero", VelkValue::number(-0.0), "-0.0"},
        {"fraction", VelkValue::number(2.5), "2.5"},
        {"just below 1e15", VelkValue::number(999999999999999.0), "999999999999999.0"},
        {"1e15 keeps its fraction", VelkValue::number(1e15), "1000000000000000.0"},
        {"1e300", VelkValue::number(1e300), "1" + std::string(300, '0') + ".0"},
        {"1e-7", VelkValue::number(1e-7), "0.0000001"},
        {"smallest subnormal", VelkValue::number(5e-324), "0." + std::string(323, '0') + "5"},
        {"NaN", VelkValue::number(nan), "NaN"},
        {"inf", VelkValue::number(inf), "inf"},
        {"-inf", VelkValue::number(-inf), "-inf"},
        {"string as it stands", text("C:\\Users\\ada \"x\""), "\"C:\\Users\\ada \"x\"\""},
        {"template like a string", VelkValue::template_text("Hallo $name"), "\"Hallo $name\""},
        {"context reference", VelkValue::ctx_ref("a.b"), "$a.b"},
        {"empty array", VelkValue::array(), "[]"},
        {"array", VelkValue::array(Array{VelkValue::integer(1), text("a"), VelkValue::null()}),
         "[1, \"a\", null]"},
        {"list like an array", VelkValue::list(VelkValueList{VelkValue::number(1.0)}), "[1.0]"},
        {"dict in byte order",
         VelkValue::dict(Dict{{"b", VelkValue::integer(1)},
                              {"a", VelkValue::integer(2)},
                              {"B", VelkValue::integer(3)}}),
         "{\"B\": 3, \"a\": 2, \"b\": 1}"},
        {"empty dict", VelkValue::dict(), "{}"},
        {"nested strings are JSON",
         VelkValue::array(Array{text("C:\\Temp"), text("say \"hi\""), text("Zeile\nzwei\tx"),
                                VelkValue::template_text("$x")}),
         "[\"C:\\\\Temp\", \"say \\u0022hi\\u0022\", \"Zeile\\nzwei\\tx\", \"$x\"]"},
        {"dict keys are JSON",
         VelkValue::dict(Dict{{"a\"b", VelkValue::integer(1)}, {"c\\d", VelkValue::integer(2)}}),
         "{\"a\\u0022b\": 1, \"c\\\\d\": 2}"},
        {"reference", VelkValue::ref(VelkRef{"file:///a", {}}), "{\"$ref\": \"file:///a\"}"},
        {"reference with label", VelkValue::ref(VelkRef{"u\\v", "L \"1\""}),
         "{\"$ref\": \"u\\\\v\", \"label\": \"L \\u00221\\u0022\"}"},
        {"nested reference and context reference",
         VelkValue::array(Array{VelkValue::ref(VelkRef{"u", {}}), VelkValue::ctx_ref("k")}),
         "[{\"$ref\": \"u\"}, $k]"},
    };
    // The name identifies the row, as the expected literal alone may be long: the one for 1e300
    // has 303 characters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write_value_literal(c.value), c.literal);
    }
}

// Checks writer and reader against each other instead of against fixed texts: whatever decimal
// digits are written must lead back to the identical value.
TEST(DslWriterValues, DoublesReadBackAsTheSameDouble) {
    // The values sit at the edges of the type: 123456789012345678.0 lies beyond the range of
    // exactly representable whole numbers and is stored rounded, the next one rounds to 2 to the
    // power of 63, just above the largest 64-bit integer, and then come the largest finite, the
    // smallest normal and the smallest subnormal double.
    const double values[] = {0.1,
                             -0.0,
                             1e15,
                             123456789012345678.0,
                             9.223372036854775807e18,
                             1.7976931348623157e308,
                             2.2250738585072014e-308,
                             5e-324,
                             1.0 / 3.0};
    for (const double value : values) {
        // Shows the written literal on failure, since the default output of a double may hide the
        // digits that matter.
        SCOPED_TRACE(write_value_literal(VelkValue::number(value)));
        const auto read = parse_value_literal(write_value_literal(VelkValue::number(value)), 0);
        // The result is dereferenced below, so a failed parse must end the test here. That also
        // skips the remaining values.
        ASSERT_TRUE(read) << read.error().message();
        // Guards the type as well as the pointer: a literal such as 1000000000000000 without its
        // .0 could come back as an integer, and then there is no double to compare.
        ASSERT_NE(read->as_double(), nullptr) << diagnostic_text(*read);
        EXPECT_EQ(*read->as_double(), value);
        // Equality treats 0.0 and -0.0 as the same number, so a lost minus sign would pass the
        // line above and needs its own check.
        EXPECT_EQ(std::signbit(*read->as_double()), std::signbit(value));
    }
}

// Keys are bare words on either side of the operator, without the dollar sign they have in values,
// and string literals are quoted, which keeps "admin" in roles apart from a key named admin. And
// and Or become bracketed lists on a single line, can be nested, and keep their brackets when
// empty.
TEST(DslWriterValues, ConditionForms) {
    struct Case {
        const char* name;
        Condition condition;
        const char* text;
    };
    const Condition a1 = compare("a", CompareOp::Eq, VelkValue::integer(1));
    const Case cases[] = {
        {"each operator",
         Condition{And{{compare("a", CompareOp::Ne, VelkValue::null()),
                        compare("a", CompareOp::Gt, VelkValue::number(1.5)),
                        compare("a", CompareOp::Lt, VelkValue::integer(-1)),
                        compare("a", CompareOp::Ge, text("x")),
                        compare("a", CompareOp::Le, VelkValue::boolean(false))}}},
         "and: [a != null, a > 1.5, a < -1, a >= \"x\", a <= false]"},
        {"key in list",
         Condition{
             Compare{CompareOp::In, Operand::key("role"),
                     Operand::literal(VelkValue::array(Array{text("admin"), text("owner")}))}},
         "role in [\"admin\", \"owner\"]"},
        {"literal in key",
         Condition{Compare{CompareOp::In, Operand::literal(text("admin")), Operand::key("roles")}},
         "\"admin\" in roles"},
        {"key on the right without a dollar sign",
         Condition{Compare{CompareOp::Eq, Operand::key("a"), Operand::key("b")}}, "a == b"},
        {"nested lists", Condition{And{{a1, Condition{Or{{a1, a1}}}}}},
         "and: [a == 1, or: [a == 1, a == 1]]"},
        {"empty or", Condition{Or{}}, "or: []"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write_condition(c.condition), c.text);
    }
}

// -------------------------------------------------------- comment lines

TEST(DslWriterUnserializable, ElementsWithoutAFormBecomeOneCommentLine) {
    // A get has no statement in the language, so just its comment line is expected. Its label and
    // fault must vanish with it: a modifier line written below the comment would be read as
    // belonging to the statement before.
    Element get = get_of("customer");
    get.label = "would attach to the element above";
    get.fault = fault::Skip{};
    // A step without a form is named by its id alone, whereas a get is named by the word get and
    // its key. The condition is dropped for the same reason as the label above.
    Element step = step_of("builtin.let", std::nullopt);
    step.applicable_when = compare("a", CompareOp::Eq, VelkValue::integer(1));
    // Line feed, carriage return and tab each become one space, so the return and tab before c
    // leave two. Otherwise set b = 1 would begin a line of its own and be read as a statement. A
    // group without any real statement inside, at whatever depth, shrinks to one comment with its
    // id. A single real statement keeps the head and the comments beside it. An else branch of
    // comments alone writes no else line, and its comment follows the then body.
    expect_written({
        {"get", get, "// [unserializable: get customer]\n"},
        {"step without form", step, "// [unserializable: builtin.let]\n"},
        {"line breaks and tabs stay on the line", get_of("a\nset b = 1\r\tc"),
         "// [unserializable: get a set b = 1  c]\n"},
        {"group of comment lines",
         group_of("g1", "G", {get_of("a"), group_of("g2", "", {step_of("s", std::nullopt)})}),
         "// [unserializable: group g1]\n"},
        {"empty group", group_of("g1", "G", {}), "// [unserializable: group g1]\n"},
        {"group keeps its comment children beside statements",
         group_of("g1", "G", {get_of("a"), set_of("b", VelkValue::integer(1))}),
         "group g1 \"G\":\n  // [unserializable: get a]\n  set b = 1\n"},
        {"else of comment lines only",
         if_of(compare("a", CompareOp::Eq, VelkValue::integer(1)),
               {set_of("b", VelkValue::integer(1))}, {get_of("c")}),
         "if a == 1:\n  set b = 1\n  // [unserializable: get c]\n"},
    });
}

// Proves that the comments do not disturb loading. Of the five top-level elements, the get and the
// outer group shrink to comments, so three come back: set x, the if and set y.
TEST(DslWriterUnserializable, TextWithCommentLinesStillLoads) {
    Element labelled = set_of("x", VelkValue::integer(1));
    labelled.label = "x";
    // The get follows the labelled set, so if its label lost were written, it would land on set x
    // and the label check below would notice.
    Element get = get_of("customer");
    get.label = "lost";
    FlowDocument flow =
        document_of({labelled, get,
                     group_of("outer", "Außen",
                              {group_of("inner", "", {get_of("a"), step_of("s", std::nullopt)})}),
                     if_of(compare("a", CompareOp::Eq, VelkValue::integer(1)), {}, {get_of("b")}),
                     set_of("y", VelkValue::integer(2))});
    const auto read = parse_dsl(serialize_dsl(flow));
    // Stops before the result is used and prints the serialized text, without which a parse error
    // would be hard to place.
    ASSERT_TRUE(read) << read.error().message() << "\n" << serialize_dsl(flow);
    // The count must hold before the elements are indexed, hence ASSERT and not EXPECT.
    ASSERT_EQ(read->elements.size(), 3u);
    EXPECT_EQ(read->elements[0].label, "x");
    // The if keeps its head although neither branch has a statement, and both branches read back
    // as empty lists. std::get throws if the second element is of another kind.
    const auto& branch = std::get<kind::If>(read->elements[1].kind);
    EXPECT_TRUE(branch.then_branch->empty());
    EXPECT_TRUE(branch.else_branch->empty());
    // The text contains no ids, so the reader forms this one from the statement and its key.
    EXPECT_EQ(read->elements[2].id, "builtin.set.y");
}

// --------------------------------------------------------- whole files

class CanonicalFlowFile : public ::testing::TestWithParam<const char*> {};

// Loads a file and writes it again. The comparison covers spacing, order and the final line break,
// so the files must already be in the writer's own layout: a file with fault above label would
// load as the same flow but fail here.
TEST_P(CanonicalFlowFile, IsWrittenBackByteForByte) {
    const std::string bytes = test::read_test_file(GetParam());
    const auto flow = load_flow(bytes);
    // The flow is dereferenced next, so a loading error must stop the test and show its text.
    ASSERT_TRUE(flow) << test::error_text(flow);
    EXPECT_EQ(serialize_dsl(*flow), bytes);
}

// A further file needs an entry in the values and also a name of its own in the function below.
INSTANTIATE_TEST_SUITE_P(Files, CanonicalFlowFile,
                         ::testing::Values("hello-velk.velm", "hello-velk-en.velm",
                                           "writer-forms.velm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the file names with their dots and hyphens cannot serve
                             // directly. The copy into std::string makes == compare the characters
                             // instead of pointers. Any file not named here gets EveryForm, and a
                             // second one would clash, as names must be unique within the suite.
                             const std::string name = info.param;
                             return name == "hello-velk.velm"      ? std::string("GermanDemo")
                                    : name == "hello-velk-en.velm" ? std::string("EnglishDemo")
                                                                   : std::string("EveryForm");
                         });

} // namespace
} // namespace velk
