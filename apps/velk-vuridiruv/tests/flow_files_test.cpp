// Flow files read as text and flow: plain and sealed content told apart by
// the envelope record alone, the localized read and parse errors, and
// "get_flow_dsl", which never answers flow-language text that loses part of
// the flow.

#include "command_test_support.hpp"
#include "velk/app/app.hpp"
#include "velk/app/commands.hpp"
#include "velk/app/flow_files.hpp"
#include "velk/app/flow_list.hpp"
#include "velk/app/saving.hpp"
#include "velk/core/envelope.hpp"
#include "velk/parser/dsl_serializer.hpp"
#include "velk/parser/load_flow.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velk::app {
namespace {

using testing::read_file;
using testing::TempHome;
using testing::write_file;

// Follows a flow file through its stages: read_flow_file turns bytes into text and opens sealed
// content on the way, parse_flow_file_text turns text into a flow, and get_flow_dsl reads, parses
// and writes the flow back as flow language. The fixture puts each input into a temporary home and
// folds answers into "ok ..." or "error ..." strings, so one comparison checks both outcome and
// wording. The home also holds the key for sealing and the configuration that sets the message
// language. The last test sends the commands through App instead of calling the functions
// directly.
constexpr std::string_view small_flow = "flow demo 1.0\n  schemaVersion 1\n\nset a = 1\n";

// A JSON flow whose every element the flow language carries, with the parts
// it does not carry (titles, ids, positions, docs, schemas, a milestone
// description, a numbered milestone id, an untitled group).
constexpr std::string_view carried_json_flow = R"({
  "id": "kunden", "version": "2", "description": "Kundendaten",
  "elements": [
    {"kind": "set", "id": "start", "title": "Startwert", "key": "count", "value": 3,
     "x": 1.5, "y": 2, "docs": [{"uri": "https://example.org/d", "label": "Doku"}],
     "entry": {"fields": [{"key": "a", "required": true}]}},
    {"kind": "no-op", "id": "milestone-7", "title": "Erfassen", "description": "Anfang"},
    {"kind": "compose-dict", "id": "c1", "title": "Zusammenstellen", "targetKey": "result",
     "from": [{"key": "count", "as": "anzahl"}]},
    {"kind": "group", "id": "g1", "elements": [{"kind": "set", "key": "b", "value": "x"}]},
    {"kind": "group", "id": "g2", "name": "Kunde", "description": "Gruppe",
     "elements": [{"kind": "await", "key": "farbe", "request": "Welche Farbe?",
                   "type": "select", "options": ["rot", "blau"]}]},
    {"kind": "if", "condition": {"op": ">", "left": {"key": "count"}, "right": {"value": 2}},
     "then": [{"kind": "set", "key": "gross", "value": true}],
     "else": [{"kind": "set", "key": "gross", "value": false}]},
    {"kind": "for-each", "sourceKey": "items", "itemKey": "item",
     "body": [{"kind": "set", "key": "last", "value": {"a": [1, 2.5, null]}}],
     "applicable_when": {"op": "in", "left": {"key": "farbe"}, "right": {"value": ["rot"]}}}
  ]
})";

// A JSON flow with `element` between two elements the language carries.
std::string json_flow_with(std::string_view element) {
    // The given element lands at index 1, counted from 0, which is why the expected losses below
    // begin with "element 1". It is pasted in as it stands and must be one complete JSON object.
    return R"({"id": "f", "version": "1", "elements": [{"kind": "set", "key": "a", "value": 1}, )" +
           std::string(element) + R"(, {"kind": "set", "key": "z", "value": 2}]})";
}

class FlowFilesTest : public ::testing::Test {
protected:
    // A name used again replaces the earlier content, which the loops over cases rely on.
    std::filesystem::path file(std::string_view name, std::string_view bytes) {
        const auto path = home_.path() / "flows" / name;
        write_file(path, bytes);
        return path;
    }

    // The answer of read_flow_file as "ok <text>" or "error <text>".
    std::string read(const std::filesystem::path& path) {
        auto text = read_flow_file(home_.env(), path);
        // The prefix keeps an error apart from a file that happens to contain the same words. An
        // empty file gives "ok " with nothing after it.
        return text ? "ok " + *text : "error " + text.error();
    }

