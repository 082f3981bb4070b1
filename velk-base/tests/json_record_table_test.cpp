// Record tables: each field name read into the member its row names, in
// both record forms, with the reader's refusals and the rows' own errors.

#include "velk/base/json/json_record_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace velk::json {
namespace {

struct Entry {
    // The defaults matter for note: a record that leaves the field out never runs its row, so the
    // member keeps std::nullopt.
    std::string first;
    std::string second;
    std::uint64_t count = 0;
    std::optional<std::string> note;
};

// The bound is inclusive and the second argument is the text after "expected" in the refusal: 9 is
// read, 10 gives "invalid value: integer `10`, expected a digit".
JsonResult<std::uint64_t> read_small(JsonReader& in) {
    return in.read_u64(9, "a digit");
}

// The order of the rows is the order of the elements in the array form, so moving a row changes
// which element it reads. A row without a presence is required, and note, being last and
// Defaulted, may be left off the end of an array.
constexpr auto entry_table = record_table<Entry>(
    "struct Entry",
    {
        {{"first"}, [](JsonReader& r, Entry& e) { return store(e.first, r.read_string()); }},
        {{"second"}, [](JsonReader& r, Entry& e) { return store(e.second, r.read_string()); }},
        {{"count"}, [](JsonReader& r, Entry& e) { return store(e.count, read_small(r)); }},
        {{"note", FieldPresence::Defaulted},
         [](JsonReader& r, Entry& e) { return store(e.note, r.read_optional_string()); }},
    });

// finish comes after the table's read so that anything behind the record is refused. Either error
// is moved out unchanged, which keeps its position.
JsonResult<Entry> read_entry(std::string_view text) {
    JsonReader in(text);
    Entry entry;
    if (auto read = entry_table.read(in, entry); !read)
        return std::unexpected(std::move(read.error()));
    if (auto end = in.finish(); !end)
        return std::unexpected(std::move(end.error()));
    return entry;
}

TEST(RecordTable, TheShapeListsTheRowsInOrder) {
    // The shape is what read_record works from, so its indexes must match the rows.
    const JsonRecordShape shape = entry_table.shape();
    EXPECT_EQ(shape.name, "struct Entry");
    ASSERT_EQ(shape.fields.size(), 4U);
    EXPECT_EQ(shape.fields[0].name, "first");
    EXPECT_EQ(shape.fields[1].name, "second");
    EXPECT_EQ(shape.fields[2].name, "count");
    EXPECT_EQ(shape.fields[3].name, "note");
    EXPECT_EQ(shape.fields[3].presence, FieldPresence::Defaulted);
}

// Distinct values for every field: a row reading into another row's member shows.
TEST(RecordTable, EachFieldLandsInItsRowsMember) {
    // The same entry is given as an object in row order, as an object in reverse and as an array,
    // so both lookup by name and lookup by place are tried.
    for (const char* text : {
             R"({"first": "F", "second": "S", "count": 3, "note": "N"})",
             R"({"note": "N", "count": 3, "second": "S", "first": "F"})",
             R"(["F", "S", 3, "N"])",
         }) {
        const auto entry = read_entry(text);
        ASSERT_TRUE(entry) << text << ": " << entry.error().text();
        EXPECT_EQ(entry->first, "F") << text;
        EXPECT_EQ(entry->second, "S") << text;
        EXPECT_EQ(entry->count, 3U) << text;
        EXPECT_EQ(entry->note, "N") << text;
    }
    const auto short_form = read_entry(R"(["F", "S", 3])");
    ASSERT_TRUE(short_form);
    EXPECT_EQ(short_form->note, std::nullopt);
}

TEST(RecordTable, RefusesWithTheReadersAndTheRowsMessages) {
    // A missing field is placed at the closing brace and a repeated one at the end of its second
    // name: the second "first" takes columns 16 to 22. Two elements are too few because count is
    // required, although the message names all 4.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"first": "F", "count": 3})", "missing field `second` at line 1 column 26"},
        {R"({"first": "F", "first": "G"})", "duplicate field `first` at line 1 column 22"},
        {R"(["F", "S"])",
         "invalid length 2, expected struct Entry with 4 elements at line 1 column 10"},
        {R"("F")", "invalid type: string \"F\", expected struct Entry at line 1 column 3"},
        {R"(["F", "S", 10])", "invalid value: integer `10`, expected a digit at line 1 column 13"},
        {R"({"first": "F", "second": 2, "count": 3})",
         "invalid type: integer `2`, expected a string at line 1 column 26"},
    };
    for (const auto& c : cases) {
        const auto entry = read_entry(c.text);
        ASSERT_FALSE(entry) << c.text;
        EXPECT_EQ(entry.error().text(), c.error) << c.text;
    }
}

} // namespace
} // namespace velk::json
