// A flow file with every statement form of the reader and one connect call
// per effect: the model it loads to, and its run through the engine with a
// fake connector runtime, pausing at both awaits and resuming.

#include "fake_connector_runtime.hpp"
#include "flow_test_support.hpp"
#include "velk/core/engine.hpp"
#include "velk/parser/load_flow.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

using test::at_path;
using test::error_text;
using test::outline;

// The function returns a value, so it cannot use an ASSERT macro, which returns without one. After
// a failed load the callers get an empty document and stop at their own size or emptiness checks
// before they index into it.
FlowDocument load_fixture() {
    auto flow = load_flow(test::read_test_file("statements.velm"));
    EXPECT_TRUE(flow) << error_text(flow);
    return flow ? std::move(*flow) : FlowDocument{};
}

TEST(StatementsFixture, LoadsToTheExpectedModel) {
    const FlowDocument flow = load_fixture();
    EXPECT_EQ(flow.id, "test.statements");
    EXPECT_EQ(flow.version, "1.0");
    EXPECT_EQ(flow.description, "Anweisungen, Modifier und Effekte");

    ASSERT_EQ(flow.entry.size(), 3u);
    EXPECT_EQ(flow.entry[0].first, "numbers");
    EXPECT_EQ(flow.entry[1].first, "path");
    EXPECT_EQ(diagnostic_text(flow.entry[1].second), "String(\"notes/today.txt\")");
    ASSERT_EQ(flow.exit.size(), 2u);
    EXPECT_EQ(flow.exit[0].first, "tone");
    EXPECT_EQ(flow.exit[1].first, "seen");

    // Every top-level element belongs to a milestone.
    EXPECT_TRUE(flow.loose.empty());
    ASSERT_EQ(flow.milestones.size(), 3u);
    EXPECT_EQ(flow.milestones[0].id, "input");
    // Members are positions in flow.elements. The three lists cover 0 to 16 without a gap, and
    // elements nested in an if, a loop or a group are not listed.
    EXPECT_EQ(flow.milestones[0].members, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(flow.milestones[1].id, "work");
    EXPECT_EQ(flow.milestones[1].members, (std::vector<std::size_t>{4, 5, 6}));
    // The number in this id equals the milestone's zero-based place in the list, while the number
    // in "group-29" below is taken from the item count.
    EXPECT_EQ(flow.milestones[2].id, "milestone-2");
    EXPECT_EQ(flow.milestones[2].title, "Effekte");
    EXPECT_EQ(flow.milestones[2].members,
              (std::vector<std::size_t>{7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));

    // Indentation in the outline shows nesting. A connect element appears with its effect's name
    // but without its fields, which is why the effects are compared one by one afterwards.
    EXPECT_EQ(
        outline(flow.elements),
        "builtin.set.user | set user = String(\"Ada\") | label \"Benutzer setzen\"\n"
        "builtin.set.contract | set contract = Ref(VelkRef { uri: \"file:///vertrag.pdf\", "
        "label: Some(\"Vertrag\") })\n"
        "builtin.await.color | await color \"Welche Farbe, $user?\" select [Rot=red, Blau=blue] "
        "| label \"Farbe wählen\" | description \"Die Lieblingsfarbe\"\n"
        "builtin.await.extras | await extras \"Welche Extras?\" multiselect [Sahne=Sahne, "
        "Streusel=sprinkles]\n"
        "if | if key(color) == String(\"red\")\n"
        "  builtin.set.tone | set tone = String(\"warm\")\n"
        "else\n"
        "  builtin.set.tone | set tone = String(\"kalt\")\n"
        "for-each | for-each numbers as n\n"
        "  builtin.set.seen | set seen += CtxRef(\"n\")\n"
        "steps | group \"Schritte\" | fault skip\n"
        "  builtin.set.never | set never = Bool(true) | when key(color) == String(\"green\")\n"
        "  builtin.set.greeting | set greeting = Template(\"Hallo $user\")\n"
        "  if | if key(color) in Array([String(\"blue\")])\n"
        "    builtin.set.extras_note | set extras_note = String(\"keine\")\n"
        "  else\n"
        "    group-29 | group \"group-29\"\n"
        "      builtin.set.extras_note | set extras_note = CtxRef(\"extras\")\n"
        "connect.file_read.file_text | connect file_read\n"
        "connect.file_write.written | connect file_write\n"
        "connect.llm_call.answer | connect llm_call | label \"Frage stellen\"\n"
        "connect.whisper.transcript | connect whisper | fault skip\n"
        "connect.http_call.reply | connect http_call | fault retry 3\n"
        "connect.db_query_one.first_user | connect db_query_one\n"
        "connect.db_query.users | connect db_query\n"
        "connect.db_exec.deleted | connect db_exec\n"
        "connect.vector_query.neighbours | connect vector_query\n"
        "connect.embed.embedding | connect embed\n");

    // The order has to match the connect elements of the file, because the loop pairs them by
    // position. std::nullopt stands for an optional setting that the file leaves out.
    const std::vector<EffectCall> effects{
        effect::FileRead{"path", "file_text", std::nullopt},
        effect::FileWrite{"file_text", "written", "utf-8"},
        effect::LlmCall{"question", "answer", "llama3.2", std::nullopt},
        effect::Whisper{"recording", "transcript", "de", std::nullopt},
        effect::HttpCall{"service", "reply", "POST", "question", "text/plain"},
        effect::DbQueryOne{"data/app.db", "SELECT name FROM users WHERE id = 1", "first_user",
                           std::nullopt},
        effect::DbQuery{"data/app.db", "SELECT name FROM users", "users", "numbers"},
        effect::DbExec{"data/app.db", "DELETE FROM log", "deleted", std::nullopt},
        effect::VectorQuery{"data/notes.usearch", "numbers", "neighbours", 2},
        effect::Embed{"question", "passage", "embedding"}};
    // Seven elements for set, await and control flow come before the ten effects, 17 in all. The
    // loop relies on this when it adds 7 to its index.
    ASSERT_EQ(flow.elements.size(), 7 + effects.size());
    for (std::size_t i = 0; i < effects.size(); ++i) {
        // get_if yields null for an element of another kind, and the assertion stops the test
        // before the pointer is used.
        const auto* connect = std::get_if<kind::Connect>(&flow.elements[7 + i].kind);
        ASSERT_NE(connect, nullptr) << i;
        EXPECT_TRUE(connect->effect == effects[i]) << flow.elements[7 + i].id;
    }
}

TEST(StatementsFixture, PausesAtTheAwaitsAndResumesToTheEnd) {
    const FlowDocument flow = load_fixture();
    ASSERT_FALSE(flow.elements.empty());
    NoResolver resolver;
    test::FakeConnectorRuntime runtime;
    // These two effects carry different fault policies, skip and retry 3, so one run covers both
    // ways of getting past a failing connector.
    runtime.failing = {"whisper", "http_call"};
    const RunEnv env{resolver, runtime};
    NoopObserver observer;

    // The run loop: elements in order until one pauses.
    VelkValue context = apply_entry_defaults(flow, new_dict_value());
    // Declared outside the loop because resuming needs the index of the element that paused.
    std::size_t position = 0;
    std::optional<ElementResult::Paused> pause;
    for (; position < flow.elements.size(); ++position) {
        ElementResult result = execute_element(flow.elements[position], context, observer, env);
        // A pause leaves the context variable as it was, since it is replaced only after a
        // finished element. It still holds the state in front of the await when the run is
        // resumed.
        if (result.paused() != nullptr) {
            pause = std::move(*result.paused());
            break;
        }
        ASSERT_NE(result.done(), nullptr) << flow.elements[position].id;
        context = std::move(result.done()->context);
    }
    ASSERT_TRUE(pause.has_value());
    EXPECT_EQ(position, 2u);
    EXPECT_EQ(pause->key, "color");
    // The request is a template, and $user was set to "Ada" by the first element.
    EXPECT_EQ(pause->request, "Welche Farbe, Ada?");
    // In each pair the stored value comes first and the label shown to the user second, the
    // reverse of "Rot=red" in the outline.
    EXPECT_EQ(pause->options, (std::vector<VelkRef>{{"red", "Rot"}, {"blue", "Blau"}}));

    // The answer is the option's value "red" and not its label "Rot", because the later condition
    // compares color with "red".
    RunOutcome second = resume_elements(flow, context, position, "color", VelkValue::string("red"),
                                        0, observer, env);
    ASSERT_NE(second.paused(), nullptr);
    EXPECT_EQ(second.paused()->position, 3u);
    EXPECT_EQ(second.paused()->key, "extras");
    // The effects begin at element 7, behind the second await, so no connector may have been
    // called yet.
    EXPECT_TRUE(runtime.calls.empty());

    const VelkValue answer =
        VelkValue::list(VelkValueList{VelkValue::string("Sahne"), VelkValue::string("sprinkles")});
    // The run goes on from the context of the second pause. The one kept from the loop lacks the
    // answer for color, which the following if needs.
    RunOutcome last =
        resume_elements(flow, second.paused()->context, 3, "extras", answer, 0, observer, env);
    ASSERT_NE(last.completed(), nullptr);
    const VelkValue& end = last.completed()->context;

    EXPECT_EQ(at_path(end, "user"), "String(\"Ada\")");
    EXPECT_EQ(at_path(end, "contract"),
              "Ref(VelkRef { uri: \"file:///vertrag.pdf\", label: Some(\"Vertrag\") })");
    EXPECT_EQ(at_path(end, "tone"), "String(\"warm\")");
    EXPECT_EQ(at_path(end, "seen"), "Array([Int(1), Int(2), Int(3)])");
    // Its when condition asks for green, so the element is passed over and the key is not created
    // at all.
    EXPECT_EQ(at_path(end, "never"), "<absent>");
    EXPECT_EQ(at_path(end, "greeting"), "String(\"Hallo Ada\")");
    // The colour is not blue, so the else branch copies the answer for extras, still as a list.
    EXPECT_EQ(at_path(end, "extras_note"),
              "List(VelkValueList([String(\"Sahne\"), String(\"sprinkles\")]))");
    EXPECT_EQ(at_path(end, "file_text"), "String(\"file_read(notes/today.txt)\")");
    // The nested text shows the data flow: the write received what the read before it had stored.
    EXPECT_EQ(at_path(end, "written"), "String(\"file_write(file_read(notes/today.txt))\")");
    EXPECT_EQ(at_path(end, "answer"), "String(\"llm_call(Was ist VELK?)\")");
    EXPECT_EQ(at_path(end, "transcript"), "<absent>");
    // Once the three attempts are used up, the run continues and the target stays absent, just as
    // with skip.
    EXPECT_EQ(at_path(end, "reply"), "<absent>");
    EXPECT_EQ(at_path(end, "first_user"), "String(\"db_query_one()\")");
    EXPECT_EQ(at_path(end, "deleted"), "String(\"db_exec()\")");
    EXPECT_EQ(at_path(end, "embedding"), "String(\"embed(Was ist VELK?)\")");
    EXPECT_NE(at_path(end, "users"), "<absent>");
    EXPECT_NE(at_path(end, "neighbours"), "<absent>");

    // Skip tries whisper once; retry 3 tries http_call three times.
    std::vector<std::string> called;
    // Failed attempts are recorded too, so ten effects give twelve calls.
    for (const EffectCall& call : runtime.calls)
        called.emplace_back(effect_name(call));
    EXPECT_EQ(called,
              (std::vector<std::string>{"file_read", "file_write", "llm_call", "whisper",
                                        "http_call", "http_call", "http_call", "db_query_one",
                                        "db_query", "db_exec", "vector_query", "embed"}));
}

} // namespace
} // namespace velk
