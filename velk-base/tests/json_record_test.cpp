/*
 * Checks how JsonReader reads records against a JsonRecordShape, in object form and in array form,
 * from text and from a JsonValue. The shape lists the field names, and read_record calls the
 * test's function with the index of the field whose value comes next; that function must read the
 * value from the reader it is given. Most tables pass through outcome, which reads one Record,
 * requires the end of the text and returns either describe's line or the error. Other tests build
 * their own shapes to reach aliases, the nesting limit and more than 64 fields.
 */
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velk::json {
namespace {

// A record shaped like a trace record: a count, a text, a free JSON value, an
// optional text and a text that the array form may leave out.
struct Record {
    std::uint64_t seq = 0;
    std::string element_id;
    JsonValue context_state;
    std::optional<std::string> note;
    std::optional<std::string> file;
};

// The index of an entry is the number that read_one switches on, and it is also the place of the
// element in the array form, so the two must change together. Optional and Defaulted fields may
// both be missing from an object. In an array an Optional one must still be there, as null if need
// be, and only a Defaulted one may be left off the end.
constexpr JsonField record_fields[] = {
    {"seq"},
    {"element_id"},
    {"context_state"},
    {"note", FieldPresence::Optional},
    {"file", FieldPresence::Defaulted},
};
constexpr JsonRecordShape record_shape{"struct Record", record_fields};

JsonResult<Record> read_one(JsonReader& reader) {
    Record record;
    // The function is called for known fields only; the reader skips other members by itself and
    // checks for repeated and missing fields.
    auto read = reader.read_record(record_shape,
                                   [&](std::size_t field, JsonReader& in) -> JsonResult<void> {
                                       // Each case must read exactly one value, since the reader
                                       // goes on from wherever the case leaves it. What store
                                       // returns becomes the result of the call, so a failed read
                                       // ends the record with that error.
                                       switch (field) {
                                       case 0:
                                           return store(record.seq, in.read_u64());
                                       case 1:
                                           return store(record.element_id, in.read_string());
                                       case 2:
                                           return store(record.context_state, in.read_value());
                                       case 3:
                                           return store(record.note, in.read_optional_string());
                                       // The last field, index 4, takes the default branch, which
                                       // also gives every path through the lambda a return value.
                                       default:
                                           return store(record.file, in.read_optional_string());
                                       }
                                   });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return record;
}

// An absent optional is shown as "-", so a missing member and an explicit null look the same in
// the expected lines.
std::string describe(const Record& r) {
    return "seq=" + std::to_string(r.seq) + " id=" + r.element_id +
           " state=" + write_json(r.context_state) + " note=" + r.note.value_or("-") +
           " file=" + r.file.value_or("-");
}

// The record read from `text` (which must end after it), or the error text.
std::string outcome(std::string_view text) {
    JsonReader reader(text);
    auto record = read_one(reader);
    if (!record) {
        return "error: " + record.error().text();
    }
    // Checked only once the record itself has been read, so an error in the record comes before
    // one about the text behind it.
    if (auto end = reader.finish(); !end) {
        return "error: " + end.error().text();
    }
    return describe(*record);
}

struct TextCase {
    std::string text;
    std::string expected;
};

void expect_outcomes(const std::vector<TextCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome(c.text), c.expected);
    }
}

TEST(JsonRecordTest, ReadsFieldsInAnyOrderAndSkipsOtherMembers) {
    // Unknown members such as zzz and x leave no trace, even when their values are nested. The
    // free value is written with its names sorted, so {"b":1,"a":[]} comes back as {"a":[],"b":1}.
    // An empty text is a value like any other, and null for an optional text counts as absent.
    expect_outcomes({
        {R"({"zzz":[1,{"q":2}],"element_id":"a","context_state":{"b":1,"a":[]},"seq":7,"x":null})",
         R"(seq=7 id=a state={"a":[],"b":1} note=- file=-)"},
        {R"({"seq":0,"element_id":"","context_state":null,"note":"n","file":"f.json"})",
         "seq=0 id= state=null note=n file=f.json"},
        {R"({"seq":1,"element_id":"b","context_state":1,"note":null,"file":null})",
         "seq=1 id=b state=1 note=- file=-"},
    });
}

