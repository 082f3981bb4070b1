// FsConnectorRuntime: the offered connectors, the dispatch, and how the
// engine meets the runtime.

#include "effect_dispatch.hpp"
#include "space_test_support.hpp"
#include "velk/core/engine.hpp"
#include "velk/runtime/connector_runtime.hpp"
#include "velk/runtime/ref_resolver.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velk {
namespace {

using ::testing::ElementsAre;

// Runs connector effects at three levels: execute_effect starts the connector directly,
// FsConnectorRuntime::execute puts the runtime's own offer in front of it, and execute_element
// lets the engine call the runtime and store the value in the context. The fixture creates
// flows/alpha in a temporary tree and opens the flow space that the first and last of these levels
// work in. RecordingObserver collects the call records that the engine reports, so a test can
// compare the element's result with what an observer saw. Shell calls are tested mostly through
// execute_effect, because the runtime refuses them.
class ConnectorRuntimeTest : public test::TempTreeTest {
protected:
    void SetUp() override {
        // Overriding SetUp replaces the base version, so it has to be called explicitly, and
        // before the tree is used.
        TempTreeTest::SetUp();
        make_dir("flows/alpha");
        // No test writes alpha.velm itself; only the directory of the same name exists. That
        // directory is the flow root, as the "pwd" case below shows.
        space_ = open_flow_space(at("flows/alpha.velm"));
    }

    FlowSpace space_;
};

class RecordingObserver final : public ElementObserver {
public:
    void on_element_start(const Element&) override {}
    void on_element_done(const Element&, const VelkValue&) override {}
    // Copies the record, so calls stays valid after the engine has returned from the callback.
    void on_connector_call(const ConnectorCallRecord& record) override { calls.push_back(record); }

    std::vector<ConnectorCallRecord> calls;
};

TEST(ConnectorRuntime, OffersTenConnectorsWithoutShellCall) {
    // The list of connectors does not depend on the flow root, so a root that does not exist is
    // enough here.
    FlowSpace nowhere;
    nowhere.root = "/nonexistent/velk/flow";
    const FsConnectorRuntime runtime = new_connector_runtime(nowhere);
    // ElementsAre checks order and completeness: a newly offered connector must be added here at
    // its alphabetical place, and shell_call must stay absent.
    EXPECT_THAT(runtime.available(),
                ElementsAre("db_exec", "db_query", "db_query_one", "embed", "file_read",
                            "file_write", "http_call", "llm_call", "vector_query", "whisper"));
}

// Each effect reaches its own connector: with an empty context every one
// refuses its first key argument in its own words.
TEST(ConnectorRuntime, EachEffectReachesItsConnector) {
    // The first three connectors word the error alike, so the key names 'p', 'a' and 'u' tell them
    // apart; the other two also differ in the prefix, "vector-Key" and "text-Key".
    const std::vector<std::pair<EffectCall, std::string>> cases = {
        {effect::LlmCall{"p", "t", "model", std::nullopt}, "Context-Key 'p' fehlt"},
        {effect::Whisper{"a", "t", std::nullopt, std::nullopt}, "Context-Key 'a' fehlt"},
        {effect::HttpCall{"u", "t", "GET", std::nullopt, std::nullopt}, "Context-Key 'u' fehlt"},
        {effect::VectorQuery{"index.usearch", "v", "t", 3}, "vector-Key 'v' fehlt"},
        {effect::Embed{"x", "query", "t"}, "text-Key 'x' fehlt"},
    };
    FsConnectorRuntime runtime(FlowSpace{});
    for (const auto& [call, message] : cases) {
        SCOPED_TRACE(message);
        const auto result = runtime.execute(call, new_dict_value());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), (ConnectorError{ConnectorErrorKind::Config, message}));
    }
}

TEST_F(ConnectorRuntimeTest, ShellCallIsRefusedBeforeAnythingRuns) {
    // The program is touch and its argument an absolute path, so the existence of that file is the
    // proof that a process ran.
    const VelkValue context = VelkValue::dict({
        {"prog", VelkValue::string("touch")},
        {"marker", VelkValue::string(at("flows/alpha/started").native())},
    });
    // The first and third fields are context keys, not the command itself: 'prog' leads to "touch"
    // and 'marker' to the path.
    const EffectCall call = effect::ShellCall{"prog", "out", std::string("marker"), std::nullopt};

    // The connector itself does start the program ...
    FsConnectorRuntime runtime(space_);
    ASSERT_TRUE(execute_effect(space_, call, context).has_value());
    ASSERT_TRUE(exists("flows/alpha/started"));
    // Resets the evidence; with the file left over, the checks below could not show that nothing
    // ran.
    std::filesystem::remove(at("flows/alpha/started"));

    // ... but the runtime, called directly, refuses what it does not offer ...
    const auto direct = runtime.execute(call, context);
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(direct.error(), (ConnectorError{ConnectorErrorKind::NotAvailable, "shell_call"}));
    EXPECT_FALSE(exists("flows/alpha/started"));

    // ... and the engine never gets that far.
    const FsRefResolver resolver(space_);
    RecordingObserver observer;
    const ElementResult result = execute_element(new_connect_element("run", call), context,
                                                 observer, RunEnv{resolver, runtime});
    ASSERT_NE(result.failed(), nullptr);
    // At engine level the refusal arrives as ExecutionFailed with a readable sentence, not as the
    // bare ConnectorError that the direct call returned.
    const auto* failure = result.failed()->error.get_if<EngineError::ExecutionFailed>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->detail, "Connector 'shell_call' ist nicht verfügbar");
    EXPECT_FALSE(exists("flows/alpha/started"));
    // A refused call is still reported to the observer, exactly once. Its input is the program
    // alone, without the marker path, whereas the record of a call that ran holds the joined
    // arguments too.
    ASSERT_EQ(observer.calls.size(), 1U);
    EXPECT_EQ(observer.calls[0].error, "Connector 'shell_call' ist nicht verfügbar");
    EXPECT_EQ(observer.calls[0].input, VelkValue::string("touch"));
}

