// file_read and file_write through the runtime, on a real flow root.

#include "space_test_support.hpp"
#include "velk/runtime/connector_runtime.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velk {
namespace {

// Gives each test two neighbouring flows: alpha is the root the runtime may use, beta lies outside
// it and holds a file that must stay out of reach.
class FileConnectorsTest : public test::TempTreeTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, as the calls below work in the tree it provides.
        TempTreeTest::SetUp();
        make_dir("flows/alpha/out");
        write("flows/beta/secret.txt", "secret");
        FlowSpace space;
        space.root = at("flows/alpha");
        runtime_.emplace(space);
    }

    // The strings in the call, such as "src" or "dest", are keys; the path or the content stands
    // under that key in the context.
    std::expected<ConnectorResult, ConnectorError> run(EffectCall call, Dict context) {
        return runtime_->execute(call, VelkValue::dict(std::move(context)));
    }

    // Optional because the runtime can only be built in SetUp, once the path of the root is known.
    std::optional<FsConnectorRuntime> runtime_;
};

// Expected errors from looking up keys, checking the encoding and resolving paths are of kind
// Config; failures of the file access itself are of kind Io.
ConnectorError config(std::string message) {
    return {ConnectorErrorKind::Config, std::move(message)};
}

TEST_F(FileConnectorsTest, ReadGivesTheWholeText) {
    write("flows/alpha/in.txt", "Grüße\nzweite Zeile\n");
    const auto result =
        run(effect::FileRead{"src", "out", std::nullopt}, {{"src", VelkValue::string("in.txt")}});
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    EXPECT_EQ(result->value, VelkValue::string("Grüße\nzweite Zeile\n"));
    EXPECT_EQ(result->record.effect, "file_read");
    EXPECT_FALSE(result->record.error.has_value());
    // For a read the record keeps the path as the context gave it, not the resolved one, and the
    // text as output. A write records the content as input and the path as output.
    EXPECT_EQ(result->record.input, VelkValue::string("in.txt"));
    EXPECT_EQ(result->record.output, result->value);
}

TEST_F(FileConnectorsTest, EmptyFileReadsAsEmptyText) {
    write("flows/alpha/empty.txt", "");
    const auto result = run(effect::FileRead{"src", "out", std::nullopt},
                            {{"src", VelkValue::string("empty.txt")}});
    ASSERT_TRUE(result.has_value());
    // An empty file is a successful read of an empty string, not an error.
    EXPECT_EQ(result->value, VelkValue::string(""));
    EXPECT_EQ(result->record.output, VelkValue::string(""));
}

TEST_F(FileConnectorsTest, EncodingIsCheckedFirst) {
    write("flows/alpha/in.txt", "x");
    struct Case {
        std::optional<std::string> encoding;
        bool accepted;
    };
    // Letter case does not matter and the hyphen may be missing, but nothing is trimmed: "UTF8 "
    // with its trailing space is refused. No encoding at all counts as UTF-8.
    for (const Case& c : std::vector<Case>{{std::nullopt, true},
                                           {"UTF-8", true},
                                           {"Utf8", true},
                                           {"utf-8", true},
                                           {"latin1", false},
                                           {"UTF8 ", false}}) {
        SCOPED_TRACE(c.encoding.value_or("(none)"));
        const auto read =
            run(effect::FileRead{"src", "out", c.encoding}, {{"src", VelkValue::string("in.txt")}});
        const auto write_call =
            run(effect::FileWrite{"body", "dest", c.encoding},
                {{"body", VelkValue::string("y")}, {"dest", VelkValue::string("out/y.txt")}});
        EXPECT_EQ(read.has_value(), c.accepted);
        EXPECT_EQ(write_call.has_value(), c.accepted);
        if (!c.accepted) {
            // The encoding is quoted as written, trailing space included. Dereferencing it is
            // valid here because the case without an encoding is an accepted one.
            const ConnectorError expected =
                config("Encoding '" + *c.encoding + "' nicht unterstützt (nur utf-8 in v0.1)");
            EXPECT_EQ(read.error(), expected);
            EXPECT_EQ(write_call.error(), expected);
            // Before the context is looked at: an empty context fails the same way.
            EXPECT_EQ(run(effect::FileRead{"src", "out", c.encoding}, {}).error(), expected);
        }
    }
}