    // Seals the text without parsing it, so a test can seal bytes that are neither a flow nor
    // valid UTF-8. A helper that returns a value cannot use ASSERT, so a failed seal is recorded
    // and answered with an empty string.
    std::string sealed(std::string_view text) {
        auto content = seal_flow_text(home_.env(), text);
        EXPECT_TRUE(content) << content.error();
        return content.value_or("");
    }

    TempHome home_;
};

// ---------------------------------------------------------------- reading

TEST_F(FlowFilesTest, PlainFilesAreAnsweredByteForByte) {
    // The empty file belongs here because reading it succeeds; it is refused later, when
    // get_flow_dsl tries to load it as a flow.
    const std::vector<std::string> contents = {
        std::string(small_flow),
        "\r\n\tflow demo 1.0\r\n", // no line end converted
        "\xef\xbb\xbf"
        "flow demo 1.0\n", // a byte-order mark stays
        std::string(carried_json_flow),
        "",
    };
    for (const std::string& content : contents)
        EXPECT_EQ(read(file("f.velm", content)), "ok " + content) << content;
}

TEST_F(FlowFilesTest, ReadFailuresAreLocalized) {
    EXPECT_EQ(read(home_.path() / "missing.velm"),
              "error Cannot read file: No such file or directory (os error 2)");
    std::filesystem::create_directories(home_.path() / "folder.velm");
    EXPECT_EQ(read(home_.path() / "folder.velm"),
              "error Cannot read file: Is a directory (os error 21)");
    // "flow x 1" and its line feed take 9 bytes, so the faulty byte has index 9. 0xff can never
    // occur in UTF-8 and is reported as invalid, while e2 82 is the start of a three-byte sequence
    // that the file cuts off, hence "incomplete" in the next check.
    EXPECT_EQ(read(file("bad.velm", "flow x 1\n\xff")),
              "error File is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 9");
    EXPECT_EQ(read(file("cut.velm", "flow x 1\n\xe2\x82")),
              "error File is not valid UTF-8: incomplete utf-8 byte sequence from index 9");

    // Written in the middle of the test: the reads above ran without a configured language and
    // answered in English, and the same missing file now gives German. The system's own part of
    // the message stays English.
    write_file(home_.config_file(), R"({"lang": "de"})");
    EXPECT_EQ(read(home_.path() / "missing.velm"),
              "error Datei kann nicht gelesen werden: No such file or directory (os error 2)");
    // The file itself is a proper envelope, and the bad byte shows up only after decryption. That
    // is why the message speaks of decrypted content and index 9 counts within the opened text.
    const auto opened_bad = file("sealed-bad.velm", sealed("flow x 1\n\xff"));
    EXPECT_EQ(read(opened_bad), "error Entschlüsselter Inhalt ist kein UTF-8: invalid utf-8 "
                                "sequence of 1 bytes from index 9");
}

// The content is sealed exactly when it reads as an envelope record; every
// other content is plain text, whatever it resembles.
TEST_F(FlowFilesTest, EnvelopeRecordsAreToldApartStrictly) {
    const std::string text(small_flow);
    const std::string record = sealed(text);
    const auto envelope = read_envelope(record);
    ASSERT_TRUE(envelope);
    const std::string v_one = R"("v":1,)";
    // Swaps the version in the record as written. The record must contain "v":1, in exactly this
    // form; otherwise find answers npos and replace throws.
    const auto with_v = [&](std::string_view v) {
        std::string changed = record;
        changed.replace(changed.find(v_one), v_one.size(), "\"v\":" + std::string(v) + ",");
        return changed;
    };
    // The same record as a bare list, where position takes the place of the key names: alg, v,
    // type, key_id, iv, data.
    const std::string array = R"([")" + envelope->alg + R"(",1,")" + envelope->type + R"(",")" +
                              envelope->key_id + R"(",")" + envelope->iv + R"(",")" +
                              envelope->data + R"("])";

    struct Case {
        const char* name;
        std::string content;
        bool sealed;
    };
    // record.substr(1) drops the opening brace, so another key can be put in front; an unknown key
    // is tolerated, a second "v" is not. The version has to be an integer from 0 to 255: 256 and
    // -1 are out of range, and 1.0 is refused although it equals 1. Cutting the array at its last
    // comma removes data and leaves five entries.
    const std::vector<Case> cases = {
        {"as written", record, true},
        {"an extra key", R"({"comment":"x",)" + record.substr(1), true},
        {"the array form", array, true},
        {"blank lines after it", record + "\n\n \r\n\t", true},
        {"v 0", with_v("0"), true},
        {"v 255", with_v("255"), true},
        {"v 256", with_v("256"), false},
        {"v 1.5", with_v("1.5"), false},
        {"v 1.0", with_v("1.0"), false},
        {"v -1", with_v("-1"), false},
        {"a repeated key", R"({"v":1,)" + record.substr(1), false},
        {"a trailing character", record + "x", false},
        {"iv a number",
         R"({"alg":"AES-256-GCM","v":1,"type":"flow","key_id":"default","iv":5,)"
         R"("data":")" +
             envelope->data + R"("})",
         false},
        {"an array of five", array.substr(0, array.rfind(',')) + "]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = file("case.velm", c.content);
        // A sealed case must answer the flow inside it, any other case its own bytes unchanged.
        EXPECT_EQ(read(path), "ok " + (c.sealed ? text : c.content));
        // Plain text that looks like an envelope fails as a flow, not as a seal.
        if (!c.sealed) {
            // Reading must succeed here, since the content counts as plain text; the complaint has
            // to come from the parser.
            auto text_read = read_flow_file(home_.env(), path);
            ASSERT_TRUE(text_read);
            const auto flow = parse_flow_file_text(home_.env(), *text_read);
            ASSERT_FALSE(flow);
            EXPECT_TRUE(flow.error().starts_with("Parse error: ")) << flow.error();
        }
    }
}

