// The json_get step: one value taken out of a JSON text in the context.

#include "value_builders.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/core/steps/json_get_step.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velk {
namespace {

using namespace velk::test;

VelkValue B(bool v) {
    return VelkValue::boolean(v);
}

// The diagnostic text of the value written at "out" when the JSON `text` sits
// at "raw" and the step follows `path`, or "error: " and the error text.
std::string pick(std::string text, const std::string& path) {
    // The text is stored as a String under "raw", so the step has to parse it itself.
    VelkValue context = set_path(new_dict_value(), "raw", s(std::move(text)));
    StepResult result = run(new_json_get_step("raw", path, "out"), std::move(context));
    if (!result)
        return "error: " + result.error().message();
    const VelkValue* written = get_path(*result, "out");
    return written == nullptr ? "nothing written" : diagnostic_text(*written);
}

// The message quotes the full path as given, not the piece at which the search stopped. It is
// compared letter for letter, so the German wording is part of what these tests fix.
std::string not_found(std::string_view path) {
    return fmt::format("error: execution failed: json_get: Pfad '{}' nicht gefunden", path);
}

// The invalid-JSON failure, with the reader's own description of the fault.
std::string invalid_json(std::string_view text) {
    // Asking the reader for its reason keeps its wording out of the tests: they check that the
    // step passes the reason on, and they survive a change of the reader's messages.
    auto parsed = json::parse_json(text);
    // The helper is meant for broken texts only. If the reader accepts one, the test fails here
    // and names that text.
    EXPECT_FALSE(parsed.has_value()) << text;
    // The error may be read only when parsing failed, so a stand-by text covers the other case and
    // the helper can still return.
    const std::string reason = parsed ? std::string("(read fine)") : parsed.error().text();
    return fmt::format("error: execution failed: json_get: 'raw' ist kein gültiges JSON: {}",
                       reason);
}

struct PickCase {
    const char* name;
    std::string text;
    std::string path;
    VelkValue expected;
};

// Runs the cases that must write a value; compares variant and value exactly.
void expect_written(const std::vector<PickCase>& cases) {
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pick(c.text, c.path), diagnostic_text(c.expected));
    }
}

// There are two elements, so 0 and 1 are the only valid indices.
const std::string kItems = R"({"items": [{"name": "a"}, {"name": "b"}]})";

// ----------------------------------------------------------------- element

TEST(JsonGetElement, CarriesItsStatementAsDslForm) {
    // The three arguments are variables so that they can be overwritten once the element exists.
    // Had the step kept views of them instead of copies, the checks below would meet "changed".
    std::string source = "resp.body";
    std::string path = "items.0";
    std::string target = "first";
    const Element element = new_json_get_step(source, path, target);
    source.assign("changed");
    path.assign("changed");
    target.assign("changed");

    EXPECT_EQ(element.id, "builtin.json_get.first");
    EXPECT_EQ(element.title, "json_get");
    // The form is dereferenced in the next statement, so an empty optional has to end the test
    // here.
    ASSERT_TRUE(element.dsl_form.has_value());
    // std::get_if gives null when the variant holds another form, which the assertion after it
    // catches before the fields are read.
    const auto* form = std::get_if<step_form::JsonGet>(&*element.dsl_form);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->source, "resp.body");
    EXPECT_EQ(form->path, "items.0");
    EXPECT_EQ(form->target, "first");

    // Running the element after its arguments were overwritten shows that the work itself also
    // uses the copies and not just the form. The source "resp.body" is a path into the context,
    // while "items.0" is a path inside the JSON.
    VelkValue context = set_path(new_dict_value(), "resp.body", s(R"({"items": [4]})"));
    StepResult result = run(element, context);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(*get_path(*result, "first"), i(4));
}

// ------------------------------------------------------------------- paths