TEST(JsonRecordTest, SkipsOtherMembersWhateverTheirDepthOrRepeats) {
    // 500 levels are far past the 127 that a value may have when it is read. The member x is
    // unknown and therefore skipped, and skipping it neither meets that limit nor minds that x
    // appears twice.
    const std::string deep = std::string(500, '[') + std::string(500, ']');
    expect_outcomes({
        {R"({"seq":1,"element_id":"a","context_state":{},"x":)" + deep + "}",
         "seq=1 id=a state={} note=- file=-"},
        {R"({"x":1,"x":2,"seq":1,"element_id":"a","context_state":{}})",
         "seq=1 id=a state={} note=- file=-"},
    });
}

TEST(JsonRecordTest, RefusesAFieldGivenTwiceAtItsSecondName) {
    expect_outcomes({
        {"{\n\"seq\": 1,\n\"seq\": 2\n}", "error: duplicate field `seq` at line 3 column 5"},
        {"{\"note\":null,\"note\":\"a\"}", "error: duplicate field `note` at line 1 column 19"},
    });

    // The third member of a JsonField is another name for the same field, so elements and steps
    // share one index. Giving one of each, or steps twice, is a duplicate.
    static constexpr JsonField document_fields[] = {{"id"},
                                                    {"elements", FieldPresence::Required, "steps"}};
    constexpr JsonRecordShape document{"struct Document", document_fields};
    for (const std::string text :
         {R"({"id":"f","elements":[],"steps":[]})", R"({"steps":[],"id":"f","steps":[]})"}) {
        SCOPED_TRACE(text);
        JsonReader reader(text);
        auto read = reader.read_record(document,
                                       [](std::size_t, JsonReader& in) { return in.skip_value(); });
        ASSERT_FALSE(read.has_value());
        // The message uses the field's first name even when the text only ever said steps.
        // Comparing message and not text() leaves out the position, which differs between the two
        // inputs.
        EXPECT_EQ(read.error().message, "duplicate field `elements`");
    }
}