TEST_F(FlowFilesTest, EnvelopesThatDoNotOpenAreDecryptErrors) {
    const std::string record = sealed(small_flow);
    const auto envelope = read_envelope(record);
    ASSERT_TRUE(envelope);

    // Each change starts from a copy of the good envelope, so exactly one field differs from a
    // record that opens.
    VelkEnvelope other_alg = *envelope;
    other_alg.alg = "AES-128-GCM";
    EXPECT_EQ(read(file("alg.velm", write_envelope(other_alg))),
              "error Decryption failed: Unbekannter Algorithmus: AES-128-GCM");

    // An unknown key_id does not keep the file from opening, so the field does not decide whether
    // the installation's key fits.
    VelkEnvelope other_id = *envelope;
    other_id.key_id = "irgendwas";
    EXPECT_EQ(read(file("id.velm", write_envelope(other_id))), "ok " + std::string(small_flow));

    VelkEnvelope altered = *envelope;
    // The choice between A and B guarantees a real change whatever the first character was.
    // AES-GCM authenticates its data, so a changed character makes the opening fail instead of
    // yielding altered text.
    altered.data[0] = altered.data[0] == 'A' ? 'B' : 'A';
    EXPECT_EQ(read(file("altered.velm", write_envelope(altered))),
              "error Decryption failed: Entschlüsselung fehlgeschlagen — falscher Key oder Datei "
              "beschädigt");
}

// ---------------------------------------------------------------- parsing

TEST_F(FlowFilesTest, ParseChoosesTheReaderByTheFirstWordAfterWhiteSpace) {
    // The id and the element count are enough to show that a reader understood the text, and the
    // error prefix tells which reader was chosen.
    const auto parse = [&](std::string_view text) {
        auto flow = parse_flow_file_text(home_.env(), text);
        return flow ? "ok " + flow->id + " " + std::to_string(flow->elements.size())
                    : "error " + flow.error();
    };
    // No-break space and line separator are white space too.
    EXPECT_EQ(parse("\n\u00a0\u2028flow demo 1.0\n  schemaVersion 1\n\nset a = 1\n"), "ok demo 1");
    EXPECT_EQ(parse(carried_json_flow), "ok kunden 6");
    // The word "flow" and a blank select the flow-language reader, so its own error appears for
    // the incomplete "set". A capital letter, a tab in place of the blank or the bare word miss
    // that mark, and the text goes to the JSON reader below.
    EXPECT_TRUE(parse("flow demo 1.0\nset\n").starts_with("error DSL parse error: "));
    for (const std::string_view not_flow_language : {"Flow demo 1.0\n", "flow\tdemo 1.0\n", "flow"})
        EXPECT_TRUE(parse(not_flow_language).starts_with("error Parse error: invalid JSON: "))
            << not_flow_language;
}

