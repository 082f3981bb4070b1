// StepInput and RefInput, the records the page sends: both forms, and every
// refusal of the reading rules with its text.

#include "velk/app/page_inputs.hpp"
#include "velk/base/json/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk::app {
namespace {

// Read from a parsed value, as the dispatcher reads its arguments.
template <class Read>
auto read_from_value(std::string_view text, Read read)
    -> decltype(read(std::declval<json::JsonReader&>())) {
    // The parsed value and the reader both end with this call, so the result of the reading
    // function has to own its strings.
    auto value = json::parse_json(text);
    // Text that is no JSON comes back as the parser's error in the same expected type, so a slip
    // in a case's JSON shows as a failed comparison.
    if (!value)
        return std::unexpected(value.error());
    json::JsonReader reader(*value);
    return read(reader);
}

// The object form goes by name: the fields come in reverse order here and the unknown "extra" is
// skipped. The array form has no names and goes by place: position, key, value.
TEST(PageInputsTest, StepInputInBothForms) {
    const StepInput expected{7, "answer.key", "Ja, gern"};
    EXPECT_EQ(
        read_from_value(R"({"value":"Ja, gern","extra":[{}],"key":"answer.key","position":7})",
                        read_step_input),
        expected);
    EXPECT_EQ(read_from_value(R"([7,"answer.key","Ja, gern"])", read_step_input), expected);
    // 18446744073709551615 is 2^64 - 1, the largest u64. Reading it through a signed integer or a
    // double would not keep it. Empty strings count as present values.
    EXPECT_EQ(read_from_value(R"([18446744073709551615,"",""])", read_step_input),
              (StepInput{18446744073709551615u, "", ""}));
}

TEST(PageInputsTest, RefInputInBothForms) {
    EXPECT_EQ(read_from_value(R"({"label":"Doc","uri":"file:///a","x":1})", read_ref_input),
              (RefInput{"file:///a", "Doc"}));
    // In the object form a label that is left out and one that is null both give nullopt. The
    // array form needs its second place filled, if with null: ["u"] is refused in
    // RefInputRefusals.
    EXPECT_EQ(read_from_value(R"({"uri":"u"})", read_ref_input), (RefInput{"u", std::nullopt}));
    EXPECT_EQ(read_from_value(R"({"uri":"u","label":null})", read_ref_input),
              (RefInput{"u", std::nullopt}));
    EXPECT_EQ(read_from_value(R"(["u",null])", read_ref_input), (RefInput{"u", std::nullopt}));
    EXPECT_EQ(read_from_value(R"(["u","L"])", read_ref_input), (RefInput{"u", "L"}));
}

struct Refusal {
    std::string_view text;
    std::string_view message;
};

TEST(PageInputsTest, StepInputRefusals) {
    // With several fields missing, the first in the order position, key, value is named:
    // {"value":"v"} lacks two and reports `position`. A short array is told the struct and its
    // length, a long one just that it has too many elements.
    const std::vector<Refusal> cases = {
        {R"({})", "missing field `position`"},
        {R"({"value":"v"})", "missing field `position`"},
        {R"({"position":1,"value":"v"})", "missing field `key`"},
        {R"({"position":1,"key":"k"})", "missing field `value`"},
        {R"({"position":1,"key":"k","key":"j","value":"v"})", "duplicate field `key`"},
        {R"({"position":-1,"key":"k","value":"v"})", "invalid value: integer `-1`, expected u64"},
        {R"({"position":1.5,"key":"k","value":"v"})",
         "invalid type: floating point `1.5`, expected u64"},
        {R"({"position":"1","key":"k","value":"v"})", "invalid type: string \"1\", expected u64"},
        {R"({"position":1,"key":5,"value":"v"})", "invalid type: integer `5`, expected a string"},
        {R"({"position":1,"key":"k","value":null})", "invalid type: null, expected a string"},
        {R"("x")", "invalid type: string \"x\", expected struct StepInput"},
        {R"(null)", "invalid type: null, expected struct StepInput"},
        {R"([1,"k"])", "invalid length 2, expected struct StepInput with 3 elements"},
        {R"([])", "invalid length 0, expected struct StepInput with 3 elements"},
        {R"([1,"k","v","w"])", "invalid length 4, expected fewer elements in array"},
    };
    for (const Refusal& c : cases) {
        auto read = read_from_value(c.text, read_step_input);
        // The error may be read just when there is one, so an accepted text must end the test
        // here.
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().text(), c.message) << c.text;
    }
}

TEST(PageInputsTest, RefInputRefusals) {
    // A null is refused for `uri` but passes for `label`, so the one label case here uses a
    // number.
    const std::vector<Refusal> cases = {
        {R"({"label":"L"})", "missing field `uri`"},
        {R"({"uri":"u","uri":"v"})", "duplicate field `uri`"},
        {R"({"uri":null})", "invalid type: null, expected a string"},
        {R"({"uri":"u","label":3})", "invalid type: integer `3`, expected a string"},
        {R"(["u"])", "invalid length 1, expected struct RefInput with 2 elements"},
        {R"(["u","L","x"])", "invalid length 3, expected fewer elements in array"},
        {R"(true)", "invalid type: boolean `true`, expected struct RefInput"},
    };
    for (const Refusal& c : cases) {
        auto read = read_from_value(c.text, read_ref_input);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().text(), c.message) << c.text;
    }
}

} // namespace
} // namespace velk::app