// A value read from text remembers the names its objects repeated, so a
// record read from the value refuses what a record read from the text
// refuses, at any depth, and skips repeated members it does not know.
TEST(JsonRecordTest, ReadsFromAValueWhatItReadsFromTheText) {
    const struct {
        std::string text;
        std::string expected; // from the value; from the text with a position
    } cases[] = {
        {R"({"seq":1,"seq":2,"element_id":"a","context_state":0})", "error: duplicate field `seq`"},
        {R"({"note":null,"seq":1,"element_id":"a","context_state":0,"note":"n"})",
         "error: duplicate field `note`"},
        {R"({"x":1,"seq":1,"x":[2],"element_id":"a","context_state":0})",
         "seq=1 id=a state=0 note=- file=-"},
        // A free value keeps the last of a repeat, whether from text or value.
        {R"({"seq":1,"element_id":"a","context_state":{"k":1,"k":2}})",
         R"(seq=1 id=a state={"k":2} note=- file=-)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = parse_json(c.text);
        ASSERT_TRUE(value.has_value()) << value.error().text();
        JsonReader from_value(*value);
        auto record = read_one(from_value);
        EXPECT_EQ(record ? describe(*record) : "error: " + record.error().text(), c.expected);
        // Reading from the text appends a position to an error, so the expected text can only be
        // the beginning of it. For records that are read, both lines are the same.
        EXPECT_TRUE(outcome(c.text).starts_with(c.expected)) << outcome(c.text);

        // The value read back from a value holds the marks again.
        JsonReader again(*value);
        // read_value on a reader over a value builds a new JsonValue, and the repeated names must
        // be carried into it. Without them the record read from reread would accept
        // {"seq":1,"seq":2}.
        const auto reread = again.read_value();
        ASSERT_TRUE(reread.has_value());
        JsonReader from_reread(*reread);
        record = read_one(from_reread);
        EXPECT_EQ(record ? describe(*record) : "error: " + record.error().text(), c.expected);
    }
}

// The limit counts every array and object around a value, whether the value
// is read whole, through read_array or as a record: 127 levels read, the
// 128th is refused at its opening bracket.
TEST(JsonRecordTest, NestingStopsAt127LevelsInEveryWayOfReading) {
    // The single field is Defaulted so that a level may do without a child. The array is static
    // because a constexpr shape that refers to it needs an address fixed at compile time.
    static constexpr JsonField child_fields[] = {{"child", FieldPresence::Defaulted}};
    constexpr JsonRecordShape child_shape{"struct Nested", child_fields};

    const auto whole = [](JsonReader& in) -> JsonResult<void> {
        if (auto value = in.read_value(); !value) {
            return std::unexpected(value.error());
        }
        return {};
    };
    // Each level read as a record, the innermost as a whole value.
    const std::function<JsonResult<void>(JsonReader&)> read_records = [&](JsonReader& in) {
        // A peek that fails compares unequal to any kind as well, so control passes to the whole
        // read, whose result is returned.
        if (in.peek() != JsonKind::Object) {
            return whole(in);
        }
        return in.read_record(child_shape,
                              [&](std::size_t, JsonReader& child) { return read_records(child); });
    };
    // Each level read through read_array.
    const std::function<JsonResult<void>(JsonReader&)> read_arrays = [&](JsonReader& in) {
        if (in.peek() != JsonKind::Array) {
            return in.skip_value();
        }
        // read_arrays passes itself on as the element reader. Such a recursion needs a
        // std::function with a name and a capture by reference, since a lambda cannot name itself
        // while its type is still being deduced.
        return in.read_array("a list", read_arrays);
    };
    // Puts depth objects around inner: objects(2, "0") is {"child":{"child":0}}. The number at the
    // centre adds no level.
    const auto objects = [](std::size_t depth, std::string_view inner) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) {
            text += R"({"child":)";
        }
        return text + std::string(inner) + std::string(depth, '}');
    };
    const auto arrays = [](std::size_t depth) {
        return std::string(depth, '[') + "0" + std::string(depth, ']');
    };

    // Each text has exactly 127 levels. The last one mixes two ways of reading, 100 records around
    // 27 arrays, to show that both add to a single count.
    const struct {
        std::string what;
        std::string text;
        std::function<JsonResult<void>(JsonReader&)> read;
    } cases[] = {
        {"arrays read whole", arrays(127), whole},
        {"objects read whole", objects(127, "0"), whole},
        {"arrays through read_array", arrays(127), read_arrays},
        {"records", objects(127, "0"), read_records},
        {"records around a value read whole", objects(100, arrays(27)), read_records},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The second round wraps the same text in one more array and reads that array with
        // read_array, so the case's own reader starts at level 2 and its innermost level becomes
        // the 128th.
        for (const bool one_more : {false, true}) {
            const std::string text = one_more ? "[" + c.text + "]" : c.text;
            JsonReader reader(text);
            JsonResult<void> read = one_more ? reader.read_array("a list", c.read) : c.read(reader);
            // finish replaces the result only after a good read, so the first error is the one
            // that is compared.
            if (read) {
                read = reader.finish();
            }
            if (!one_more) {
                EXPECT_TRUE(read.has_value()) << read.error().text();
                continue;
            }
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().message, "recursion limit exceeded");
            // The 128th opening bracket or brace, counted from the start.
            std::size_t column = 0;
            // The loop's ++column still runs after the 128th opening is counted, which turns the
            // index into a column from 1. For arrays that gives 128. For the wrapped records each
            // {"child": takes 9 bytes, so the 128th opening is at index 1 + 126 * 9 = 1135 and the
            // column is 1136. Counting plain characters works because no string in these texts
            // holds a bracket or brace.
            for (std::size_t opened = 0; opened < 128; ++column) {
                if (text[column] == '[' || text[column] == '{') {
                    ++opened;
                }
            }
            EXPECT_EQ(read.error().column, column);
        }
    }
}