TEST(JsonGetPaths, IndexPiecesAreOptionalPlusAndDigitsBelowTheLength) {
    expect_written({
        {"index", kItems, "items.1.name", s("b")},
        {"leading plus", kItems, "items.+1.name", s("b")},
        {"leading zeros", kItems, "items.01.name", s("b")},
        {"first element", kItems, "items.0.name", s("a")},
    });
    // A piece applied to an array must be digits with at most one plus before them, and must lie
    // below the length. 18446744073709551615 still fits in 64 bits and is merely too large. The
    // next number is 2^64 and would wrap to 0, wrongly finding "a", so overflow has to count as a
    // miss. "items." fails because it ends in an empty piece, and "Items" because names are
    // case-sensitive.
    const std::vector<std::string> misses = {
        "items.-1.name",
        "items.2.name",
        "items..name",
        "items.+.name",
        "items.++1.name",
        "items. 1.name",
        "items.1 .name",
        "items.0x1.name",
        "items.18446744073709551615.name",
        "items.18446744073709551616.name",
        "items.99999999999999999999999999.name",
        "items.",
        "items.1.name.x",
        "Items.1.name",
    };
    for (const std::string& path : misses) {
        SCOPED_TRACE(path);
        EXPECT_EQ(pick(kItems, path), not_found(path));
    }
}

// A path that goes on below a scalar is a miss, just like an unknown member. "a.1.5" is not an
// index 1.5: it selects element 1, the number 2, and then looks for "5" in it.
TEST(JsonGetPaths, ScalarsHaveNoMembersAndDotsAlwaysSeparate) {
    EXPECT_EQ(pick(R"({"a": 5})", "a.b"), not_found("a.b"));
    EXPECT_EQ(pick(R"({"a": "text"})", "a.0"), not_found("a.0"));
    EXPECT_EQ(pick(R"({"a": null})", "a.b"), not_found("a.b"));
    EXPECT_EQ(pick(R"({"a": [1, 2]})", "a.1.5"), not_found("a.1.5"));
    // A member name holding a dot cannot be reached.
    EXPECT_EQ(pick(R"({"x.y": 1})", "x.y"), not_found("x.y"));
    // Both readings of "x.y" exist in this text. The result must be 2, from "y" inside "x", and
    // not 1 from the member with the dot.
    expect_written({{"dots go one level down", R"({"x.y": 1, "x": {"y": 2}})", "x.y", i(2)}});
}

// Splitting at dots makes the empty path one empty piece and "." two of them. An empty path
// therefore does not mean the whole document: it looks for a member named "", which the texts in
// the loop below do not have.
TEST(JsonGetPaths, EmptyPathSelectsOnlyTheEmptyMemberOfATopLevelObject) {
    expect_written({
        {"empty member", R"({"": 1})", "", i(1)},
        {"empty member twice down", R"({"": {"": true}})", ".", B(true)},
    });
    for (const std::string text : {R"({"a": 1})", "[1]", "5", R"("")", "null"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(pick(text, ""), not_found(""));
    }
}

// ------------------------------------------------------------------ leaves

TEST(JsonGetLeaves, ScalarsBecomeValuesOfTheirVariant) {
    // A number without fraction or exponent becomes an Int if it fits in 64 signed bits, and
    // otherwise a Double. So 9223372036854775807 stays exact, and one more turns into a Double
    // instead of overflowing. The spelling decides, not the value: 1.0 and 1e2 are Doubles
    // although they are whole, and -0 is the Int 0, without its sign.
    expect_written({
        {"largest Int", R"({"n": 9223372036854775807})", "n",
         i(std::numeric_limits<std::int64_t>::max())},
        {"one above is a Double", R"({"n": 9223372036854775808})", "n", d(9223372036854775808.0)},
        {"beyond 64 bits is a Double", R"({"n": 123456789012345678901234567890})", "n",
         d(123456789012345678901234567890.0)},
        {"smallest Int", R"({"n": -9223372036854775808})", "n",
         i(std::numeric_limits<std::int64_t>::min())},
        {"one below is a Double", R"({"n": -9223372036854775809})", "n", d(-9223372036854775809.0)},
        {"negative", R"({"n": -5})", "n", i(-5)},
        {"minus zero is the Int 0", R"({"n": -0})", "n", i(0)},
        {"fraction", R"({"n": 1.0})", "n", d(1.0)},
        {"exponent", R"({"n": 1e2})", "n", d(100.0)},
        {"true", R"({"b": true})", "b", B(true)},
        {"false", R"([false])", "0", B(false)},
        {"null", R"({"z": null})", "z", VelkValue::null()},
        {"string with escapes resolved", R"({"s": "a\"b\\c\u00e9\ud83d\ude00\n"})", "s",
         s("a\"b\\c\xC3\xA9\xF0\x9F\x98\x80\n")},
        {"empty string", R"({"s": ""})", "s", s("")},
    });
}

