// The connect statement: one effect call per statement, its field lines and
// their value forms, defaults and failures.

#include "flow_test_support.hpp"
#include "velk/parser/dsl_parser.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velk {
namespace {

using test::error_index;
using test::error_text;
using test::flow_with;

// ------------------------------------------------------------ readings

struct ReadCase {
    // Becomes the test's name through the generator at the end of the table, so it must be unique
    // there and hold only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // Must end with a line break, because the test appends another statement directly behind it.
    std::string statement; // the connect statement with its field lines
    // The table fills this by position, and the slot of the "->" target differs between effects:
    // it is second in FileRead but third in DbQuery and Embed.
    EffectCall expected;
    // Built from "connect.", the effect's name, a dot and the target, so "connect db_exec" with
    // "-> n" gives "connect.db_exec.n".
    std::string id;
};

// Test names in listings instead of the bytes of the case.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

// Holds no state; it ties the case type to the test body and to the table below.
class ConnectReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ConnectReading, GivesTheEffectCall) {
    const ReadCase& c = GetParam();
    // A following element shows that exactly the field lines were consumed.
    const auto flow = parse_dsl(flow_with(c.statement + "set after = 1\n"));
    // Has to stop the test on failure, since the lines below dereference the result.
    ASSERT_TRUE(flow) << c.name << ": " << error_text(flow);
    // Two elements mean the reader stopped at the right line: a field line left over would have to
    // stand as a statement of its own, and one line too many would swallow the "set".
    ASSERT_EQ(flow->elements.size(), 2u);
    const Element& element = flow->elements[0];
    EXPECT_EQ(element.id, c.id);
    // The statement has no title of its own, so the element is expected to carry the name of its
    // effect.
    EXPECT_EQ(element.title, effect_name(c.expected));
    // get_if gives null when the element is of another kind, which the assertion below turns into
    // a test failure before the pointer is used.
    const auto* connect = std::get_if<kind::Connect>(&element.kind);
    ASSERT_NE(connect, nullptr);
    EXPECT_TRUE(connect->effect == c.expected) << c.name;
    EXPECT_EQ(flow->elements[1].id, "builtin.set.after");
}