TEST(JsonRecordTest, NamesTheFirstMissingFieldAtTheClosingBrace) {
    // What is missing is only known at the closing brace, so the error stands there. If several
    // fields are missing, the first in the order of the shape is named: the second text lacks both
    // element_id and context_state and reports element_id.
    expect_outcomes({
        {"{\n  \"context_state\": {}\n}", "error: missing field `seq` at line 3 column 1"},
        {R"({"seq":1,"file":"f"})", "error: missing field `element_id` at line 1 column 20"},
        {R"({"seq":1,"element_id":"a"})",
         "error: missing field `context_state` at line 1 column 26"},
    });
}

TEST(JsonRecordTest, ReadsTheArrayFormInFieldOrder) {
    // Four elements are enough because file is Defaulted, but three are not, since note has to be
    // there at least as null. A sixth element is refused at its own first byte, column 20, without
    // reading on to count the rest.
    expect_outcomes({
        {R"([7,"a",{"k":true},"n","f"])", R"(seq=7 id=a state={"k":true} note=n file=f)"},
        {R"([7,"a",{},null])", "seq=7 id=a state={} note=- file=-"},
        {R"([7,"a",{}])",
         "error: invalid length 3, expected struct Record with 5 elements at line 1 column 10"},
        {"[]",
         "error: invalid length 0, expected struct Record with 5 elements at line 1 column 2"},
        {R"([7,"a",{},null,"f",1])", "error: trailing characters at line 1 column 20"},
    });
}

TEST(JsonRecordTest, NamesWhatCameInsteadOfARecord) {
    // A scalar is read to its end before it is refused, so the column is its last byte, and the
    // message shows the value as read and not as written: 1.50 becomes `1.5`. Strings are quoted
    // and escaped again, so a quote inside one stays visible.
    expect_outcomes({
        {"null", "error: invalid type: null, expected struct Record at line 1 column 4"},
        {"true", "error: invalid type: boolean `true`, expected struct Record at line 1 column 4"},
        {"12", "error: invalid type: integer `12`, expected struct Record at line 1 column 2"},
        {"-5", "error: invalid type: integer `-5`, expected struct Record at line 1 column 2"},
        {"1.50", "error: invalid type: floating point `1.5`, expected struct Record at line 1 "
                 "column 4"},
        {R"("a\"b")",
         R"(error: invalid type: string "a\"b", expected struct Record at line 1 column 6)"},
    });
}

TEST(JsonRecordTest, RefusesFieldsOfTheWrongType) {
    // Completes the record after a bad seq, so that nothing but seq can be the reason for the
    // refusal.
    const std::string tail = R"(,"element_id":"a","context_state":{}})";
    // "Invalid value" means the right kind of number out of range, "invalid type" another kind
    // altogether: -1 is the first, 1.0 and 1e2 are the second even though they are whole. An array
    // is refused at its opening bracket, column 23, and not at its end as a scalar is.
    expect_outcomes({
        {R"({"seq":-1)" + tail,
         "error: invalid value: integer `-1`, expected u64 at line 1 column 9"},
        {R"({"seq":1.0)" + tail,
         "error: invalid type: floating point `1.0`, expected u64 at line 1 column 10"},
        {R"({"seq":1e2)" + tail,
         "error: invalid type: floating point `100.0`, expected u64 at line 1 column 10"},
        {R"({"seq":"7")" + tail,
         R"(error: invalid type: string "7", expected u64 at line 1 column 10)"},
        {R"({"seq":18446744073709551615)" + tail,
         "seq=18446744073709551615 id=a state={} note=- file=-"},
        {R"({"seq":1,"element_id":[],"context_state":{}})",
         "error: invalid type: sequence, expected a string at line 1 column 23"},
        {R"({"seq":1,"element_id":"a","context_state":{},"note":5})",
         "error: invalid type: integer `5`, expected a string at line 1 column 53"},
    });
}

TEST(JsonRecordTest, CountsTheDepthOfTheValuesItReads) {
    // The record is the first level, so its value may hold 126 more.
    const auto record_with_state = [](std::size_t depth) {
        return R"({"seq":1,"element_id":"a","context_state":)" + std::string(depth, '[') +
               std::string(depth, ']') + "}";
    };
    // The full line would repeat 126 brackets, so only its start is compared. An error would begin
    // with "error:" and could not match.
    EXPECT_EQ(outcome(record_with_state(126)).substr(0, 12), "seq=1 id=a s");
    // The text before the state is 42 bytes long and the record is level 1, so the 127th bracket
    // is level 128 and stands at column 42 + 127 = 169.
    EXPECT_EQ(outcome(record_with_state(127)),
              "error: recursion limit exceeded at line 1 column 169");
}