// Only scalars get a variant of their own. An array or object is written as a String of JSON, not
// as an Array or Dict, so it can in turn be the source of another json_get step.
TEST(JsonGetLeaves, ArraysAndObjectsBecomeCompactJsonText) {
    // Object members are sorted by bytes, at the inner levels too, while arrays keep their order.
    // "A" is 0x41, "_" 0x5F and "z" 0x7A, and the UTF-8 form of "é" starts with 0xC3, hence that
    // order. White space between the parts is dropped, but a line feed inside a string is kept as
    // an escape.
    expect_written({
        {"object members in byte order", R"({"o": {"b": 1, "a": [true, null]}})", "o",
         s(R"({"a":[true,null],"b":1})")},
        {"byte order, not letter order", R"({"o": {"é": 1, "z": 2, "A": 3, "_": 4}})", "o",
         s(R"({"A":3,"_":4,"z":2,"é":1})")},
        {"array keeps its order", R"({"a": [3, 1.5, "x", {}, []]})", "a",
         s(R"([3,1.5,"x",{},[]])")},
        {"nested white space dropped", "{\"o\": {\n  \"k\" : [ 1 ,\t2 ]\n}}", "o",
         s(R"({"k":[1,2]})")},
        {"escapes written back", R"({"o": {"q": "say \"hi\"\n"}})", "o",
         s(R"({"q":"say \"hi\"\n"})")},
        {"element of an array of arrays", R"([[1, [2]], 3])", "0", s("[1,[2]]")},
    });
}

// ----------------------------------------------------------------- parsing

TEST(JsonGetParsing, WhiteSpaceAroundTheDocumentIsAccepted) {
    expect_written({
        {"blank, tab, line feed, carriage return", " \t\r\n{\"a\": 1}\n\r\t ", "a", i(1)},
    });
}

TEST(JsonGetParsing, TextThatIsNotOneDocumentFailsWithTheReadersReason) {
    // Several of these begin with a complete object that has "a", such as {"a":1} x. A reader that
    // stopped after the first value would return 1, so the rest of the text has to be checked as
    // well. The list also holds an empty and a blank text, a byte order mark, a comment, NaN and a
    // trailing comma.
    const std::vector<std::string> texts = {
        R"({"a":1} {"b":2})",
        R"({"a":1} x)",
        "",
        "   ",
        R"({'a': 1})",
        R"({"a": 1,})",
        R"([1, 2)",
        R"({"a": NaN})",
        "\xEF\xBB\xBF{\"a\": 1}",
        R"({"a": 1} // note)",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(pick(text, "a"), invalid_json(text));
    }
}

TEST(JsonGetParsing, NestingIsLimitedTo127Levels) {
    // nested(2) gives [[7]]: the number sits inside as many arrays as there are levels.
    const auto nested = [](std::size_t levels) {
        return std::string(levels, '[') + "7" + std::string(levels, ']');
    };
    // The path has one piece for each level, so zeros(3) is "0.0.0". It starts with one piece,
    // which is why the loop counts from 1.
    const auto zeros = [](std::size_t levels) {
        std::string path = "0";
        for (std::size_t i = 1; i < levels; ++i)
            path += ".0";
        return path;
    };
    // At the limit of 127 levels the text is still read, and 127 pieces lead to the number itself.
    EXPECT_EQ(pick(nested(127), zeros(127)), diagnostic_text(i(7)));
    // One piece fewer stops at the innermost array, which comes back as the text [7].
    EXPECT_EQ(pick(nested(127), zeros(126)), diagnostic_text(s("[7]")));

    // One level more makes the whole text invalid. The path "0" would need only the outermost
    // array, so the failure comes from parsing and not from the search.
    const std::string too_deep = nested(128);
    EXPECT_EQ(pick(too_deep, "0"), invalid_json(too_deep));
    // Objects count as levels as well.
    std::string objects;
    // The same 128 levels are built from objects, which shows that the limit is not counted for
    // arrays alone.
    for (int i = 0; i < 128; ++i)
        objects += "{\"k\":";
    objects += "1" + std::string(128, '}');
    EXPECT_EQ(pick(objects, "k"), invalid_json(objects));
}

