// Connect elements: effects through the environment's connector runtime.

#include "engine_fakes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace velk::engine_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The first argument is the context key that holds the file path, not the path itself; "doc.text"
// is the dotted key that receives the content.
Element read_file(std::string id = "c") {
    return new_connect_element(std::move(id), effect::FileRead{"path", "doc.text", std::nullopt});
}

// The output is a short summary, five characters for "Hallo", and not the value read. The duration
// is non-zero so that it stands apart from the 0 in failure records.
ConnectorCallRecord record_of(std::string effect) {
    ConnectorCallRecord record;
    record.effect = std::move(effect);
    record.input = str_v("a.txt");
    record.output = str_v("5 Zeichen");
    record.duration_ms = 12;
    return record;
}

// The connector's result has two parts with separate ways: the record goes to the observer, the
// value into the context.
TEST(EngineConnect, SuccessReportsTheRecordAndWritesTheValueAtTheTarget) {
    FakeEnv env;
    env.runtime.offer("file_read", ConnectorResult{record_of("file_read"), str_v("Hallo")});
    RecordingObserver observer;
    // The target already holds 0, so the test shows a replacement, and the comparison of whole
    // dumps shows that "path" is kept.
    const VelkValue before =
        dict_v({{"doc", dict_v({{"text", int_v(0)}})}, {"path", str_v("a.txt")}});

    const ElementResult result = execute_element(read_file(), before, observer, env.env);

    // Must be an ASSERT, because the next line dereferences done().
    ASSERT_NE(result.done(), nullptr) << error_text(result);
    EXPECT_EQ(dump(result.done()->context), dump(set_path(before, "doc.text", str_v("Hallo"))));
    EXPECT_THAT(observer.events, ElementsAre("start:c", "call:file_read", "done:c"));
    ASSERT_EQ(observer.calls.size(), 1u);
    EXPECT_EQ(observer.calls[0].duration_ms, 12u);
    EXPECT_EQ(observer.calls[0].error, std::nullopt);
    // The runtime is given the context as it was before the result was written.
    ASSERT_EQ(env.runtime.seen_contexts.size(), 1u);
    EXPECT_EQ(dump(env.runtime.seen_contexts[0]), dump(before));
}

// `text` is the bare message as the call record carries it; the element's own error puts
// "execution failed: " in front. runtime_error must be set whenever `available` is true, since the
// test dereferences it without a check.
struct ConnectFailureCase {
    const char* name;
    bool available;
    std::optional<ConnectorError> runtime_error; // when available
    const char* text;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the struct's raw bytes.
void PrintTo(const ConnectFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectFailureTable : public ::testing::TestWithParam<ConnectFailureCase> {};

// Both ways to fail, no connector or an error from the runtime, must look alike to an observer: a
// call is recorded, and no "done" event follows.
TEST_P(ConnectFailureTable, FailureIsRecordedAndLeavesTheTargetAlone) {
    const ConnectFailureCase& c = GetParam();
    FakeEnv env;
    if (c.available)
        env.runtime.offer("file_read", std::unexpected(*c.runtime_error));
    RecordingObserver observer;
    const VelkValue before =
        dict_v({{"doc", dict_v({{"text", int_v(0)}})}, {"path", str_v("a.txt")}});

    const ElementResult result = execute_element(read_file(), before, observer, env.env);

    EXPECT_EQ(error_text(result), std::string("execution failed: ") + c.text);
    EXPECT_THAT(observer.events, ElementsAre("start:c", "call:file_read"));
    ASSERT_EQ(observer.calls.size(), 1u);
    // The record is filled in despite the failure: the input is read from the context under
    // "path", the output is Null and the duration 0.
    const ConnectorCallRecord& record = observer.calls[0];
    EXPECT_EQ(record.effect, "file_read");
    EXPECT_EQ(record.error, std::optional<std::string>(c.text));
    EXPECT_EQ(dump(record.input), dump(str_v("a.txt")));
    EXPECT_EQ(dump(record.output), dump(VelkValue::null()));
    EXPECT_EQ(record.duration_ms, 0u);
    // Without a connector the runtime must not be asked to execute anything.
    if (!c.available) {
        EXPECT_THAT(env.runtime.executed, IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    EngineConnect, ConnectFailureTable,
    ::testing::Values(ConnectFailureCase{"NotAvailable", false, std::nullopt,
                                         "Connector 'file_read' ist nicht verfügbar"},
                      ConnectFailureCase{"Io", true,
                                         ConnectorError{ConnectorErrorKind::Io, "Datei fehlt"},
                                         "Zudoz-I/O-Fehler: Datei fehlt"},
                      ConnectFailureCase{"Config", true,
                                         ConnectorError{ConnectorErrorKind::Config, "kein Modell"},
                                         "Zudoz-Config-Fehler: kein Modell"}),
    [](const ::testing::TestParamInfo<ConnectFailureCase>& info) {
        // The case name becomes part of the test name, so it has to be unique and made of letters
        // and digits.
        return std::string(info.param.name);
    });

// Which key supplies the input depends on the effect: the prompt key for LlmCall, also when
// dotted, and the params key for DbQuery. If that key is not given, as for DbExec, or is not in
// the context, as for Embed, the input is Null. The default environment makes each call fail,
// which yields the records to inspect.
TEST(EngineConnect, FailureRecordTakesItsInputFromTheEffectsInputKey) {
    struct Case {
        EffectCall call;
        VelkValue expected_input;
    };
    const VelkValue context = dict_v({{"p", dict_v({{"prompt", str_v("Frage")}})},
                                      {"params", array_v({int_v(1)})},
                                      {"src", str_v("a.txt")}});
    const std::vector<Case> cases{
        {effect::LlmCall{"p.prompt", "out", "m", std::nullopt}, str_v("Frage")},
        {effect::DbQuery{"db.sqlite", "select 1", "out", "params"}, array_v({int_v(1)})},
        {effect::DbExec{"db.sqlite", "delete", "out", std::nullopt}, VelkValue::null()},
        {effect::Embed{"missing", "query", "out"}, VelkValue::null()},
    };
    for (const Case& c : cases) {
        RecordingObserver observer;
        const ElementResult result =
            execute_element_default_env(new_connect_element("c", c.call), context, observer);
        ASSERT_NE(result.failed(), nullptr);
        ASSERT_EQ(observer.calls.size(), 1u);
        EXPECT_EQ(dump(observer.calls[0].input), dump(c.expected_input)) << effect_name(c.call);
    }
}

// The message names the effect in its "shell_call" form, the same pattern as for "file_read".
TEST(EngineConnect, DefaultEnvironmentHasNoConnectors) {
    RecordingObserver observer;
    const ElementResult result = execute_element_default_env(
        new_connect_element("c", effect::ShellCall{"cmd", "out", std::nullopt, std::nullopt}),
        dict_v({}), observer);
    EXPECT_EQ(error_text(result), "execution failed: Connector 'shell_call' ist nicht verfügbar");
}

// No connector is offered, so the call fails, yet Skip turns the outcome into done. The call event
// must still come before "done:c", so the failed call stays visible to the observer.
TEST(EngineConnect, FailureUnderSkipIsReportedAndThenAbsorbed) {
    FakeEnv env;
    Element e = read_file();
    e.fault = fault::Skip{};
    RecordingObserver observer;
    const ElementResult result = execute_element(e, dict_v({}), observer, env.env);
    ASSERT_NE(result.done(), nullptr);
    EXPECT_THAT(observer.events, ElementsAre("start:c", "call:file_read", "done:c"));
}

} // namespace
} // namespace velk::engine_test
