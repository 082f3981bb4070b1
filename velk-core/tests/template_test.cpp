/*
 * Checks render_template with tables of a text, a context and the exact output. A dollar sign
 * followed by a name is replaced by the text of that entry in the context, or by nothing if there
 * is no printable entry; everything else is copied byte for byte.
 */
#include "value_builders.hpp"
#include "velk/core/template.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velk {
namespace {

using namespace velk::test;

struct TemplateCase {
    const char* name;
    std::string text;
    VelkValue context;
    std::string expected;
};

// Failures are reported from this one line for every table, so the row's name is what identifies
// the case. A mismatch does not stop the remaining rows.
void expect_cases(const std::vector<TemplateCase>& cases) {
    for (const TemplateCase& c : cases) {
        EXPECT_EQ(render_template(c.text, c.context), c.expected) << c.name;
    }
}

// Null, containers and references vanish just like an absent name. A CtxRef is not followed: "t"
// exists in the context, yet the output is "[]". Inserted text is not scanned again, so a value of
// "$u" stays as it is.
TEST(RenderTemplate, FillsPlaceholdersByVariant) {
    expect_cases({
        {"Int", "Hallo $name!", ctx({{"name", VelkValue::integer(5)}}), "Hallo 5!"},
        {"absent", "Hallo $name!", ctx({}), "Hallo !"},
        {"negative Int", "$n", ctx({{"n", VelkValue::integer(-42)}}), "-42"},
        {"fractional Double", "$n", ctx({{"n", VelkValue::number(2.5)}}), "2.5"},
        {"integral Double", "$n", ctx({{"n", VelkValue::number(3.0)}}), "3"},
        {"Bool true", "$b", ctx({{"b", VelkValue::boolean(true)}}), "true"},
        {"Bool false", "$b", ctx({{"b", VelkValue::boolean(false)}}), "false"},
        {"String", "<$t>", ctx({{"t", s("Text")}}), "<Text>"},
        {"String is not rendered again", "$t", ctx({{"t", s("$u")}, {"u", s("no")}}), "$u"},
        {"Null", "[$v]", ctx({{"v", VelkValue::null()}}), "[]"},
        {"Dict", "[$v]", ctx({{"v", ctx({{"a", VelkValue::integer(1)}})}}), "[]"},
        {"Array", "[$v]", ctx({{"v", VelkValue::array({VelkValue::integer(1)})}}), "[]"},
        {"List", "[$v]", ctx({{"v", VelkValue::list({s("a")})}}), "[]"},
        {"CtxRef", "[$v]", ctx({{"v", VelkValue::ctx_ref("t")}, {"t", s("x")}}), "[]"},
        {"context not a Dict", "a$v", VelkValue::array({s("x")}), "a"},
    });
}

TEST(RenderTemplate, NamesAreAsciiLettersDigitsAndUnderscore) {
    // The short keys would expose a match on a mere prefix: "$xy" looks up "xy" and "$1st" looks
    // up "1st", both absent, so neither "x" nor "1" is used. In "$$x" the first dollar has no name
    // after it and is copied, while the second starts a placeholder.
    const VelkValue context =
        ctx({{"x", s("X")}, {"a", s("A")}, {"a_1B", s("long")}, {"1", s("one")}, {"name", s("N")}});
    expect_cases({
        {"double dollar", "$$x", context, "$X"},
        {"trailing dollar", "Preis 5$", context, "Preis 5$"},
        {"lone dollar", "$", context, "$"},
        {"dollar before blank", "$ x", context, "$ x"},
        {"dot ends the name", "$a.b", context, "A.b"},
        {"nested Dict is not reached", "$o.k", ctx({{"o", ctx({{"k", s("K")}})}}), ".k"},
        {"underscore and digits", "$a_1B!", context, "long!"},
        {"digit-only name", "$1st", context, ""},
        {"hyphen ends the name", "$name-x", context, "N-x"},
        {"adjacent placeholders", "$x$a", context, "XA"},
        {"placeholders only as long as the name runs", "$xy", context, ""},
    });
}

TEST(RenderTemplate, OtherTextPassesThroughUnchanged) {
    const VelkValue context = ctx({{"name", s("Jürgen")}, {"x", s("1")}});
    // In the truncated rows a decoder that trusted the lead byte would swallow the dollar as part
    // of the character. Two expected strings are split because a hex escape takes in every hex
    // digit after it: "\xff1" would be read as a single escape.
    expect_cases({
        {"non-ASCII around", "Grüße, $name – schön", context, "Grüße, Jürgen – schön"},
        {"non-ASCII letter ends the name", "$nameä", context, "Jürgenä"},
        {"non-ASCII after dollar", "$ä€", context, "$ä€"},
        {"four-byte character", "😀$x😀", context, "😀1😀"},
        {"no placeholder", "schlicht", context, "schlicht"},
        {"empty", "", context, ""},
        {"stray byte", "\xff$x\xc3", context,
         "\xff"
         "1\xc3"},
        {"truncated sequence before dollar", "\xe2\x82$x", context,
         "\xe2\x82"
         "1"},
        {"malformed byte ends the name", "$x\x80y", context, "1\x80y"},
        {"dollar after lead byte", "\xc3$", context, "\xc3$"},
    });
}

} // namespace
} // namespace velk