// ----------------------------------------------------------------- sources

TEST(JsonGetSources, MissingOrNonTextSourcesFail) {
    // One element serves the whole table, so the cases differ only in what the context holds at
    // "in.raw".
    const Element element = new_json_get_step("in.raw", "a", "out");
    struct Case {
        const char* name;
        VelkValue context;
        std::string error;
    };
    const std::string not_text = "execution failed: json_get: 'in.raw' ist kein JSON-String";
    // The table keeps two failures apart. If the path leads nowhere, the key is not found; this
    // includes a String standing at "in", whose JSON text is not searched. If there is a value but
    // it is not a String, the step refuses it without converting, even a Dict or a Template whose
    // content would make valid JSON.
    const std::vector<Case> cases = {
        {"absent: the whole dotted key", set_path(new_dict_value(), "in.other", s("{}")),
         "key not found: in.raw"},
        {"no Dict on the way", set_path(new_dict_value(), "in", s(R"({"raw": "{}"})")),
         "key not found: in.raw"},
        {"context not a Dict", s(R"({"a": 1})"), "key not found: in.raw"},
        {"a Dict, though writable as JSON",
         set_path(new_dict_value(), "in.raw", VelkValue::dict(Dict{{"a", i(1)}})), not_text},
        {"an Int", set_path(new_dict_value(), "in.raw", i(1)), not_text},
        {"Null", set_path(new_dict_value(), "in.raw", VelkValue::null()), not_text},
        {"an Array of texts",
         set_path(new_dict_value(), "in.raw", VelkValue::array(Array{s("{}")})), not_text},
        {"a Template", set_path(new_dict_value(), "in.raw", VelkValue::template_text("{}")),
         not_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepResult result = run(element, c.context);
        // The error is read next, so a run that succeeded has to end the test here.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), c.error);
    }
}

TEST(JsonGetResults, WrittenAtTheTargetPathKeepingTheRestAndTheSource) {
    const std::string text = R"({"user": {"id": 42}})";
    VelkValue context = set_path(new_dict_value(), "raw", s(text));
    context = set_path(std::move(context), "keep", i(1));
    // "out" holds a number before the run, while the target lies two levels below it. The write
    // must replace the number with nested Dicts.
    context = set_path(std::move(context), "out", i(0));
    // The context is passed without a move because it is looked at again at the end.
    StepResult result = run(new_json_get_step("raw", "user.id", "out.user.id"), context);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(*get_path(*result, "out.user.id"), i(42));
    EXPECT_EQ(*get_path(*result, "raw"), s(text));
    EXPECT_EQ(*get_path(*result, "keep"), i(1));
    // The caller's own copy of the context is untouched.
    EXPECT_EQ(*get_path(context, "out"), i(0));
}

// The element is built once and run three times. Each result must come from the text of its own
// call, so nothing parsed earlier may be kept in the step.
TEST(JsonGetResults, OneStepServesManyCalls) {
    const Element element = new_json_get_step("raw", "v", "out");
    for (std::int64_t n : {1, 2, 3}) {
        // Doubled braces stand for single ones in a format string: for n = 1 the text is {"v": 1}.
        VelkValue context = set_path(new_dict_value(), "raw", s(fmt::format("{{\"v\": {}}}", n)));
        StepResult result = run(element, std::move(context));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*get_path(*result, "out"), i(n));
    }
}

} // namespace
} // namespace velk
