// The text steps: string-join, string-split, string-format, string-transform.

#include "value_builders.hpp"
#include "velk/core/steps/string_steps.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace velk {
namespace {

using namespace velk::test;

VelkValue B(bool b) {
    return VelkValue::boolean(b);
}
// Gives expected pieces the shape a split writes, an Array of Strings, with order and empty pieces
// kept, so both sides can be compared as diagnostic text.
VelkValue Strings(const std::vector<std::string>& texts) {
    Array items;
    for (const std::string& text : texts)
        items.push_back(s(text));
    return VelkValue::array(std::move(items));
}

// The value the step wrote at `target`, or the rendered error.
std::string outcome(const Element& element, VelkValue context, std::string_view target = "out") {
    const StepResult result = run(element, std::move(context));
    // A failure becomes ordinary text, so a case that expects a value shows the error message in
    // its mismatch instead of reading a missing result.
    if (!result)
        return "error: " + result.error().message();
    // The pointer refers into the result, so it is used only while the result is alive. Null means
    // that nothing is at the target path.
    const VelkValue* written = get_path(*result, target);
    return written == nullptr ? "nothing written" : diagnostic_text(*written);
}

// ------------------------------------------------------------ constructors

TEST(StringStepElements, IdsAndTitlesComeFromTheTarget) {
    struct Case {
        Element element;
        const char* id;
        const char* title;
    };
    // Ids spell the kind with an underscore and titles with a hyphen. The id ends in the target
    // path, "a.b" with its dot kept, and not in the source "src".
    const Case cases[] = {
        {new_string_join_step("src", ", ", "a.b"), "builtin.string_join.a.b", "string-join"},
        {new_string_split_step("src", ",", true, "parts"), "builtin.string_split.parts",
         "string-split"},
        {new_string_format_step("{x}", {{"x", "src"}}, "msg"), "builtin.string_format.msg",
         "string-format"},
        {new_string_transform_step("src", {"trim"}, "clean"), "builtin.string_transform.clean",
         "string-transform"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.element.id, c.id);
        EXPECT_EQ(c.element.title, c.title);
        EXPECT_TRUE(c.element.reads.empty());
        EXPECT_TRUE(c.element.writes.empty());
        EXPECT_FALSE(c.element.dsl_form.has_value());
        EXPECT_FALSE(c.element.applicable_when.has_value());
        EXPECT_TRUE(std::holds_alternative<fault::Strict>(c.element.fault));
        EXPECT_TRUE(std::holds_alternative<kind::Step>(c.element.kind));
    }
}

// All three strings change after the step is built. An element holding references or views would
// read "other", cut at ";" or write to "elsewhere", and the outcome read at "out" would differ.
TEST(StringStepElements, ConstructorsKeepTheirOwnCopiesOfTheTexts) {
    std::string source = "s";
    std::string delimiter = ",";
    std::string target = "out";
    const Element split = new_string_split_step(source, delimiter, false, target);
    source = "other";
    delimiter = ";";
    target = "elsewhere";
    EXPECT_EQ(outcome(split, obj({{"s", s("a,b")}})), R"(Array([String("a"), String("b")]))");
}

// ---------------------------------------------------------- reading inputs

TEST(StringStepSources, MissingOrWrongSourceFailsWithoutWriting) {
    // Holds one value of each kind the cases need, including a list value beside the Array,
    // because join accepts only an Array and reports the list as a mismatch.
    const VelkValue context = obj({
        {"text", s("a")},
        {"items", arr({s("a")})},
        {"list", VelkValue::list(VelkValueList({s("a")}))},
        {"map", obj({{"k", s("v")}})},
        {"n", i(5)},
    });
    struct Case {
        Element element;
        const char* error;
    };
    // The source is read even when there is nothing to do with it: a transform without ops still
    // fails on an absent key. For a format, the first binding that cannot be read names the error,
    // so with both "gone" and "x.y" absent it is "gone", while with "text" present it is "x.y".
    const Case cases[] = {
        {new_string_join_step("a.missing", ",", "out"), "key not found: a.missing"},
        {new_string_join_step("list", ",", "out"), "type mismatch: expected Array, got other"},
        {new_string_join_step("text", ",", "out"), "type mismatch: expected Array, got other"},
        {new_string_split_step("a.missing", ",", false, "out"), "key not found: a.missing"},
        {new_string_split_step("n", ",", false, "out"),
         "type mismatch: expected String, got other"},
        {new_string_split_step("items", ",", false, "out"),
         "type mismatch: expected String, got other"},
        {new_string_transform_step("a.missing", {}, "out"), "key not found: a.missing"},
        {new_string_transform_step("map", {"trim"}, "out"),
         "type mismatch: expected String, got other"},
        {new_string_format_step("{a}{b}", {{"a", "text"}, {"b", "x.y"}}, "out"),
         "key not found: x.y"},
        {new_string_format_step("{a}{b}", {{"a", "gone"}, {"b", "x.y"}}, "out"),
         "key not found: gone"},
    };
    // Each run gets a copy of the shared context, so the order of the cases does not matter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element.id);
        const StepResult result = run(c.element, context);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), c.error);
    }
}