// ------------------------------------------------------------ lossless text

TEST_F(FlowFilesTest, JsonFlowsComeBackAsFlowLanguageWhenNothingCarriedIsLost) {
    const auto path = file("kunden.velm", carried_json_flow);
    const auto text = get_flow_dsl(home_.env(), path);
    ASSERT_TRUE(text) << text.error();
    // The title "Startwert", the positions, the docs, the entry schema and the milestone's
    // "Anfang" are absent here without causing a refusal. The condition with op ">", left key
    // count and right value 2 becomes "count > 2", and applicable_when becomes a "when" line at
    // the head of the loop body. The schemaVersion line is written although the JSON has none.
    EXPECT_EQ(*text, "flow kunden 2\n"
                     "  description: \"Kundendaten\"\n"
                     "  schemaVersion 1\n"
                     "\n"
                     "set count = 3\n"
                     "\n"
                     "milestone \"Erfassen\"\n"
                     "\n"
                     "compose-dict result:\n"
                     "  count as anzahl\n"
                     "\n"
                     "group g1:\n"
                     "  set b = \"x\"\n"
                     "\n"
                     "group g2 \"Kunde\":\n"
                     "  description \"Gruppe\"\n"
                     "  await farbe \"Welche Farbe?\" select [rot, blau]\n"
                     "\n"
                     "if count > 2:\n"
                     "  set gross = true\n"
                     "else:\n"
                     "  set gross = false\n"
                     "\n"
                     "for-each items as item:\n"
                     "  when farbe in [\"rot\"]\n"
                     "  set last = {\"a\": [1, 2.5, null]}\n");
}

TEST_F(FlowFilesTest, FlowLanguageFilesComeBackInTheWritersForm) {
    // The result is the writer's layout and not the source: the leading blank lines go, a blank
    // line appears before the first statement, and the comment "# eins" is dropped without
    // counting as a loss.
    const std::string source = "\n\nflow demo 1.0\n  schemaVersion 1\nset a = 1 # eins\n";
    const auto text = get_flow_dsl(home_.env(), file("demo.velm", source));
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, small_flow);

    for (const DemoFlow& demo : demo_flows()) {
        SCOPED_TRACE(demo.file_name);
        const auto demo_text = get_flow_dsl(home_.env(), file(demo.file_name, demo.bytes));
        ASSERT_TRUE(demo_text) << demo_text.error();
        // The command must add nothing to what the serializer writes for the same flow.
        // Dereferencing load_flow relies on the assertion above, which has shown that the demo
        // loads.
        EXPECT_EQ(*demo_text, serialize_dsl(*load_flow(demo.bytes)));
    }
}

// Every loss of something the flow language carries is refused, naming it.
TEST_F(FlowFilesTest, FlowsThatLoseSomethingAreRefusedWithTheLoss) {
    struct Case {
        const char* name;
        std::string json;
        std::string loss; // the start of what is lost
    };
    // A loss is located from the outside in: "element 1 (i) > then 0 (s)" is the first step in the
    // then branch of element 1. Steps without an id are named by a generated one, such as let-1
    // for the let at index 1. "5 $" does have a written form, but reads back as a Template instead
    // of a String, so the difference shows only by comparing the flow with its own text read
    // again.
    const std::vector<Case> cases = {
        {"let", json_flow_with(R"({"kind": "let", "bindings": {"b": 1}})"),
         "element 1 (let-1): no flow-language form"},
        {"validate step", json_flow_with(R"({"kind": "validate", "sourceKey": "s", "resultKey": "r",
                             "errorsKey": "e", "rules": []})"),
         "element 1 (validate-1): no flow-language form"},
        {"let inside a group", json_flow_with(R"({"kind": "group", "id": "g", "elements": [
             {"kind": "set", "key": "b", "value": 1}, {"kind": "let", "bindings": {}}]})"),
         "element 1 (g) > child 1 (let-1001): no flow-language form"},
        {"step without a statement in an if branch", json_flow_with(R"({"kind": "if", "id": "i",
             "condition": {"op": "==", "left": {"key": "a"}, "right": {"value": 1}},
             "then": [{"kind": "array-sort", "id": "s", "sourceKey": "l", "targetKey": "m"}]})"),
         "element 1 (i) > then 0 (s): no flow-language form"},
        {"String that comes back as a Template",
         json_flow_with(R"({"kind": "set", "key": "p", "value": "5 $"})"),
         "element 1 (set-1): value String(\"5 $\") written, Template(\"5 $\") read back"},
        {"condition with a literal on the left",
         json_flow_with(R"({"kind": "set", "key": "b", "value": 1,
             "applicable_when": {"op": "==", "left": {"value": 1}, "right": {"key": "a"}}})"),
         ""},
    };
    const std::string frame =
        "Parse error: the flow cannot be written as flow language without loss: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = get_flow_dsl(home_.env(), file("lossy.velm", c.json));
        ASSERT_FALSE(text) << *text;
        // Compares just the beginning of the message, as long as the frame and the expected loss
        // together. With an empty loss, as in the last case, only the frame is checked and the
        // details stay open.
        EXPECT_EQ(text.error().substr(0, frame.size() + c.loss.size()), frame + c.loss);
    }
}