// The value forms differ by field. A reference loses one leading "$", so "$path" and "path" both
// give "path" and "$$text" gives "$text". "model", "db" and "sql" lose their quotes, but
// "encoding" and "mode" keep them. Of a repeated field the first one counts: "source path" wins
// over "source other". Left out, "method" becomes "GET", "mode" becomes "query", and other
// optional fields stay nullopt. A field name without a value gives an empty string instead, and a
// bare "->" an empty target, which leaves the id ending in a dot.
INSTANTIATE_TEST_SUITE_P(
    Effects, ConnectReading,
    ::testing::Values(
        ReadCase{"file_read", "connect file_read\n  source $path\n  -> content\n",
                 effect::FileRead{"path", "content", std::nullopt}, "connect.file_read.content"},
        ReadCase{"file_read_encoding_and_repeated_field",
                 "connect file_read\n  source path\n  encoding \"latin1\"\n  source other\n"
                 "  ->content\n",
                 effect::FileRead{"path", "content", "\"latin1\""}, "connect.file_read.content"},
        ReadCase{"file_write", "connect file_write\n  content $$text\n  -> written\n",
                 effect::FileWrite{"$text", "written", std::nullopt}, "connect.file_write.written"},
        ReadCase{"llm_call",
                 "connect llm_call\n  prompt $q\n  model \"llama3\"\n  base_url "
                 "\"http://localhost:11434\"\n  -> answer\n",
                 effect::LlmCall{"q", "answer", "llama3", "http://localhost:11434"},
                 "connect.llm_call.answer"},
        ReadCase{"whisper", "connect whisper\n  audio $rec\n  language de\n  -> text\n",
                 effect::Whisper{"rec", "text", "de", std::nullopt}, "connect.whisper.text"},
        ReadCase{"http_call_default_method", "connect http_call\n  url $u\n  -> body\n",
                 effect::HttpCall{"u", "body", "GET", std::nullopt, std::nullopt},
                 "connect.http_call.body"},
        ReadCase{"http_call_all_fields",
                 "connect http_call\n  url $u\n  method \"post\"\n  body $payload\n"
                 "  content_type \"application/json\"\n  -> reply\n",
                 effect::HttpCall{"u", "reply", "post", "payload", "application/json"},
                 "connect.http_call.reply"},
        ReadCase{"db_query_one",
                 "connect db_query_one\n  db \"data.db\"\n  sql \"SELECT 1\"\n"
                 "  -> row\n",
                 effect::DbQueryOne{"data.db", "SELECT 1", "row", std::nullopt},
                 "connect.db_query_one.row"},
        ReadCase{"db_query",
                 "connect db_query\n  db data.db\n  sql \"SELECT * FROM t WHERE a = ?\"\n"
                 "  params $args\n  -> rows\n",
                 effect::DbQuery{"data.db", "SELECT * FROM t WHERE a = ?", "rows", "args"},
                 "connect.db_query.rows"},
        ReadCase{"db_exec", "connect db_exec\n  sql \"DELETE FROM t\"\n  db \"d.db\"\n  -> n\n",
                 effect::DbExec{"d.db", "DELETE FROM t", "n", std::nullopt}, "connect.db_exec.n"},
        ReadCase{"vector_query",
                 "connect vector_query\n  index \"idx.usearch\"\n  vector $v\n  k +5\n  -> hits\n",
                 effect::VectorQuery{"idx.usearch", "v", "hits", 5}, "connect.vector_query.hits"},
        ReadCase{"embed_default_mode", "connect embed\n  text $t\n  -> vec\n",
                 effect::Embed{"t", "query", "vec"}, "connect.embed.vec"},
        ReadCase{"embed_mode_as_written",
                 "connect embed\n  text $t\n  mode \"passage\"\n  -> vec\n",
                 effect::Embed{"t", "\"passage\"", "vec"}, "connect.embed.vec"},
        ReadCase{"field_line_without_value", "connect file_read\n  source $p\n  encoding\n  -> c\n",
                 effect::FileRead{"p", "c", ""}, "connect.file_read.c"},
        ReadCase{"empty_target", "connect file_read\n  source p\n  ->\n",
                 effect::FileRead{"p", "", std::nullopt}, "connect.file_read."}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// "label" and "fault" are modifiers of the element and not fields of file_read, so they must be
// taken off before the field lines are read. Otherwise they would meet the check for unknown
// fields.
TEST(ConnectStatement, ModifierLinesStandBeforeTheFieldLines) {
    const auto flow = parse_dsl(flow_with("connect file_read\n"
                                          "  label \"Datei lesen\"\n"
                                          "  fault retry 2\n"
                                          "  source $p\n"
                                          "  -> c\n"));
    ASSERT_TRUE(flow) << error_text(flow);
    // One element shows that neither the modifier lines nor the field lines were read as
    // statements.
    ASSERT_EQ(flow->elements.size(), 1u);
    EXPECT_EQ(flow->elements[0].label, "Datei lesen");
    // Checks only that the fault is a retry; the count of 2 is not compared.
    EXPECT_TRUE(std::holds_alternative<fault::Retry>(flow->elements[0].fault));
}

// Field lines sit two blanks deep. "encoding" is a field that file_read knows, so it is the four
// blanks alone that get this line refused.
TEST(ConnectStatement, DeeperLineEndsTheFieldLines) {
    const auto flow =
        parse_dsl(flow_with("connect file_read\n  source $p\n  -> c\n    encoding utf8\n"));
    ASSERT_FALSE(flow);
    EXPECT_EQ(flow.error().message(), "element 1: invalid value for 'indentation': unerwartete "
                                      "Einrückung auf Zeile 6");
}

// ------------------------------------------------------------- failures

struct FailureCase {
    // Also used as the test's name, under the same limits as in ReadCase: unique, and only
    // letters, digits and underscores.
    const char* name;
    // Holds the connect statement alone; the test puts the leading "set" in front of it.
    std::string body;
    // Compared in full, so any change to the wording of a message, including its German part, has
    // to be repeated here.
    std::string display;
};

// Test names in listings instead of the bytes of the case.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class ConnectFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ConnectFailure, IsRefusedWithItsText) {
    const FailureCase& c = GetParam();
    // A leading element puts the connect statement at item 3, line 4.
    const auto result = parse_dsl(flow_with("set a = 1\n" + c.body));
    // Must hold before error() is read below, because a result with a value has no error to give.
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().message(), c.display);
    // Checks the index taken from the error itself, apart from the number that is printed in the
    // message.
    EXPECT_EQ(error_index(result.error()), 3u);
}

