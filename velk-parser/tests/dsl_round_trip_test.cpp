// Written and read again: flow-language text that the writer produces reads
// back to the same model, repeatedly; the round-trip check says so, and says
// where it does not; the model comparison behind it finds each difference.

#include "dsl_writer/model_compare.hpp"
#include "dsl_writer_test_support.hpp"
#include "flow_test_support.hpp"
#include "velk/core/steps/aggregate_steps.hpp"
#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/dsl_serializer.hpp"
#include "velk/parser/load_flow.hpp"

#include <gtest/gtest.h>

#include <functional>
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
using test::set_of;

// Makes a String directly, without going through the literal reader, so a "$" in the text does not
// turn it into a Template. The cases on losses below depend on that.
VelkValue text(std::string s) {
    return VelkValue::string(std::move(s));
}

// Uses EXPECT because ASSERT cannot return from a function that has a result. After a failed load
// the caller gets an empty document and goes on, with the failure already recorded.
FlowDocument load_fixture(const char* name) {
    auto flow = load_flow(test::read_test_file(name));
    EXPECT_TRUE(flow) << test::error_text(flow);
    return flow ? std::move(*flow) : FlowDocument{};
}

// ---------------------------------------------------------- read back

class FixtureReadBack : public ::testing::TestWithParam<const char*> {};

// Takes a fixture through model, text, model and text again. Comparing the models shows that
// nothing was lost, and comparing the texts shows that writing settles after one pass.
TEST_P(FixtureReadBack, GivesTheSameModelAndTheSameTextAgain) {
    const FlowDocument flow = load_fixture(GetParam());
    // The checked writer has already compared the text with the model when it succeeds; the steps
    // below repeat this with separate calls, so that the check is not its own only witness.
    const auto first = serialize_dsl_checked(flow);
    ASSERT_TRUE(first) << first.error();

    const auto again = parse_dsl(*first);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(dsl::flow_difference(flow, *again), std::nullopt);
    // Uses the unchecked writer on the model that was read back, so an unstable order or spelling
    // would show as a different text.
    EXPECT_EQ(serialize_dsl(*again), *first);
}