TEST(StringStepResults, WrittenAtTheTargetPathKeepingTheRest) {
    // The target lies inside an existing Dict; the write must add "text" beside "keep" and leave
    // the source "in" as it was.
    const Element upper = new_string_transform_step("in", {"uppercase"}, "out.text");
    const StepResult result = run(upper, obj({{"in", s("ab")}, {"out", obj({{"keep", i(1)}})}}));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(diagnostic_text(*result),
              R"(Dict({"in": String("ab"), "out": Dict({"keep": Int(1), "text": String("AB")})}))");
}

TEST(StringStepResults, NonDictContextBecomesDictHoldingOnlyTheTarget) {
    // A format without bindings reads nothing, so it runs on any context.
    const Element format = new_string_format_step("fixed", {}, "out");
    const StepResult result = run(format, s("not a dict"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(diagnostic_text(*result), R"(Dict({"out": String("fixed")}))");
}

// ------------------------------------------------------------- string-join

TEST(StringJoin, ItemsBecomePlainTextsBetweenSeparators) {
    struct Case {
        VelkValue items;
        const char* separator;
        const char* expected;
    };
    // Items join in their plain form: a String without quotes, Null as empty text, 1.0 as "1".
    // Nested containers have no plain form and appear as diagnostic text. Separators go between
    // neighbours, also around an empty item, so 1, "a", Null and true give "1, a, , true"; no
    // items give an empty text and one item gets no separator.
    const Case cases[] = {
        {arr({i(1), s("a"), VelkValue::null(), B(true)}), ", ", "1, a, , true"},
        {arr({}), ", ", ""},
        {arr({s("only")}), " | ", "only"},
        {arr({s("a"), s("b"), s("c")}), "", "abc"},
        {arr({d(1.0), d(2.5), i(-3), B(false)}), "/", "1/2.5/-3/false"},
        {arr({arr({i(1)}), obj({{"k", s("v")}})}), ";",
         R"(Array([Int(1)]);Dict({"k": String("v")}))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const Element join = new_string_join_step("items", c.separator, "out");
        // The expected text is wrapped as a String value and rendered, because outcome returns the
        // diagnostic form with its type and quotes.
        EXPECT_EQ(outcome(join, obj({{"items", c.items}})), diagnostic_text(s(c.expected)));
    }
}

// ------------------------------------------------------------ string-split

TEST(StringSplit, CutsAtEveryOccurrenceKeepingEmptyPieces) {
    struct Case {
        const char* text;
        const char* delimiter;
        bool trim;
        std::vector<std::string> pieces;
    };
    // A delimiter found n times gives n + 1 pieces: "a,,b," has three commas and four pieces, the
    // last one empty. An empty delimiter cuts at every character boundary, both ends included, so
    // "ab" gives "", "a", "b", "". Trimming is done on the pieces after the cut and drops none: "
    // a" is first cut into "", " ", "a", "" and the blank then becomes a second empty piece.
    const Case cases[] = {
        {"a,,b,", ",", false, {"a", "", "b", ""}},
        {",a", ",", false, {"", "a"}},
        {"", ",", false, {""}},
        {"abc", ";", false, {"abc"}},
        {"aXbxc", "x", false, {"aXb", "c"}}, // bytes compared exactly
        {"aaa", "aa", false, {"", "a"}},     // no overlaps, leftmost first
        {"1 -> 2 -> 3", " -> ", false, {"1", "2", "3"}},
        {"a→b→", "→", false, {"a", "b", ""}}, // multi-byte delimiter
        {"ab", "", false, {"", "a", "b", ""}},
        {"", "", false, {"", ""}},
        {"Gü", "", false, {"", "G", "ü", ""}}, // characters, not bytes
        {" a , b ", ",", true, {"a", "b"}},
        {"\u00a0x\u3000, ,", ",", true, {"x", "", ""}}, // Unicode white space; empties stay
        {" a , b ", ",", false, {" a ", " b "}},
        {" a", "", true, {"", "", "a", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at \"" << c.delimiter << '"');
        const Element split = new_string_split_step("s", c.delimiter, c.trim, "out");
        EXPECT_EQ(outcome(split, obj({{"s", s(c.text)}})), diagnostic_text(Strings(c.pieces)));
    }
}

// ----------------------------------------------------------- string-format

TEST(StringFormat, BindingsAreAppliedOneAfterAnother) {
    // Some values hold placeholders themselves, so that the order of the replacements can be seen
    // in the result.
    const VelkValue context = obj({
        {"name", s("Ann")},
        {"holds_b", s("{b}")},
        {"two", i(2)},
        {"self", s("{a}{a}")},
        {"nothing", VelkValue::null()},
        {"half", d(0.5)},
        {"user", obj({{"city", s("Köln")}})},
    });
    struct Case {
        const char* template_text;
        std::vector<FormatBinding> bindings;
        const char* expected;
    };
    // Bindings work one by one in the order listed, each on the text the previous one left. With a
    // before b, "{a}" becomes "{b}" and then "2"; with b before a, the "{b}" that a brings in
    // arrives too late and stays. A placeholder is the exact name in single braces: "{ a}" does
    // not match, an empty name fills "{}", and unbound ones stay. Doubled braces are no escape, so
    // "{{a}}" gives "{2}".
    const Case cases[] = {
        {"Hello {name}, {name}! {{x}} {y}", {{"name", "name"}}, "Hello Ann, Ann! {{x}} {y}"},
        // a's text holds b's placeholder, which b then fills
        {"{a}", {{"a", "holds_b"}, {"b", "two"}}, "2"},
        // b comes first (byte order of the names), so a's {b} stays
        {"{b}-{a}", {{"b", "two"}, {"a", "holds_b"}}, "2-{b}"},
        // a value holding its own placeholder is not filled again
        {"[{a}]", {{"a", "self"}}, "[{a}{a}]"},
        {"{} and {}", {{"", "two"}}, "2 and 2"},
        {"<{n}>", {{"n", "nothing"}}, "<>"},
        {"{h}{h}", {{"h", "half"}}, "0.50.5"},
        {"{city}", {{"city", "user.city"}}, "Köln"},
        {"no placeholders", {{"a", "two"}}, "no placeholders"},
        {"{{a}}", {{"a", "two"}}, "{2}"},
        {"{ a}", {{"a", "two"}}, "{ a}"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.template_text);
        const Element format = new_string_format_step(c.template_text, c.bindings, "out");
        EXPECT_EQ(outcome(format, context), diagnostic_text(s(c.expected)));
    }
}

// The binding v is listed first and brings in the long text, which a then searches. In each
// "{aa{a}" the opening "{aa" looks like the start of a placeholder but is not one, so the search
// must resume at the second brace: six characters become the four of "{aa!", 2000 times over.
TEST(StringFormat, PlaceholderTextInLongValuesIsReplacedInOnePass) {
    // Many adjacent near-matches and real matches; the result is exact.
    std::string value;
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        value += "{aa{a}";
        expected += "{aa!";
    }
    const Element format = new_string_format_step("{v}", {{"v", "v"}, {"a", "bang"}}, "out");
    EXPECT_EQ(outcome(format, obj({{"v", s(value)}, {"bang", s("!")}})),
              diagnostic_text(s(expected)));
}

// -------------------------------------------------------- string-transform

TEST(StringTransform, OpsApplyInOrder) {
    struct Case {
        const char* text;
        // An op is a word, followed for truncate and replace by a colon and its argument. In
        // replace the next colon parts the text sought from its replacement: "o:" deletes each o,
        // while "o" alone has no second part and changes nothing.
        std::vector<std::string> ops;
        const char* expected;
    };
    // Unknown or malformed ops leave the text as it is and raise no error. Truncate counts
    // characters, so 3 keeps "Grü" although that is four bytes, and it takes digits after at most
    // one plus sign; 18446744073709551616 is one more than 64 bits can hold and still leaves the
    // text whole. Slug turns a run of other characters into one hyphen and leaves none at the
    // ends. Order matters: trim, uppercase and truncate:3 make "MIX" before lowercase gives "mix",
    // while truncating first would keep two blanks.
    const Case cases[] = {
        {"  Hello, World!  ", {"trim", "slug"}, "hello-world"},
        {"  Hello, World!  ", {"slug"}, "hello-world"},
        {"\u00a0 x \u2003", {"trim"}, "x"},
        {"ABC Straße", {"lowercase"}, "abc straße"},
        {"ΟΔΟΣ", {"lowercase"}, "οδος"}, // final sigma at the word's end
        {"straße", {"uppercase"}, "STRASSE"},
        {"élan vital", {"capitalize"}, "Élan vital"},
        {"ßa", {"capitalize"}, "SSa"},
        {"", {"capitalize"}, ""},
        {"1st place", {"capitalize"}, "1st place"},
        {"Grüße aus Köln", {"slug"}, "grüße-aus-köln"},
        {"--a__b--", {"slug"}, "a-b"},
        {"Preis: 12½ €", {"slug"}, "preis-12½"}, // ½ is numeric (No)
        {"!?-", {"slug"}, ""},
        {"Grüße", {"truncate:3"}, "Grü"},
        {"Grüße", {"truncate:+2"}, "Gr"},
        {"Grüße", {"truncate:0"}, ""},
        {"Grüße", {"truncate:007"}, "Grüße"},
        {"Grüße", {"truncate:18446744073709551615"}, "Grüße"},
        {"Grüße", {"truncate:18446744073709551616"}, "Grüße"},
        {"Grüße", {"truncate:-2"}, "Grüße"},
        {"Grüße", {"truncate:"}, "Grüße"},
        {"Grüße", {"truncate:+"}, "Grüße"},
        {"Grüße", {"truncate:++2"}, "Grüße"},
        {"Grüße", {"truncate:x"}, "Grüße"},
        {"Grüße", {"truncate: 2"}, "Grüße"},
        {"Grüße", {"truncate"}, "Grüße"},
        {"foo", {"replace:o:"}, "f"},
        {"foo", {"replace:o:0"}, "f00"},
        {"foo", {"replace:a:b:c"}, "foo"},
        {"foo", {"replace:o"}, "foo"},
        {"foo", {"replace:"}, "foo"},
        {"aaa", {"replace:aa:b"}, "ba"},
        {"ab", {"replace:a:aa"}, "aab"}, // the replacement is not searched again
        {"ab", {"replace::-"}, "-a-b-"},
        {"", {"replace::-"}, "-"},
        {"äb", {"replace::."}, ".ä.b."}, // between characters, not bytes
        {"a:b", {"replace:a:b"}, "b:b"},
        {"Hello", {"reverse"}, "Hello"},
        {"Hello", {"Uppercase"}, "Hello"}, // op words are case-sensitive
        {"Hello", {"trim "}, "Hello"},
        {"Hello", {}, "Hello"},
        {"  mixed Case  ", {"trim", "uppercase", "truncate:3", "lowercase"}, "mix"},
        {"a b", {"replace: :_", "uppercase"}, "A_B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" -> " << c.expected);
        const Element transform = new_string_transform_step("s", c.ops, "out");
        EXPECT_EQ(outcome(transform, obj({{"s", s(c.text)}})), diagnostic_text(s(c.expected)));
    }
}

} // namespace
} // namespace velk