TEST(JsonRecordTest, ReportsTheFirstProblemInDocumentOrder) {
    // Reading stops at the first problem, so what follows it is never reported. The second seq
    // wins over the unclosed array behind it, but a broken value in the skipped member x wins over
    // a later duplicate. A missing field is found at the closing brace, before the stray x after
    // the record.
    expect_outcomes({
        {R"({"seq":1,"seq":2,"x":[})", "error: duplicate field `seq` at line 1 column 14"},
        {R"({"seq":1,"x":[},"seq":2})", "error: expected value at line 1 column 15"},
        {R"({"seq":1} x)", "error: missing field `element_id` at line 1 column 9"},
        {R"({"seq":1,"element_id":"a","context_state":{}} x)",
         "error: trailing characters at line 1 column 47"},
        {R"({"seq":1,"element_id":"a","context_state":{"a":1,)",
         "error: EOF while parsing a value at line 1 column 49"},
    });
}

TEST(JsonRecordTest, ReadsArraysOfRecords) {
    // One element is in array form and the other in object form: read_one chooses anew for each,
    // so a list may mix them.
    JsonReader reader(R"([[1,"a",{},null], {"seq":2,"element_id":"b","context_state":[]}])");
    std::vector<std::string> seen;
    // The element function runs once per element, in order, and must read that element from the
    // reader it gets. An error it returns ends the whole list.
    auto read = reader.read_array("a sequence", [&](JsonReader& in) -> JsonResult<void> {
        auto record = read_one(in);
        if (!record) {
            return std::unexpected(record.error());
        }
        seen.push_back(describe(*record));
        return {};
    });
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_TRUE(reader.finish().has_value());
    EXPECT_EQ(seen, (std::vector<std::string>{"seq=1 id=a state={} note=- file=-",
                                              "seq=2 id=b state=[] note=- file=-"}));

    JsonReader not_a_list(R"({"a":1})");
    auto refused =
        not_a_list.read_array("a sequence", [](JsonReader& in) { return in.skip_value(); });
    ASSERT_FALSE(refused.has_value());
    // The refusal comes at the opening brace, so the element function is not called and the object
    // is not read.
    EXPECT_EQ(refused.error().text(), "invalid type: map, expected a sequence at line 1 column 1");
}

TEST(JsonRecordTest, ReadsValuesHeldInMemoryWithoutPositions) {
    // Parses the text first and then reads the record from the resulting value, so errors carry
    // neither line nor column.
    const auto read_from = [](const std::string& text) {
        const JsonValue value = *parse_json(text);
        JsonReader reader(value);
        auto record = read_one(reader);
        return record ? describe(*record) : "error: " + record.error().text();
    };
    EXPECT_EQ(read_from(R"({"context_state":{"b":1,"a":2},"element_id":"x","seq":3})"),
              R"(seq=3 id=x state={"a":2,"b":1} note=- file=-)");
    EXPECT_EQ(read_from(R"({"seq":3})"), "error: missing field `element_id`");
    // A value's length is known from the start, so the refusal can give it in full, 7, where the
    // text form stops at the first element too many. A short array has the same message in both.
    EXPECT_EQ(read_from(R"([3,"x",{},null,"f",true,false])"),
              "error: invalid length 7, expected fewer elements in array");
    EXPECT_EQ(read_from(R"([3])"),
              "error: invalid length 1, expected struct Record with 5 elements");
}