std::string fixture_name(const ::testing::TestParamInfo<const char*>& info) {
    // Indexed by the position of the parameter, so this list must have the same length and order
    // as the file names in the instantiation below. The file names cannot serve as test names
    // themselves because they contain dots and hyphens.
    static const char* const names[] = {"Statements", "EveryForm", "GermanDemo", "EnglishDemo"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Files, FixtureReadBack,
                         ::testing::Values("statements.velm", "writer-forms.velm",
                                           "hello-velk.velm", "hello-velk-en.velm"),
                         fixture_name);

// Texts the reader takes verbatim hold backslashes and double quotes
// wherever its line forms allow them; nothing is added on the way.
TEST(DslReadBack, BackslashesAndQuotesSurviveRepeatedCycles) {
    std::string written = test::flow_with(
        "\n"
        "entry\n"
        "  root = \"C:\\Users\\ada\\\"\n"
        "  roots = [\"C:\\\\Users\\\\ada\\\\\", \"say \\u0022hi\\u0022 # not a comment\"]\n"
        "\n"
        "set path = \"C:\\Users\\ada\\notes.txt\"\n"
        "  label \"Sag \"hallo\" zu C:\\Temp\"\n"
        "  description \"Ein \"zitierter\" Pfad\"\n"
        "\n"
        "await file \"Datei unter C:\\Daten wählen\" ref file\n"
        "\n"
        "set doc ref \"file:///C:\\Daten\\x.pdf\" \"Vertrag C:\\x\"\n"
        "\n"
        "json_get $raw \"C:\\x\" -> y\n"
        "\n"
        "milestone \"Phase C:\\1\" p1\n"
        "\n"
        "group g1 \"Gruppe \"A\"\":\n"
        "  connect db_query\n"
        "    db \"C:\\data\\app.db\"\n"
        "    sql \"SELECT * FROM t WHERE name = 'a\\b'\"\n"
        "    -> rows\n");
    const auto original = parse_dsl(written);
    ASSERT_TRUE(original) << original.error().message();
    // The entry lines are not elements, so the first element is "set path". Its value holds single
    // backslashes, as written.
    EXPECT_EQ(std::get<kind::Set>(original->elements[0].kind).value,
              text("C:\\Users\\ada\\notes.txt"));
    EXPECT_EQ(original->elements[0].label, "Sag \"hallo\" zu C:\\Temp");

    // The first cycle starts from the text above, the later ones from the writer's own output.
    for (int cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE(cycle);
        // The result of parse_dsl is dereferenced unchecked because this text has already been
        // read successfully: before the loop, or as "next" in the cycle before.
        const std::string next = serialize_dsl(*parse_dsl(written));
        const auto read = parse_dsl(next);
        ASSERT_TRUE(read) << read.error().message() << "\n" << next;
        // Compares with the first model and not with that of the previous cycle, so small changes
        // cannot add up unnoticed.
        EXPECT_EQ(dsl::flow_difference(*original, *read), std::nullopt);
        EXPECT_EQ(next, written);
        written = next;
    }
}

// Losses that the reader's forms make unavoidable are no differences of the
// model where they mean the same.
TEST(DslReadBack, EquivalentFormsCountAsTheSame) {
    struct Case {
        const char* name;
        FlowDocument flow;
    };
    // The description is set but empty, and this must count as equal to whatever the reader gives
    // back for it.
    FlowDocument empty_description = document_of({set_of("a", VelkValue::integer(1))});
    empty_description.description = "";
    // NaN is not equal to itself under ==, so a comparison of weights by plain == would report a
    // difference even if the value came back intact.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Condition any = compare("a", CompareOp::Eq, VelkValue::integer(1));
    // The step and its dsl_form are given the same items and the same target "s", so that the form
    // describes the step it is attached to.
    Element weights = new_weighted_score_step({{any, nan}, {any, -0.0}}, "s");
    weights.dsl_form = step_form::WeightedScore{"s", {{any, nan}, {any, -0.0}}};
    // Doubles such as 1e15 are whole numbers and must not come back as Int. The method "get" may
    // come back in another letter case, as the comparison ignores the case of HTTP methods. In the
    // array, line break and tab are escaped by JSON; raw in a label or description they make the
    // text unreadable, as the refusal cases further down show.
    const Case cases[] = {
        {"http_call method get",
         document_of({connect_of(effect::HttpCall{"u", "r", "get", std::nullopt, std::nullopt})})},
        {"empty flow description", empty_description},
        {"whole doubles from 1e15 on",
         document_of({set_of("a", VelkValue::number(1e15)), set_of("b", VelkValue::number(-1e300)),
                      set_of("c", VelkValue::number(-0.0))})},
        {"NaN and negative zero weights", document_of({weights})},
        {"texts inside arrays with line breaks, tabs and quotes",
         document_of(
             {set_of("a", VelkValue::array(Array{text("a\n\tb \"c\" // d # e"),
                                                 VelkValue::dict(Dict{{"k\"", text("\\")}})}))})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dsl_round_trip_problem(c.flow), std::nullopt) << serialize_dsl(c.flow);
    }
}

// A flow whose elements have no flow-language form still gives text that
// loads; the check reports what it lost.
TEST(DslReadBack, UnserializableGroupGivesLoadableText) {
    // Neither child of the group has a written form, so nothing remains for the group's body. The
    // "set" behind it shows that the rest of the flow is still written.
    const FlowDocument flow =
        document_of({group_of("g1", "Nur Unsagbares",
                              {get_of("a"), test::step_of("builtin.let", std::nullopt)}),
                     set_of("b", VelkValue::integer(1))});
    // The unchecked writer returns its text in spite of the loss; only the check at the end of
    // this test reports it.
    const std::string written = serialize_dsl(flow);
    const auto read = parse_dsl(written);
    ASSERT_TRUE(read) << read.error().message() << "\n" << written;
    // The whole group shrinks to one comment line, which the reader skips.
    EXPECT_EQ(written, "flow demo 1.0\n  schemaVersion 1\n\n// [unserializable: group g1]\n\n"
                       "set b = 1\n");
    EXPECT_FALSE(dsl_round_trips(flow));
}

// ------------------------------------------------------- not faithful

TEST(DslReadBack, CheckRefusesWhatDoesNotReadBack) {
    struct Case {
        const char* name;
        FlowDocument flow;
        // Only the start of the expected report. That keeps long texts short, as in the case that
        // ends at "Ref(VelkRef { ".
        const char* problem;
    };
    Element broken_label = set_of("a", VelkValue::integer(1));
    broken_label.label = "erste Zeile\nzweite Zeile";
    // The tab is refused although it stands in the middle of the text. Two blanks, "description",
    // a blank, the quote and "a" make 16 characters before it, the position given in the message.
    Element tab_description = set_of("a", VelkValue::integer(1));
    tab_description.description = "a\tb";
    FlowDocument milestone = document_of({set_of("a", VelkValue::integer(1))});
    // Element 0 becomes a member of the milestone below, so it is taken off the loose list.
    milestone.loose.clear();
    // The reader numbers such ids by position, so the first milestone comes back as "milestone-0".
    milestone.milestones = {Milestone{"milestone-5", "M", {0}, std::nullopt}};
    // An inner quote closes the text for the comment search. Of "a "b # c" only "a "b is left,
    // which has no closing quote and does not read. Of "a " // b "c" the rest "a " is a valid
    // String, so the text reads but the value differs. A get element is not written at all, so the
    // "set" behind it moves up to position 0. An empty group title comes back as the group's id.
    // In the last case the PUT call passes, which is why the report names element 1.
    const Case cases[] = {
        {"quote before a comment sign in a String", document_of({set_of("k", text("a \"b # c"))}),
         "the written text does not read: element 2: invalid value for 'value': ungültiger "
         "String-Literal: '\"a \"b'"},
        {"quote before a comment that leaves a quote",
         document_of({set_of("k", text("a \" // b \"c"))}),
         "element 0 (builtin.set.k): value String(\"a \\\" // b \\\"c\") written, "
         "String(\"a \") read back"},
        {"line break in a label", document_of({broken_label}),
         "the written text does not read: element 0: invalid value for 'string': Zeile 5: "
         "'\"erste Zeile' ist kein gültiger String (Anführungszeichen fehlen)"},
        {"tab in a description", document_of({tab_description}),
         "the written text does not read: element 5: invalid value for 'indentation': Zeile 5, "
         "Position 16: Tab-Einrückung nicht erlaubt (nur Leerzeichen)"},
        {"String holding a dollar sign", document_of({set_of("price", text("5 $"))}),
         "element 0 (builtin.set.price): value String(\"5 $\") written, Template(\"5 $\") read "
         "back"},
        {"NaN value",
         document_of({set_of("x", VelkValue::number(std::numeric_limits<double>::quiet_NaN()))}),
         "the written text does not read: element 2: invalid value for 'value': ungültiger "
         "Wert: 'NaN'"},
        {"numbered milestone id at another position", milestone,
         "milestone 0: id \"milestone-5\" written, \"milestone-0\" read back"},
        {"get element", document_of({get_of("a"), set_of("b", VelkValue::integer(1))}),
         "element 0 (builtin.get.a): id \"builtin.get.a\" written, \"builtin.set.b\" read back"},
        {"await key with a blank", document_of({await_of("a b", "Frage?", await_input::Text{})}),
         "the written text does not read: element 2: invalid value for 'request': Zeile 4: "
         "request muss in Anführungszeichen stehen"},
        {"List value",
         document_of({set_of("k", VelkValue::list(VelkValueList{VelkValue::integer(1)}))}),
         "element 0 (builtin.set.k): value List(VelkValueList([Int(1)])) written, Array([Int(1)]) "
         "read back"},
        {"appended reference",
         document_of({set_of("k", VelkValue::ref(VelkRef{"u", std::nullopt}), true)}),
         "element 0 (builtin.set.k): value Ref(VelkRef { "},
        {"empty group title",
         document_of({group_of("g1", "", {set_of("a", VelkValue::integer(1))})}),
         "element 0 (g1): title \"\" written, \"g1\" read back"},
        {"http_call method",
         document_of({connect_of(effect::HttpCall{"u", "r", "PUT", "b", std::nullopt}),
                      connect_of(effect::HttpCall{"u", "r", "get", "b", "x\"y\""})}),
         "element 1 (connect.http_call.r): effect arguments differ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto problem = dsl_round_trip_problem(c.flow);
        ASSERT_TRUE(problem) << serialize_dsl(c.flow);
        // Compares only as many characters as the case gives; a shorter report simply does not
        // match.
        EXPECT_EQ(problem->substr(0, std::string(c.problem).size()), c.problem);
    }
}

// --------------------------------------------------- model comparison

std::vector<Element>& top(FlowDocument& flow) {
    return flow.elements;
}

// Searches the top level only; elements inside groups or branches are not found. It spares the
// cases from depending on a position.
Element& by_id(FlowDocument& flow, const std::string& id) {
    for (Element& element : flow.elements) {
        if (element.id == id)
            return element;
    }
    // A reference has to be returned in any case, so the failure is recorded and the first element
    // stands in. The flow must therefore have at least one element.
    ADD_FAILURE() << "no element " << id;
    return flow.elements.front();
}

// A copy of the list with `change` applied to its item `at`.
ElementList changed(const ElementList& list, std::size_t at,
                    const std::function<void(Element&)>& change) {
    // Works on a copy and returns a new list, so the list passed in keeps its items. The position
    // must lie inside the list.
    std::vector<Element> items = *list;
    change(items[at]);
    return make_element_list(std::move(items));
}

TEST(DslModelComparison, NamesTheFirstDifference) {
    struct Case {
        const char* name;
        std::function<void(FlowDocument&)> change;
        const char* difference; // the start of the text; empty: no difference
    };
    // The numbers are positions in writer-forms.velm: element 12 is its "if", 14 the for-each, 37
    // the http_call, 39 the query. Adding or moving a statement there shifts them. The comparison
    // is strict on types and signs, so Int(0) differs from Double(0.0) and -0.0 from 0.0, but it
    // ignores the letter case of an HTTP method. Nested differences are reported with their path,
    // such as "element 15 (steps) > child 0".
    const Case cases[] = {
        {"label", [](FlowDocument& f) { top(f)[0].label = "Hallo"; },
         "element 0 (builtin.set.greeting): label \"Begrüßung\" written, \"Hallo\" read back"},
        {"entry Int against Double",
         [](FlowDocument& f) { f.entry[0].second = VelkValue::number(0.0); },
         "entry 0: value Int(0) written, Double(0.0) read back"},
        {"negative zero", [](FlowDocument& f) { f.entry[6].second = VelkValue::number(0.0); },
         "entry 6: value Double(-0.0) written, Double(0.0) read back"},
        {"nested dict entry",
         [](FlowDocument& f) {
             // Replaces only "b.d" inside the dict, so the difference lies below the top level of
             // the entry's value.
             f.entry[12].second = set_path(f.entry[12].second, "b.d", text("C:\\Temp\\"));
         },
         "entry 12: value"},
        {"when inside a group",
         [](FlowDocument& f) {
             auto& group = std::get<kind::Group>(by_id(f, "steps").kind).body;
             group.elements[0].applicable_when = compare("b", CompareOp::Eq, VelkValue::integer(2));
         },
         "element 15 (steps) > child 0 (builtin.set.a): when b != 2 written, b == 2 read back"},
        {"else element",
         [](FlowDocument& f) {
             auto& branch = std::get<kind::If>(top(f)[12].kind);
             // The branch is held as an element list, so it is replaced as a whole by a list with
             // one changed item.
             branch.else_branch = changed(branch.else_branch, 0, [](Element& e) {
                 std::get<kind::Set>(e.kind).value = text("kühl");
             });
         },
         "element 12 (if) > else 0 (builtin.set.tone): value"},
        {"fault", [](FlowDocument& f) { top(f)[14].fault = fault::Retry{254}; },
         "element 14 (for-each): fault retry 255 written, retry 254 read back"},
        {"step form",
         [](FlowDocument& f) {
             // Changes only the form and leaves the step itself alone, so the comparison has to
             // look at the form separately. std::get throws if the element at this position has
             // another form.
             auto& form = std::get<step_form::WeightedScore>(*top(f)[23].dsl_form);
             form.items[1].weight = 0.25;
         },
         "element 23 (builtin.weighted_score.score): step form differs"},
        {"connect argument",
         [](FlowDocument& f) {
             std::get<effect::DbQuery>(*std::get<kind::Connect>(top(f)[39].kind).effect).params =
                 "x";
         },
         "element 39 (connect.db_query.users): effect arguments differ"},
        {"http method letter case",
         [](FlowDocument& f) {
             // Changes nothing but the letter case, hence the empty expectation.
             std::get<effect::HttpCall>(*std::get<kind::Connect>(top(f)[37].kind).effect).method =
                 "post";
         },
         ""},
        {"milestone members", [](FlowDocument& f) { f.milestones[1].members.pop_back(); },
         "milestone 1: members"},
        {"milestone description", [](FlowDocument& f) { f.milestones[0].description = "neu"; },
         "milestone 0: description none written, \"neu\" read back"},
        {"exit key", [](FlowDocument& f) { f.exit[1].first = "seen "; },
         "exit 1: key \"seen\" written, \"seen \" read back"},
        {"schema",
         [](FlowDocument& f) {
             FieldRule rule;
             rule.key = "greeting";
             rule.required = true;
             top(f)[0].exit = ValidationSchema{{rule}};
         },
         "element 0 (builtin.set.greeting): exit schema differs"},
    };
    const FlowDocument original = load_fixture("writer-forms.velm");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so that changes do not pile up and the reported
        // difference belongs to this case.
        FlowDocument copy = original;
        c.change(copy);
        const auto difference = dsl::flow_difference(original, copy);
        // An empty prefix would match any report, so the cases without a difference are checked
        // for nullopt here and skip the comparison below.
        if (std::string(c.difference).empty()) {
            EXPECT_EQ(difference, std::nullopt);
            continue;
        }
        ASSERT_TRUE(difference);
        EXPECT_EQ(difference->substr(0, std::string(c.difference).size()), c.difference);
    }
}

} // namespace
} // namespace velk