TEST_F(FileConnectorsTest, ReadRefusals) {
    // 0xE9 is é in Latin-1. In UTF-8 it opens a three-byte sequence, and here the file ends right
    // after it.
    write("flows/alpha/latin1.txt", "caf\xE9");
    struct Case {
        std::string name;
        Dict context;
        ConnectorError error;
    };
    // Relative paths start at the flow root, so "../beta/secret.txt" resolves to
    // {tmp}/flows/beta/secret.txt, and the absolute path gives the same message. That file exists,
    // so the refusal comes from the location alone. "out" was made in SetUp and lies inside the
    // root; it passes the path check and fails only when read.
    const std::vector<Case> cases = {
        {"missing key", {}, config("Context-Key 'src' fehlt")},
        {"not a string",
         {{"src", VelkValue::integer(1)}},
         config("Context-Key 'src' ist kein String-Pfad")},
        {"relative way out",
         {{"src", VelkValue::string("../beta/secret.txt")}},
         config(expand("Pfad liegt außerhalb des Flow-Verzeichnisses: {tmp}/flows/beta/secret.txt "
                       "(erlaubt: {tmp}/flows/alpha)"))},
        {"absolute path outside",
         {{"src", VelkValue::string(at("flows/beta/secret.txt").native())}},
         config(expand("Pfad liegt außerhalb des Flow-Verzeichnisses: {tmp}/flows/beta/secret.txt "
                       "(erlaubt: {tmp}/flows/alpha)"))},
        {"missing file",
         {{"src", VelkValue::string("nope.txt")}},
         config(expand("Pfad nicht auflösbar: {tmp}/flows/alpha/nope.txt "
                       "(No such file or directory (os error 2))"))},
        {"invalid UTF-8",
         {{"src", VelkValue::string("latin1.txt")}},
         {ConnectorErrorKind::Io,
          expand("{tmp}/flows/alpha/latin1.txt: stream did not contain valid UTF-8")}},
        {"a directory",
         {{"src", VelkValue::string("out")}},
         {ConnectorErrorKind::Io, expand("{tmp}/flows/alpha/out: Is a directory (os error 21)")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run(effect::FileRead{"src", "out", std::nullopt}, c.context);
        ASSERT_FALSE(result.has_value());
        // Compares kind and message together, so a changed wording fails as well.
        EXPECT_EQ(result.error(), c.error);
    }
}

TEST_F(FileConnectorsTest, WriteAnswersTheCanonicalPath) {
    // The target does not exist yet, and the detour "./out/../out/" has to vanish from the answer,
    // which is the absolute path of out/greeting.txt.
    const auto result = run(effect::FileWrite{"body", "dest", std::nullopt},
                            {{"body", VelkValue::string("Hallo Welt")},
                             {"dest", VelkValue::string("./out/../out/greeting.txt")}});
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    const VelkValue written = VelkValue::string(at("flows/alpha/out/greeting.txt").native());
    EXPECT_EQ(result->value, written);
    EXPECT_EQ(result->record.output, written);
    EXPECT_EQ(result->record.input, VelkValue::string("Hallo Welt"));
    EXPECT_EQ(result->record.effect, "file_write");
    EXPECT_EQ(read("flows/alpha/out/greeting.txt"), "Hallo Welt");
}

TEST_F(FileConnectorsTest, WriteReplacesTheWholeFile) {
    // The old text is longer on purpose: writing over it without truncation would leave "shorth
    // longer earlier text".
    write("flows/alpha/notes.txt", "a much longer earlier text");
    const auto result =
        run(effect::FileWrite{"body", "dest", std::nullopt},
            {{"body", VelkValue::string("short")}, {"dest", VelkValue::string("notes.txt")}});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(read("flows/alpha/notes.txt"), "short");
}

TEST_F(FileConnectorsTest, WriteRefusals) {
    // The folder has content so that the check at the end can show that the refused write did not
    // clear it away.
    make_dir("flows/alpha/taken/inner");
    struct Case {
        std::string name;
        Dict context;
        ConnectorError error;
    };
    // A target need not exist, so its folder is what gets resolved: for "nowhere/n.txt" the
    // message names nowhere, while a read names the missing file itself. A number is refused as
    // content and not turned into text. "taken" lies inside the root, so it passes the path check
    // and fails only at the write, as Io.
    const std::vector<Case> cases = {
        {"number as content",
         {{"body", VelkValue::integer(42)}, {"dest", VelkValue::string("n.txt")}},
         config("Context-Key 'body' ist kein String (kein Auto-Stringify in v0.1)")},
        {"missing content",
         {{"dest", VelkValue::string("n.txt")}},
         config("Context-Key 'body' fehlt")},
        {"missing target", {{"body", VelkValue::string("x")}}, config("Context-Key 'dest' fehlt")},
        {"target not a string",
         {{"body", VelkValue::string("x")}, {"dest", VelkValue::array({})}},
         config("Context-Key 'dest' ist kein String-Pfad")},
        {"folder missing",
         {{"body", VelkValue::string("x")}, {"dest", VelkValue::string("nowhere/n.txt")}},
         config(expand("Ziel-Verzeichnis nicht auflösbar: {tmp}/flows/alpha/nowhere "
                       "(No such file or directory (os error 2))"))},
        {"way out",
         {{"body", VelkValue::string("x")}, {"dest", VelkValue::string("../beta/secret.txt")}},
         config(expand("Pfad liegt außerhalb des Flow-Verzeichnisses: {tmp}/flows/beta/secret.txt "
                       "(erlaubt: {tmp}/flows/alpha)"))},
        {"a directory in the way",
         {{"body", VelkValue::string("x")}, {"dest", VelkValue::string("taken")}},
         {ConnectorErrorKind::Io, expand("{tmp}/flows/alpha/taken: Is a directory (os error 21)")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run(effect::FileWrite{"body", "dest", std::nullopt}, c.context);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
    }
    // The errors alone would not show that nothing was written, so the outside file and the folder
    // are checked as well.
    EXPECT_EQ(read("flows/beta/secret.txt"), "secret");
    EXPECT_TRUE(exists("flows/alpha/taken/inner"));
}

// The guard accepts a file as the parent of a target (it canonicalises);
// the write itself then fails.
TEST_F(FileConnectorsTest, WriteBelowAFileFailsAsIo) {
    write("flows/alpha/plain.txt", "plain");
    const auto result =
        run(effect::FileWrite{"body", "dest", std::nullopt},
            {{"body", VelkValue::string("x")}, {"dest", VelkValue::string("plain.txt/new.txt")}});
    ASSERT_FALSE(result.has_value());
    // Error 20 comes from the operating system, because plain.txt is used as a folder. The message
    // names the full target, not its parent.
    EXPECT_EQ(result.error(),
              (ConnectorError{
                  ConnectorErrorKind::Io,
                  expand("{tmp}/flows/alpha/plain.txt/new.txt: Not a directory (os error 20)")}));
    // The failed write must leave the file that stood in for a folder unchanged.
    EXPECT_EQ(read("flows/alpha/plain.txt"), "plain");
}

TEST_F(FileConnectorsTest, WriteThroughALinkLandsInsideTheRoot) {
    write("flows/alpha/out/real.txt", "old");
    // A relative link target counts from the link's own folder, so this leads to
    // flows/alpha/out/real.txt, inside the root.
    link("flows/alpha/alias.txt", "out/real.txt");
    const auto result =
        run(effect::FileWrite{"body", "dest", std::nullopt},
            {{"body", VelkValue::string("new")}, {"dest", VelkValue::string("alias.txt")}});
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    // The answer names the file behind the link, not alias.txt, since the path is made canonical
    // before it is returned.
    EXPECT_EQ(result->value, VelkValue::string(at("flows/alpha/out/real.txt").native()));
    EXPECT_EQ(read("flows/alpha/alias.txt"), "new");
}

} // namespace
} // namespace velk
