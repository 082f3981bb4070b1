// Value literals and quoted texts of the flow language.

#include "velk/parser/dsl_parser.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace velk {
namespace {

// The literal's diagnostic text, or the error's display text.
std::string literal(std::string_view text, std::uint64_t index = 7) {
    // The index is not used to find anything in the text; it comes back as the "element N" of an
    // error message.
    auto value = parse_value_literal(text, index);
    // The diagnostic text names the type as well as the value, so Int(0) and Double(-0.0) cannot
    // be mistaken for each other. Success and failure both end up as a string, which lets one
    // table type serve both tests.
    return value ? diagnostic_text(*value) : value.error().message();
}

// Gives the text in angle brackets, or the message of the error. The brackets make blanks at the
// edges visible and keep an empty text, "<>", apart from no text at all.
std::string quoted(std::string_view text, std::uint64_t line_no = 3) {
    auto result = parse_quoted(text, line_no);
    return result ? "<" + *result + ">" : result.error().message();
}

struct Case {
    // A view is enough here, since the tables are filled from string literals, which live as long
    // as the program.
    std::string_view text;
    std::string_view expected;
};

TEST(DslValueLiteral, ReadsQuotedTextsReferencesAndJson) {
    // The type follows the written form: "1e3" is a Double although it is whole, and "-0" is an
    // Int and loses its sign while "-0.0" keeps it. Blanks around the literal are dropped, the
    // no-break space U+00A0 included. A top-level quoted text is not JSON: backslash and n stay
    // two characters, which the diagnostic text shows with a doubled backslash. Inside an array
    // the same two characters become a line break.
    const Case cases[] = {
        {"42", "Int(42)"},
        {"-7", "Int(-7)"},
        {"-0", "Int(0)"},
        {"3.5", "Double(3.5)"},
        {"1e3", "Double(1000.0)"},
        {"-0.0", "Double(-0.0)"},
        {"true", "Bool(true)"},
        {"false", "Bool(false)"},
        {"null", "Null"},
        {"  42\u00a0", "Int(42)"},
        // Integers: Int while they fit in 64 bits, the nearest Double beyond.
        {"9223372036854775807", "Int(9223372036854775807)"},
        {"-9223372036854775808", "Int(-9223372036854775808)"},
        {"9223372036854775808", "Double(9.223372036854776e18)"},
        {"-9223372036854775809", "Double(-9.223372036854776e18)"},
        {"18446744073709551616", "Double(1.8446744073709552e19)"},
        // Quoted texts: taken as written, a "$" anywhere makes a Template.
        {"\"done\"", "String(\"done\")"},
        {"\"\"", "String(\"\")"},
        {"\"Hallo $name\"", "Template(\"Hallo $name\")"},
        {"\"a\\nb\"", "String(\"a\\\\nb\")"},
        {"\"say \"hi\"\"", "String(\"say \\\"hi\\\"\")"},
        {"\"# not a comment\"", "String(\"# not a comment\")"},
        // Context references: everything after the "$".
        {"$user.name", "CtxRef(\"user.name\")"},
        {"$$x", "CtxRef(\"$x\")"},
        {"$a b", "CtxRef(\"a b\")"},
        // JSON strings resolve escapes and never become templates.
        {"\"a\"", "String(\"a\")"},
        {"[\"a\\nb\"]", "Array([String(\"a\\nb\")])"},
        {"[1, \"ja\"]", "Array([Int(1), String(\"ja\")])"},
        {"[\"$x\"]", "Array([String(\"$x\")])"},
        {"[]", "Array([])"},
        {"{}", "Dict({})"},
        {"{\"b\": [1.5, null], \"a\": {\"c\": false}}",
         "Dict({\"a\": Dict({\"c\": Bool(false)}), \"b\": Array([Double(1.5), Null])})"},
        // A repeated key keeps its last value.
        {"{\"k\": 1, \"k\": 2}", "Dict({\"k\": Int(2)})"},
        // The written form of a reference stays a Dict.
        {"{\"$ref\": \"a.txt\", \"label\": \"A\"}",
         "Dict({\"$ref\": String(\"a.txt\"), \"label\": String(\"A\")})"},
        {"[9223372036854775808]", "Array([Double(9.223372036854776e18)])"},
    };
    for (const Case& c : cases) {
        // EXPECT lets the remaining rows run after a mismatch, and the streamed text tells which
        // row it was.
        EXPECT_EQ(literal(c.text), c.expected) << c.text;
    }
}

TEST(DslValueLiteral, RefusesWhatIsNoLiteral) {
    // The first character after trimming picks the message: a double quote leads to the
    // "String-Literal" text, everything else here to the "Wert" text. The message quotes the
    // trimmed input, so three blanks are shown as '' and " 1 2 " as '1 2'. Numbers follow the JSON
    // grammar, which has no leading zero, plus sign or bare decimal point. A lone "$" is refused
    // because no key follows it.
    const Case cases[] = {
        {"01", "element 7: invalid value for 'value': ungültiger Wert: '01'"},
        {"+1", "element 7: invalid value for 'value': ungültiger Wert: '+1'"},
        {".5", "element 7: invalid value for 'value': ungültiger Wert: '.5'"},
        {"ja", "element 7: invalid value for 'value': ungültiger Wert: 'ja'"},
        {"True", "element 7: invalid value for 'value': ungültiger Wert: 'True'"},
        {"", "element 7: invalid value for 'value': ungültiger Wert: ''"},
        {"   ", "element 7: invalid value for 'value': ungültiger Wert: ''"},
        {"$", "element 7: invalid value for 'value': ungültiger Wert: '$'"},
        {" 1 2 ", "element 7: invalid value for 'value': ungültiger Wert: '1 2'"},
        {"[1,]", "element 7: invalid value for 'value': ungültiger Wert: '[1,]'"},
        {"[1", "element 7: invalid value for 'value': ungültiger Wert: '[1'"},
        {"{'a': 1}", "element 7: invalid value for 'value': ungültiger Wert: '{'a': 1}'"},
        {"NaN", "element 7: invalid value for 'value': ungültiger Wert: 'NaN'"},
        {"\"open", "element 7: invalid value for 'value': ungültiger String-Literal: '\"open'"},
        {"\"", "element 7: invalid value for 'value': ungültiger String-Literal: '\"'"},
        {" \"a\" b", "element 7: invalid value for 'value': ungültiger String-Literal: '\"a\" b'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(literal(c.text), c.expected) << c.text;
    }
}

TEST(DslValueLiteral, ErrorsCarryTheGivenIndex) {
    // Both indexes differ from the helper's default of 7, and both message forms are covered, so a
    // fixed number in either would show up.
    EXPECT_EQ(literal("x", 0), "element 0: invalid value for 'value': ungültiger Wert: 'x'");
    EXPECT_EQ(literal("\"x", 12),
              "element 12: invalid value for 'value': ungültiger String-Literal: '\"x'");
}

TEST(DslValueLiteral, JsonNestsAtMost127Levels) {
    // Builds the given number of opening brackets followed by as many closing ones; a depth of 2
    // gives "[[]]".
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    // The deepest nesting that is still accepted; one more level is refused below.
    EXPECT_TRUE(parse_value_literal(nested(127), 0).has_value());
    const std::string too_deep = nested(128);
    // The refused input is repeated whole in the message, here all 256 brackets.
    EXPECT_EQ(literal(too_deep, 0),
              "element 0: invalid value for 'value': ungültiger Wert: '" + too_deep + "'");
    // Far deeper input is refused the same way, without exhausting the stack.
    EXPECT_FALSE(parse_value_literal(nested(200000), 0).has_value());
}

TEST(DslQuoted, TakesTheTextBetweenTheOuterQuotes) {
    // Blanks outside the quotes are dropped, those inside are kept. Only the first and the last
    // quote count, so "a"b" gives a"b, and neither a backslash nor a "$" has a special meaning.
    const Case cases[] = {
        {"\"Kunde\"", "<Kunde>"},
        {"  \"mit Blanks \"  ", "<mit Blanks >"},
        {"\"\"", "<>"},
        {"\"a\"b\"", "<a\"b>"},
        {"\"c:\\temp\"", "<c:\\temp>"},
        {"\"$name\"", "<$name>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quoted(c.text), c.expected) << c.text;
    }
}

TEST(DslQuoted, RefusesTextsWithoutEnclosingQuotes) {
    // A single quote character is refused because it cannot be the opening and the closing one at
    // once. The message shows the input without its outer blanks, and its index stays 0 because
    // parse_quoted is given only a line number.
    const Case cases[] = {
        {"abc", "element 0: invalid value for 'string': Zeile 3: 'abc' ist kein gültiger String "
                "(Anführungszeichen fehlen)"},
        {" \"abc ", "element 0: invalid value for 'string': Zeile 3: '\"abc' ist kein gültiger "
                    "String (Anführungszeichen fehlen)"},
        {"\"", "element 0: invalid value for 'string': Zeile 3: '\"' ist kein gültiger String "
               "(Anführungszeichen fehlen)"},
        {"", "element 0: invalid value for 'string': Zeile 3: '' ist kein gültiger String "
             "(Anführungszeichen fehlen)"},
        {"abc\"", "element 0: invalid value for 'string': Zeile 3: 'abc\"' ist kein gültiger "
                  "String (Anführungszeichen fehlen)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quoted(c.text), c.expected) << c.text;
    }
    // A second line number shows that "Zeile" follows the argument and is not fixed at 3.
    EXPECT_EQ(quoted("x", 41),
              "element 0: invalid value for 'string': Zeile 41: 'x' ist kein gültiger String "
              "(Anführungszeichen fehlen)");
}

} // namespace
} // namespace velk
