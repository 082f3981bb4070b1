/*
 * Pins down how JSON values and objects behave when built and changed in code, without going
 * through the parser. The object tests follow member order, replacement and the marks for repeated
 * names through building, copying and editing. The value tests cover number conversions and
 * equality, then use a tree a million levels deep to exercise copying, comparing, assigning and
 * destroying. Equality is looser than the state held: it ignores repeat marks and the sign of
 * zero, so those need checks of their own.
 */
#include "json_test_support.hpp"
#include "velk/base/json/json_value.hpp"
#include "velk/base/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velk::json {
namespace {

// Lists names in iteration order, so comparing the result checks the order as well as the set of
// names.
std::vector<std::string> names_of(const JsonObject& object) {
    std::vector<std::string> names;
    for (const JsonMember& member : object) {
        names.push_back(member.name);
    }
    return names;
}

// The order is that of unsigned bytes: the empty name, then "B" (0x42), "a" (0x61), "b" (0x62) and
// the name starting with 0xC3. Signed bytes would put that last one ahead of the letters. "b" is
// given as 1 and then 5, and 5 stays.
TEST(JsonObjectTest, OrdersMembersByNameBytesAndKeepsTheLastOfARepeat) {
    std::vector<JsonMember> list;
    list.push_back({"b", JsonValue::integer(1)});
    list.push_back({"\xC3\xA9", JsonValue::integer(2)});
    list.push_back({"a", JsonValue::integer(3)});
    list.push_back({"B", JsonValue::integer(4)});
    list.push_back({"b", JsonValue::integer(5)});
    list.push_back({"", JsonValue::integer(6)});
    const JsonObject object = JsonObject::from_members(std::move(list));

    EXPECT_EQ(names_of(object), (std::vector<std::string>{"", "B", "a", "b", "\xC3\xA9"}));
    EXPECT_EQ(object.find("b")->as_u64(), 5u);
    EXPECT_EQ(object.find("c"), nullptr);
}

// "b" comes three times and "c" twice, with other names between them, so a repeat has to be
// noticed even when its members are not neighbours in the input.
TEST(JsonObjectTest, MarksTheNamesItWasGivenMoreThanOnce) {
    std::vector<JsonMember> list;
    list.push_back({"b", JsonValue::integer(1)});
    list.push_back({"a", JsonValue::integer(2)});
    list.push_back({"b", JsonValue::integer(3)});
    list.push_back({"c", JsonValue::integer(4)});
    list.push_back({"b", JsonValue::integer(5)});
    list.push_back({"c", JsonValue::integer(6)});
    JsonObject object = JsonObject::from_members(std::move(list));
    EXPECT_EQ(names_of(object), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(object.repeats("a"));
    EXPECT_TRUE(object.repeats("b"));
    EXPECT_TRUE(object.repeats("c"));
    // A name the object does not hold answers false, just as one given once does.
    EXPECT_FALSE(object.repeats("d"));

    // Copies keep the marks, in a nested value too; equality ignores them.
    const JsonObject copy = object;
    EXPECT_TRUE(copy.repeats("b"));
    const JsonValue nested = JsonValue::array({JsonValue::object(object)});
    const JsonValue nested_copy = nested;
    EXPECT_TRUE(nested_copy.as_array()->front().as_object()->repeats("c"));
    // Assignment to an existing object is tried apart from copy construction above, since each
    // must carry the marks over.
    JsonObject assigned;
    assigned = copy;
    EXPECT_TRUE(assigned.repeats("c"));
    EXPECT_EQ(JsonValue::object(object),
              JsonValue::object(JsonObject::from_members({{"a", JsonValue::integer(2)},
                                                          {"b", JsonValue::integer(5)},
                                                          {"c", JsonValue::integer(6)}})));

    // A member set or removed in code is no longer marked.
    object.insert_or_assign("b", JsonValue::integer(7));
    EXPECT_FALSE(object.repeats("b"));
    EXPECT_TRUE(object.erase("c"));
    EXPECT_FALSE(object.repeats("c"));
    // The copy was taken before the edits and keeps its own marks, so setting "b" in the original
    // must not reach it.
    EXPECT_TRUE(copy.repeats("b"));
}

TEST(JsonObjectTest, KeepsItsOrderWhenChanged) {
    JsonObject object;
    object.insert_or_assign("m", JsonValue::integer(1));
    object.insert_or_assign("c", JsonValue::integer(2));
    object.insert_or_assign("x", JsonValue::integer(3));
    // Setting a name already present replaces its value in place, even with one of another kind,
    // and adds no second member.
    object.insert_or_assign("c", JsonValue::string("again"));
    EXPECT_EQ(names_of(object), (std::vector<std::string>{"c", "m", "x"}));
    EXPECT_EQ(*object.find("c")->as_string(), "again");

    EXPECT_TRUE(object.erase("m"));
    // erase() tells whether it removed something, so the second call for the same name is false.
    EXPECT_FALSE(object.erase("m"));
    EXPECT_EQ(names_of(object), (std::vector<std::string>{"c", "x"}));
}

TEST(JsonValueTest, GivesNumbersAsEachReaderWantsThem) {
    // One above this limit is 2^63, which fits uint64 but not int64, so that row expects as_i64()
    // to be empty. As a power of two it is still exact as a double.
    constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
    const struct {
        JsonValue value;
        JsonKind kind;
        std::optional<std::uint64_t> u64;
        std::optional<std::int64_t> i64;
        std::optional<double> f64;
    } cases[] = {
        {JsonValue::integer(5), JsonKind::Unsigned, 5u, 5, 5.0},
        {JsonValue::integer(0), JsonKind::Unsigned, 0u, 0, 0.0},
        {JsonValue::integer(-5), JsonKind::Signed, std::nullopt, -5, -5.0},
        {JsonValue::unsigned_integer(static_cast<std::uint64_t>(i64_max) + 1), JsonKind::Unsigned,
         9223372036854775808u, std::nullopt, 9223372036854775808.0},
        {JsonValue::number(2.0), JsonKind::Float, std::nullopt, std::nullopt, 2.0},
        {JsonValue::string("5"), JsonKind::String, std::nullopt, std::nullopt, std::nullopt},
        {JsonValue::boolean(true), JsonKind::Bool, std::nullopt, std::nullopt, std::nullopt},
    };
    // The kind follows the value and not the maker: integer(5) is Unsigned and only integer(-5) is
    // Signed. A float gives no integer even when whole, as with 2.0, and the string "5" is not
    // converted.
    for (const auto& c : cases) {
        SCOPED_TRACE(write_json(c.value));
        EXPECT_EQ(c.value.kind(), c.kind);
        EXPECT_EQ(c.value.as_u64(), c.u64);
        EXPECT_EQ(c.value.as_i64(), c.i64);
        EXPECT_EQ(c.value.as_f64(), c.f64);
    }
}

TEST(JsonValueTest, ComparesByKindAndContent) {
    EXPECT_NE(JsonValue::integer(1), JsonValue::number(1.0));
    EXPECT_NE(JsonValue::null(), JsonValue::boolean(false));
    EXPECT_NE(JsonValue::array({JsonValue::integer(1)}), JsonValue::array({}));
    // Zeros of either sign are equal here, so a test that cares about the sign has to compare text
    // or bits.
    EXPECT_EQ(JsonValue::number(0.0), JsonValue::number(-0.0));

    JsonObject a;
    a.insert_or_assign("k", JsonValue::array({JsonValue::string("x")}));
    JsonObject b = a;
    EXPECT_EQ(JsonValue::object(a), JsonValue::object(b));
    b.insert_or_assign("k", JsonValue::array({JsonValue::string("y")}));
    EXPECT_NE(JsonValue::object(a), JsonValue::object(b));
}

// Built in code, values may nest far beyond what the reader accepts; copying,
// comparing and destroying them must not exhaust the stack.
TEST(JsonValueTest, HandlesValuesNestedMillionsOfLevelsDeep) {
    // An even depth makes the outermost layer an object, because nested_value() wraps in one on
    // odd steps. The find("k") calls on the top value below rely on that.
    constexpr std::size_t depth = 1'000'000;
    JsonValue value = testing::nested_value(depth, JsonValue::string("leaf"));
    JsonValue copy = value;
    EXPECT_EQ(copy, value);

    // Change the innermost leaf of the copy: the two now differ.
    JsonValue* node = &copy;
    // Walks down with a pointer instead of recursion. Each layer holds exactly one value, so
    // front() or find("k") leads to the leaf.
    while (!node->is(JsonKind::String)) {
        node =
            node->is(JsonKind::Array) ? &node->as_array()->front() : node->as_object()->find("k");
    }
    *node = JsonValue::string("other");
    EXPECT_NE(copy, value);

    // Assigning a part of a value to the value itself keeps the part.
    JsonValue inner = *value.as_object()->find("k");
    // The source lies inside the tree being replaced, so it has to be taken out before the old
    // contents are destroyed. `inner` is a separate copy made beforehand to compare with.
    value = std::move(*value.as_object()->find("k"));
    EXPECT_EQ(value, inner);
}

} // namespace
} // namespace velk::json
