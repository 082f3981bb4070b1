// Option lists of select awaits in the flow language: reading and writing.

#include "choice_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

// The options are joined with nothing between them, so one string comparison checks their number,
// order, labels and values at once. An empty list gives an empty string.
std::string show(const std::vector<ChoiceOption>& options) {
    std::string out;
    for (const ChoiceOption& option : options)
        out += "(" + option.label + "|" + option.value + ")";
    return out;
}

TEST(CollectChoiceOptions, PiecesBecomeOptions) {
    struct Case {
        const char* list_text;
        const char* expected; // (label|value) per option
    };
    // The last colon decides, and only if a usable value follows it: "a:b:c" gives label a:b and
    // value c, and "Zeit: 10:30" gives value 30. A dot, an inner blank or nothing at all after the
    // colon leaves the piece whole, so "Ratio: 1.5" is both label and value. Blank pieces are
    // dropped, while duplicates are kept.
    const Case cases[] = {
        {"Gold:gold_1, Silver,, ", "(Gold|gold_1)(Silver|Silver)"},
        {"a:b:c", "(a:b|c)"},
        {"Mr: X", "(Mr|X)"},
        {"Ratio: 1.5", "(Ratio: 1.5|Ratio: 1.5)"},
        {"Rot : red-1 ,Blau", "(Rot|red-1)(Blau|Blau)"},
        {":x", "(|x)"},
        {"Gold:", "(Gold:|Gold:)"},
        {"Gold: ", "(Gold:|Gold:)"},
        {"Zeit: 10:30", "(Zeit: 10|30)"},
        {"Farbe: grün", "(Farbe: grün|Farbe: grün)"}, // only ASCII letters make a value
        {"x:a b", "(x:a b|x:a b)"},
        {"Ja, Ja", "(Ja|Ja)(Ja|Ja)"},
        {"\u00a0Ja\u3000,\tNein ", "(Ja|Ja)(Nein|Nein)"},
        {"\"a, b\"", "(\"a|\"a)(b\"|b\")"}, // quotes mean nothing
        {"", ""},
        {" , ,", ""},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(c.list_text);
        EXPECT_EQ(show(collect_choice_options(c.list_text)), c.expected);
    }
}

TEST(WriteChoiceOptions, LabelAloneWhenItEqualsTheValue) {
    struct Case {
        ChoiceOption option;
        const char* expected;
    };
    // Label and value are compared as whole texts before a colon is added: a:b with value a:b is
    // written once, not as a:b:a:b.
    const Case cases[] = {
        {{"Ja", "Ja"}, "Ja"},    {{"Rot", "red"}, "Rot:red"},
        {{"a:b", "a:b"}, "a:b"}, {{"", "x"}, ":x"},
        {{"x", ""}, "x:"},       {{"Ratio: 1.5", "Ratio: 1.5"}, "Ratio: 1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(write_choice_option(c.option), c.expected);
    }
    const std::vector<ChoiceOption> options = {{"Ja", "Ja"}, {"Rot", "red"}};
    EXPECT_EQ(write_choice_options(options), (std::vector<std::string>{"Ja", "Rot:red"}));
}

TEST(WriteChoiceOptions, WrittenOptionsReadBackExceptColonTexts) {
    const std::vector<ChoiceOption> options = {
        {"Gold", "gold_1"}, {"Silver", "Silver"}, {"Mr", "X"}, {"Ratio: 1.5", "Ratio: 1.5"}};
    std::string list_text;
    for (const std::string& text : write_choice_options(options)) {
        // The separator goes in front of every text but the first, so no empty piece arises at
        // either end.
        list_text += list_text.empty() ? text : ", " + text;
    }
    EXPECT_EQ(collect_choice_options(list_text), options);

    // An option whose label and value are both a:b is written a:b, which
    // reads back as label a and value b.
    const std::vector<ChoiceOption> colon = {{"a:b", "a:b"}};
    EXPECT_EQ(show(collect_choice_options(write_choice_options(colon).front())), "(a|b)");
}

} // namespace
} // namespace velk