TEST_F(ConnectorRuntimeTest, EngineWritesTheValueAtTheTarget) {
    write("flows/alpha/in.txt", "aus der Datei");
    FsConnectorRuntime runtime(space_);
    const FsRefResolver resolver(space_);
    RecordingObserver observer;
    // 'src' holds the relative name "in.txt", which is found under the flow root. The starting
    // context has no 'doc', so the engine has to create it to store the value at doc.text.
    const ElementResult result = execute_element(
        new_connect_element("read", effect::FileRead{"src", "doc.text", std::nullopt}),
        VelkValue::dict({{"src", VelkValue::string("in.txt")}}), observer,
        RunEnv{resolver, runtime});
    ASSERT_NE(result.done(), nullptr);
    EXPECT_EQ(*get_path(result.done()->context, "doc.text"), VelkValue::string("aus der Datei"));
    ASSERT_EQ(observer.calls.size(), 1U);
    EXPECT_EQ(observer.calls[0].effect, "file_read");
    EXPECT_FALSE(observer.calls[0].error.has_value());
}

TEST_F(ConnectorRuntimeTest, ShellCallOutcomes) {
    // Writes to stderr with two blanks in front and one behind, then exits with 3. The expected
    // "exit code 3: kaputt: Grund" therefore also shows that the error text is trimmed.
    write("flows/alpha/fail.sh", "#!/bin/sh\necho \"  kaputt: $1 \" >&2\nexit 3\n");
    // Sets the execute bit, without which the script could not be started as a program.
    std::filesystem::permissions(at("flows/alpha/fail.sh"), std::filesystem::perms::owner_all);
    // One call and its outcome: args names the context key of the arguments, or is empty for a
    // call without any, and answer holds either the expected output or the expected error.
    struct Case {
        std::string name;
        Dict context;
        std::optional<std::string> args;
        std::expected<std::string, ConnectorError> answer;
    };
    // The argument text is split at white space: "  hallo \t welt " becomes two arguments, which
    // echo prints with one blank between them. The newline at the end of the output is kept. A
    // program that cannot be started is an Io error, while a missing or non-string key is a Config
    // error.
    const std::vector<Case> cases = {
        {"output is the value",
         {{"prog", VelkValue::string("echo")}, {"a", VelkValue::string("  hallo \t welt ")}},
         "a",
         std::string("hallo welt\n")},
        {"runs in the flow root",
         {{"prog", VelkValue::string("pwd")}},
         std::nullopt,
         std::string(at("flows/alpha").native() + "\n")},
        {"non-zero exit",
         {{"prog", VelkValue::string(at("flows/alpha/fail.sh").native())},
          {"a", VelkValue::string("Grund")}},
         "a",
         std::unexpected(ConnectorError{ConnectorErrorKind::Io, "exit code 3: kaputt: Grund"})},
        {"program missing",
         {{"prog", VelkValue::string("velk-no-such-program")}},
         std::nullopt,
         std::unexpected(ConnectorError{ConnectorErrorKind::Io,
                                        "'velk-no-such-program' konnte nicht gestartet werden: "
                                        "No such file or directory (os error 2)"})},
        {"cmd not a string",
         {{"prog", VelkValue::integer(1)}},
         std::nullopt,
         std::unexpected(
             ConnectorError{ConnectorErrorKind::Config, "Context-Key 'prog' ist kein String"})},
        {"args missing",
         {{"prog", VelkValue::string("echo")}},
         "a",
         std::unexpected(ConnectorError{ConnectorErrorKind::Config, "Context-Key 'a' fehlt"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes past the runtime on purpose, since its execute would answer each case with
        // NotAvailable.
        const auto result =
            execute_effect(space_, effect::ShellCall{"prog", "out", c.args, std::nullopt},
                           VelkValue::dict(c.context));
        if (c.answer) {
            ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
            EXPECT_EQ(result->value, VelkValue::string(*c.answer));
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.answer.error());
        }
    }
}

TEST_F(ConnectorRuntimeTest, ShellCallRecordJoinsTheArguments) {
    // " %s  x " gives the arguments "%s" and "x", so printf prints "x" without a newline. The
    // record joins program and arguments with single blanks, which turns the uneven spacing into
    // "printf %s x".
    const auto result =
        execute_effect(space_, effect::ShellCall{"prog", "out", std::string("a"), std::nullopt},
                       VelkValue::dict({{"prog", VelkValue::string("printf")},
                                        {"a", VelkValue::string(" %s  x ")}}));
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    EXPECT_EQ(result->record.effect, "shell_call");
    EXPECT_EQ(result->record.input, VelkValue::string("printf %s x"));
    EXPECT_EQ(result->record.output, VelkValue::string("x"));
}

} // namespace
} // namespace velk