// Common start of the "invalid value" messages. Missing fields are reported in another form that
// names the effect, "element 3 (file_read): ...", and do not use it. It is defined above the
// table, so it is initialized before anything further down in this file.
const std::string iv3 = "element 3: invalid value for ";

// Several cases pin the order of the checks. An unknown effect is reported before its unknown
// field "bogus", a bad "k" before the missing "->", and a missing required "source" before the
// unknown "timeout". With all required fields present, "timeout" itself is reported with its line:
// "connect" is on 4, "db" on 5, "timeout" on 6. Effect names are case-sensitive, and shell_call
// gets a message of its own. For "k", 18446744073709551616 is 2^64, one more than an unsigned
// 64-bit integer can hold.
INSTANTIATE_TEST_SUITE_P(
    Statements, ConnectFailure,
    ::testing::Values(
        FailureCase{"effect_in_other_letter_case", "connect File_Read\n  source $p\n  -> c\n",
                    iv3 + "'connect': Connector 'File_Read' nicht unterstützt "
                          "(file_read/file_write/llm_call/whisper/http_call/shell_call/"
                          "db_query_one/db_query/db_exec/vector_query/embed in v0.1)"},
        FailureCase{"unknown_effect_before_its_fields", "connect ftp\n  bogus\n",
                    iv3 + "'connect': Connector 'ftp' nicht unterstützt "
                          "(file_read/file_write/llm_call/whisper/http_call/shell_call/"
                          "db_query_one/db_query/db_exec/vector_query/embed in v0.1)"},
        FailureCase{"shell_call", "connect shell_call\n  cmd $c\n  -> out\n",
                    iv3 + "'connect': Zeile 4: `shell_call` ist derzeit abgeschaltet — das "
                          "auszuführende Programm kommt aus einem Context-Key und kann damit aus "
                          "Laufzeitdaten stammen. Ohne Freigabe-Dialog (Consent-Gate) könnte ein "
                          "fremder Flow ein beliebiges Programm starten. Der Flow wird "
                          "abgelehnt."},
        FailureCase{"no_field_lines", "connect file_read\n",
                    "element 3 (file_read): missing field 'source'"},
        FailureCase{"llm_target_before_model", "connect llm_call\n  prompt $q\n  model \"m\"\n",
                    "element 3 (llm_call): missing field '->'"},
        FailureCase{"llm_without_model", "connect llm_call\n  prompt $q\n  -> a\n",
                    "element 3 (llm_call): missing field 'model'"},
        FailureCase{"db_without_sql", "connect db_exec\n  db \"d\"\n  -> n\n",
                    "element 3 (db_exec): missing field 'sql'"},
        FailureCase{"vector_k_not_a_count",
                    "connect vector_query\n  index \"i\"\n  vector $v\n  k 5x\n",
                    iv3 + "'k': k erwartet eine Ganzzahl, got '5x'"},
        FailureCase{"vector_k_negative",
                    "connect vector_query\n  index \"i\"\n  vector $v\n"
                    "  k -1\n  -> hits\n",
                    iv3 + "'k': k erwartet eine Ganzzahl, got '-1'"},
        FailureCase{"vector_k_too_large",
                    "connect vector_query\n  index \"i\"\n  vector $v\n"
                    "  k 18446744073709551616\n  -> hits\n",
                    iv3 + "'k': k erwartet eine Ganzzahl, got '18446744073709551616'"},
        FailureCase{"unknown_field",
                    "connect db_query\n  db \"d\"\n  timeout 5\n  sql \"s\"\n"
                    "  -> rows\n",
                    iv3 + "'timeout': Zeile 6: unbekanntes Feld 'timeout' im connect db_query — "
                          "erwartet: db, sql, params, ->"},
        FailureCase{"unknown_field_after_missing_required", "connect file_read\n  timeout 5\n",
                    "element 3 (file_read): missing field 'source'"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace velk