TEST_F(FlowFilesTest, GetFlowDslReportsEveryLoadFailureAsParseError) {
    // The empty file gets past reading and fails as a flow, so it carries the "Parse error"
    // prefix. The missing file at the end never reaches the parser and keeps its plain read error.
    EXPECT_EQ(get_flow_dsl(home_.env(), file("empty.velm", "")).error(),
              "Parse error: element 0: invalid value for 'input': Format nicht erkennbar: "
              "erwartet 'flow ...' (DSL) oder '{' (JSON)");
    // The same broken text gives "DSL parse error" from parse_flow_file_text; get_flow_dsl reports
    // it under the common "Parse error" prefix with the element's position.
    EXPECT_TRUE(get_flow_dsl(home_.env(), file("bad.velm", "flow demo 1.0\nset\n"))
                    .error()
                    .starts_with("Parse error: element "));
    EXPECT_EQ(get_flow_dsl(home_.env(), home_.path() / "missing.velm").error(),
              "Cannot read file: No such file or directory (os error 2)");
}

// ------------------------------------------------------------- dispatching

TEST_F(FlowFilesTest, CommandsReachTheirBodiesThroughTheDispatcher) {
    testing::QuietSink sink;
    App app(home_.env(), sink, std::nullopt);
    // Arguments go in as JSON text and the answer comes back as JSON text, so this test also
    // covers the conversion on both sides.
    const auto call = [&](std::string_view name, std::string_view args) {
        const auto answer = testing::call_command(app, name, args);
        return answer ? "ok " + *answer : "error " + answer.error();
    };
    // The paths are pasted into the JSON arguments without escaping, so they must contain no quote
    // or backslash.
    const std::string missing = (home_.path() / "missing.velm").string();
    const std::string target = (home_.path() / "saved.velm").string();
    EXPECT_EQ(call("get_flow_dsl", R"({"path":")" + missing + R"("})"),
              "error Cannot read file: No such file or directory (os error 2)");
    EXPECT_EQ(call("save_flow", R"({"sourcePath":")" + missing + R"(","targetPath":null})"),
              "error Cannot read file: No such file or directory (os error 2)");
    // The header lacks its version, so the text is refused with a message that names the line. The
    // later successful save uses the same target.
    EXPECT_EQ(call("save_flow_model",
                   R"({"dslText":"flow x","targetPath":")" + target + R"(","format":null})"),
              "error Save failed: element 0: invalid value for 'flow': Zeile 1: 'flow <id> "
              "<version>' — Version fehlt");

    const auto path = file("demo.velm", small_flow);
    // The answer is a JSON string: quotes surround it and each line feed appears as a backslash
    // and an n.
    EXPECT_EQ(call("get_flow_dsl", R"({"path":")" + path.string() + R"("})"),
              "ok \"flow demo 1.0\\n  schemaVersion 1\\n\\nset a = 1\\n\"");
    // Leaves out "format", which the call above passed as null. A successful save answers with the
    // target path, again as a JSON string.
    EXPECT_EQ(
        call("save_flow_model",
             R"({"dslText":"flow x 1\n  schemaVersion 1\n","targetPath":")" + target + R"("})"),
        "ok \"" + target + "\"");
    // Without a format the text is stored in the clear, byte for byte, and not as an envelope.
    EXPECT_EQ(read_file(target), "flow x 1\n  schemaVersion 1\n");
}

} // namespace
} // namespace velk::app