TEST(JsonRecordTest, ChecksTheRangeOfIntegers) {
    // is_unsigned picks the call: read_u64 with an upper bound only, or read_i64 with both bounds.
    // All bounds are inclusive: 4294967295 is 2^32 - 1 and is read, while one more is refused. The
    // name passed along with them, u32 or i32, is what the message says was expected.
    const struct {
        std::string text;
        bool is_unsigned;
        std::string expected;
    } cases[] = {
        {"4294967295", true, "4294967295"},
        {"4294967296", true,
         "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {"-1", true, "invalid value: integer `-1`, expected u32 at line 1 column 2"},
        {"-2147483648", false, "-2147483648"},
        {"2147483647", false, "2147483647"},
        {"2147483648", false,
         "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
        {"-2147483649", false,
         "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
        {"1.5", false, "invalid type: floating point `1.5`, expected i32 at line 1 column 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JsonReader reader(c.text);
        std::string got;
        if (c.is_unsigned) {
            auto value = reader.read_u64(4294967295u, "u32");
            got = value ? std::to_string(*value) : value.error().text();
        } else {
            auto value = reader.read_i64(-2147483648LL, 2147483647LL, "i32");
            got = value ? std::to_string(*value) : value.error().text();
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(JsonRecordTest, PlacesTheCallersOwnRefusalsAfterTheLastValueRead) {
    JsonReader reader("[\"ok\",\n \"bogus\"]");
    std::string last;
    auto read = reader.read_array("a sequence", [&](JsonReader& in) -> JsonResult<void> {
        auto word = in.read_string();
        if (!word) {
            return std::unexpected(word.error());
        }
        if (*word != "ok") {
            return std::unexpected(in.error_here("unknown variant `" + *word + "`"));
        }
        return {};
    });
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().text(), "unknown variant `bogus` at line 2 column 8");
}

// Fields past the 64th are kept apart from the first ones: each is still
// seen once, refused when given twice and missed when required.
TEST(JsonRecordTest, RecordsWithManyFields) {
    // All names are made before any field is built from them, so the vector no longer grows and
    // moves its strings while the fields are in use.
    std::vector<std::string> names;
    for (int i = 0; i < 70; ++i) {
        names.push_back("f" + std::to_string(i));
    }
    std::vector<JsonField> fields;
    for (const std::string& name : names) {
        fields.push_back({name, FieldPresence::Required});
    }
    // The name and the fields are only put together here, at run time, so a shape need not be a
    // constant.
    const JsonRecordShape shape{"struct Wide", fields};
    // Writes the fields in the order given, each with its own index as the value: object_with({2,
    // 0}) is {"f2": 2, "f0": 0}. A text longer than the opening brace already has a member, so the
    // next one needs a comma.
    const auto object_with = [&](std::vector<int> given) {
        std::string text = "{";
        for (const int i : given) {
            text += (text.size() > 1 ? ", \"f" : "\"f") + std::to_string(i) +
                    "\": " + std::to_string(i);
        }
        return text + "}";
    };
    std::vector<int> all(70);
    for (int i = 0; i < 70; ++i) {
        // Counts down from 69 to 0, so every field arrives away from its place in the shape except
        // by name, and the later fields come first.
        all[static_cast<std::size_t>(i)] = 69 - i;
    }
    std::vector<int> repeated = all;
    // 66 and 67 are indexes past the first 64, which is where a repeat or a gap has to be noticed
    // separately.
    repeated.push_back(66);
    std::vector<int> without_67 = all;
    std::erase(without_67, 67);

    const struct {
        std::string text;
        std::string outcome;
    } cases[] = {
        {object_with(all), "70 fields"},
        {object_with(repeated), "duplicate field `f66`"},
        {object_with(without_67), "missing field `f67`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        JsonReader reader(c.text);
        std::size_t read_fields = 0;
        auto read = reader.read_record(shape, [&](std::size_t field, JsonReader& in) {
            ++read_fields;
            auto value = in.read_u64();
            // Since the value is the field's index, a field handed over under the wrong index
            // shows up at once. f66, for instance, must arrive with field equal to 66.
            if (value && *value != field) {
                return JsonResult<void>(std::unexpected(in.error_here("wrong field")));
            }
            return value ? JsonResult<void>() : JsonResult<void>(std::unexpected(value.error()));
        });
        // The count must reach 70, which shows that the function ran once for each field. Errors
        // are compared by message, without their position in the long text.
        const std::string outcome =
            read ? std::to_string(read_fields) + " fields" : read.error().message;
        EXPECT_EQ(outcome, c.outcome);
    }
}

} // namespace
} // namespace velk::json
