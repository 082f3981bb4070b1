/*
 * Pins down UTF-8 decoding and encoding, white space trimming, case mapping and quoting with
 * tables of literal inputs and expected results, plus sweeps over the whole code space. Inputs are
 * spelled as hex bytes where the exact encoding matters, so malformed sequences can be written as
 * easily as valid ones. One decode table is walked both through the range and through the cursor
 * function, which keeps the two in agreement. The tests share no mutable state of their own; the
 * exception is ICU's process-wide default locale, which one test changes under a guard that puts
 * it back.
 */
#include "velk/base/text/text.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <string>
#include <string_view>
#include <vector>

namespace velk {
namespace {

using namespace std::string_view_literals;

// ---------------------------------------------------------------- UTF-8

TEST(Utf8ValidityTest, AcceptsWellFormedAndRejectsMalformedText) {
    const struct {
        // A view built from a plain literal ends at the first NUL, so the embedded NUL case needs
        // the sv suffix to keep all three bytes. A hex escape also swallows any hex digits that
        // follow, which is why "\xE2\x82" and "a" are two adjacent literals.
        std::string_view text;
        bool valid;
        const char* what;
    } cases[] = {
        {"", true, "empty"},
        {"plain ascii", true, "ascii"},
        {"a\0b"sv, true, "embedded NUL"},
        {"\xC3\xA4\xC3\xB6\xC3\xBC", true, "two-byte letters"},
        {"\xE2\x82\xAC", true, "euro sign"},
        {"\xF0\x9F\x98\x80", true, "emoji"},
        {"\xED\x9F\xBF", true, "U+D7FF below the surrogates"},
        {"\xEE\x80\x80", true, "U+E000 above the surrogates"},
        {"\xEF\xBF\xBF", true, "noncharacter U+FFFF"},
        {"\xF4\x8F\xBF\xBF", true, "U+10FFFF"},
        {"\xC0\xAF", false, "overlong two-byte slash"},
        {"\xC1\xBF", false, "overlong two-byte"},
        {"\xE0\x80\xAF", false, "overlong three-byte"},
        {"\xE0\x9F\xBF", false, "overlong three-byte upper edge"},
        {"\xF0\x80\x80\xAF", false, "overlong four-byte"},
        {"\xF0\x8F\xBF\xBF", false, "overlong four-byte upper edge"},
        {"\xED\xA0\x80", false, "high surrogate"},
        {"\xED\xBF\xBF", false, "low surrogate"},
        {"\xF4\x90\x80\x80", false, "above U+10FFFF"},
        {"\xF5\x80\x80\x80", false, "lead byte F5"},
        {"\xFF", false, "byte FF"},
        {"\x80", false, "lone continuation byte"},
        {"a\xBF", false, "continuation byte after ascii"},
        {"\xC3", false, "truncated two-byte"},
        {"\xE2\x82", false, "truncated three-byte"},
        {"\xF0\x9F\x98", false, "truncated four-byte"},
        {"\xE2\x82"
         "a",
         false, "interrupted three-byte"},
        {"\xC3\xA4\xC3", false, "truncated after a valid scalar"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.what;
    }
}

// Malformed input decodes to one U+FFFD per maximal subpart.
struct DecodeCase {
    std::string_view text;
    // A malformed subpart appears here as U+FFFD, so the size of this list is also the expected
    // result of count_scalars.
    std::vector<char32_t> scalars;
    const char* what;
};

// A subpart extends as long as the bytes could still begin a valid sequence. E2 82 could, so with
// a following "a" it gives one U+FFFD and then the "a". C0 never leads a valid sequence, ED allows
// at most 9F as its second byte and F4 at most 8F, so C0 AF, ED A0 80 and F4 90 80 80 break after
// the first byte and give 2, 3 and 4 replacements.
const DecodeCase decode_cases[] = {
    {"", {}, "empty"},
    {"a\xE2\x82\xAC"
     "b",
     {U'a', U'\u20AC', U'b'},
     "euro between letters"},
    {"\xC3\xA4\xC3\xB6\xC3\xBC", {U'ä', U'ö', U'ü'}, "umlauts"},
    {"\xF0\x9F\x98\x80", {U'\U0001F600'}, "emoji"},
    {"\xE2\x82"
     "a",
     {U'\uFFFD', U'a'},
     "truncated sequence is one subpart"},
    {"\xF0\x9F\x98", {U'\uFFFD'}, "truncated at the end"},
    {"\xC0\xAF", {U'\uFFFD', U'\uFFFD'}, "overlong: each byte"},
    {"\xED\xA0\x80", {U'\uFFFD', U'\uFFFD', U'\uFFFD'}, "surrogate: each byte"},
    {"\xF4\x90\x80\x80", {U'\uFFFD', U'\uFFFD', U'\uFFFD', U'\uFFFD'}, "beyond U+10FFFF"},
    {"\x80\x80"
     "x",
     {U'\uFFFD', U'\uFFFD', U'x'},
     "stray continuation bytes"},
    {"\xF0\x9F"
     "\xC3\xA4",
     {U'\uFFFD', U'ä'},
     "valid scalar after a broken one"},
};

TEST(Utf8DecodeTest, RangeYieldsScalarsAndReplacesMalformedSubparts) {
    for (const auto& c : decode_cases) {
        std::vector<char32_t> decoded;
        for (const char32_t scalar : Utf8Scalars(c.text)) {
            decoded.push_back(scalar);
        }
        EXPECT_EQ(decoded, c.scalars) << c.what;
        // Counting has to treat malformed input as decoding does: ED A0 80 counts as 3, not as 0
        // or 1.
        EXPECT_EQ(count_scalars(c.text), c.scalars.size()) << c.what;
    }
}

TEST(Utf8DecodeTest, NextScalarAgreesWithTheRange) {
    for (const auto& c : decode_cases) {
        std::vector<char32_t> decoded;
        std::size_t pos = 0;
        // The call moves pos past what it decoded. The loop tests whether a result is held, not
        // the scalar's value, so a U+0000 in the text would not end it.
        while (const auto scalar = next_scalar(c.text, pos)) {
            decoded.push_back(*scalar);
        }
        EXPECT_EQ(decoded, c.scalars) << c.what;
        // The consumed lengths must add up to the text exactly, malformed bytes included. A
        // further call at the end has to stay empty instead of reading on.
        EXPECT_EQ(pos, c.text.size()) << c.what;
        EXPECT_FALSE(next_scalar(c.text, pos).has_value()) << c.what;
    }
}

TEST(Utf8DecodeTest, IteratorReportsOffsetsLengthsAndValidity) {
    // Seven bytes: "a" at 0, the two-byte letter at 1, the stray FF at 3 and the euro sign at 4 to
    // 6.
    const std::string_view text = "a\xC3\xA4\xFF\xE2\x82\xAC";
    // The range is a temporary that is gone after this statement, so the iterator must stay usable
    // on the viewed text alone. The comparisons below also need iterators from separate ranges
    // over the same text to compare equal.
    auto it = Utf8Scalars(text).begin();
    const struct {
        std::size_t offset;
        // Bytes consumed from the input, not the size of the decoded scalar: the stray FF has
        // length 1 although U+FFFD itself takes three bytes in UTF-8.
        std::size_t length;
        bool valid;
    } expected[] = {{0, 1, true}, {1, 2, true}, {3, 1, false}, {4, 3, true}};
    for (const auto& e : expected) {
        // Fatal on purpose: going on after reaching the end early would query and advance an end
        // iterator.
        ASSERT_NE(it, Utf8Scalars(text).end());
        EXPECT_EQ(it.offset(), e.offset);
        EXPECT_EQ(it.length(), e.length);
        EXPECT_EQ(it.valid(), e.valid);
        ++it;
    }
    EXPECT_EQ(it, Utf8Scalars(text).end());
}

TEST(Utf8DecodeTest, StopsAtTheEndOfTheViewNotOfTheBuffer) {
    const std::string buffer = "\xE2\x82\xAC\xE2\x82\xAC";
    // The view holds E2 82 AC E2 82, and the missing AC is the very next byte in the buffer. A
    // decoder that looked beyond the view would find a complete euro sign and report valid text.
    const std::string_view cut(buffer.data(), 5); // second euro sign cut short
    EXPECT_FALSE(is_valid_utf8(cut));
    EXPECT_EQ(count_scalars(cut), 2u);
    std::vector<char32_t> decoded(Utf8Scalars(cut).begin(), Utf8Scalars(cut).end());
    EXPECT_EQ(decoded, (std::vector<char32_t>{U'\u20AC', U'\uFFFD'}));
    // Position 5 equals the size of the view; length 0 is how decode_scalar signals that nothing
    // is left.
    EXPECT_EQ(decode_scalar(cut, 5).length, 0u);
}

TEST(Utf8EncodeTest, WritesShortestFormAndReplacesNonScalars) {
    // The first eight rows sit on both sides of each length change: 7F/80, 7FF/800 and FFFF/10000,
    // plus the two ends of the code space. The last three are no scalars, two surrogates and one
    // value past U+10FFFF, and come out as EF BF BD, the encoding of U+FFFD.
    const struct {
        char32_t scalar;
        std::string_view bytes;
    } cases[] = {
        {0x00, "\0"sv},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        // Starting non-empty shows that the function appends: if it replaced the content,
        // substr(1) would lose the first encoded byte and the comparison would fail.
        std::string out = "x";
        append_utf8(out, c.scalar);
        // The cast is needed because C++20 deletes stream output of char32_t to a narrow stream.
        EXPECT_EQ(out.substr(1), c.bytes) << std::hex << static_cast<unsigned>(c.scalar);
    }
}

TEST(Utf8EncodeTest, EveryScalarRoundTrips) {
    std::string out;
    for (char32_t scalar = 0; scalar <= 0x10FFFF; ++scalar) {
        // Surrogates are written as U+FFFD and so cannot round-trip. The jump lands on U+E000,
        // which is then tested in this same pass.
        if (scalar == 0xD800) {
            scalar = 0xE000;
        }
        // The string is reused between passes and append_utf8 adds to it, so without clearing,
        // decoding at 0 would see the previous scalar.
        out.clear();
        append_utf8(out, scalar);
        const DecodedScalar decoded = decode_scalar(out, 0);
        // Assertions end the test at the first mismatch instead of reporting up to a million of
        // them.
        ASSERT_TRUE(decoded.valid) << std::hex << static_cast<unsigned>(scalar);
        ASSERT_EQ(decoded.scalar, scalar);
        ASSERT_EQ(decoded.length, out.size());
    }
}

TEST(Utf8CountTest, TakesAndCountsScalarsNotBytes) {
    const struct {
        std::string_view text;
        // Counted in scalars: taking 3 from the first text gives G, r and the two-byte letter, 4
        // bytes in all. A count beyond the end, such as 99, yields the whole text.
        std::size_t take;
        std::string_view prefix;
    } cases[] = {
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         3, "Gr\xC3\xBC"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         0, ""},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         99,
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},
        {"", 2, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(take_scalars(c.text, c.take), c.prefix);
    }
    EXPECT_EQ(count_scalars("\xC3\xA4\xC3\xB6\xC3\xBC"), 3u);
    EXPECT_EQ(count_scalars("Gr\xC3\xBC\xC3\x9F"
                            "e"),
              5u);
}

// ---------------------------------------------------- Unicode properties

// The White_Space set the flow readers document, checked against ICU over
// the whole code space.
bool listed_white_space(char32_t c) {
    // U+200B, zero width space, lies directly after the range ending at U+200A and is not in the
    // set; the trimming cases rely on that too.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

TEST(UnicodePropertyTest, WhiteSpaceIsExactlyTheDocumentedSet) {
    // Unlike the round-trip test, this sweep does not skip the surrogates: the predicate must
    // answer false for them as well.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        ASSERT_EQ(is_white_space(c), listed_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_FALSE(is_white_space(0x110000));
}

TEST(UnicodePropertyTest, AlphanumericMeansAlphabeticOrNumeric) {
    const struct {
        char32_t scalar;
        // The answer does not follow from the general category alone: U+0345 and U+0301 are both
        // nonspacing marks, yet the first has the Alphabetic property and counts, the second does
        // not.
        bool alphanumeric;
        const char* what;
    } cases[] = {
        {U'a', true, "ascii letter"},
        {U'Z', true, "capital"},
        {U'7', true, "ascii digit"},
        {U'é', true, "accented letter"},
        {U'ß', true, "sharp s"},
        {U'中', true, "ideograph"},
        {U'\u0663', true, "arabic-indic digit (Nd)"},
        {U'\u216B', true, "roman numeral (Nl)"},
        {U'\u00BD', true, "vulgar fraction (No)"},
        {U'\u00B2', true, "superscript two (No)"},
        {U'\u0345', true, "combining ypogegrammeni (Other_Alphabetic)"},
        {U'-', false, "hyphen"},
        {U'_', false, "underscore"},
        {U' ', false, "space"},
        {U'\u00A0', false, "no-break space"},
        {U'!', false, "punctuation"},
        {U'\u0301', false, "combining acute"},
        {U'\U0001F600', false, "emoji"},
        {0x110000, false, "beyond the code space"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_alphanumeric(c.scalar), c.alphanumeric) << c.what;
    }
}

TEST(TrimWhiteSpaceTest, RemovesUnicodeWhiteSpaceAtTheEnds) {
    const struct {
        std::string_view text;
        // White space is removed by whole scalars, and the opposite end and the inside stay
        // untouched: "  a b  " becomes "a b  " here, "  a b" in the next column and "a b" in the
        // last.
        std::string_view start_trimmed;
        std::string_view end_trimmed;
        std::string_view trimmed;
    } cases[] = {
        {"", "", "", ""},
        {" \t\r\n", "", "", ""},
        {"  a b  ", "a b  ", "  a b", "a b"},
        {"\xC2\xA0x\xE3\x80\x80", "x\xE3\x80\x80", "\xC2\xA0x", "x"},         // U+00A0, U+3000
        {"\xE2\x80\xA8x\xE2\x80\xA9", "x\xE2\x80\xA9", "\xE2\x80\xA8x", "x"}, // U+2028, U+2029
        {"\xC2\x85\x0Bx\x0C", "x\x0C", "\xC2\x85\x0Bx", "x"},                 // U+0085, VT, FF
        // U+FEFF and U+200B are not White_Space.
        {"\xEF\xBB\xBFx\xEF\xBB\xBF", "\xEF\xBB\xBFx\xEF\xBB\xBF", "\xEF\xBB\xBFx\xEF\xBB\xBF",
         "\xEF\xBB\xBFx\xEF\xBB\xBF"},
        {"\xE2\x80\x8B x", "\xE2\x80\x8B x", "\xE2\x80\x8B x", "\xE2\x80\x8B x"},
        // Malformed bytes are not white space.
        {" \xFF ", "\xFF ", " \xFF", "\xFF"},
        {"\xC2", "\xC2", "\xC2", "\xC2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_white_space_start(c.text), c.start_trimmed);
        EXPECT_EQ(trim_white_space_end(c.text), c.end_trimmed);
        EXPECT_EQ(trim_white_space(c.text), c.trimmed);
    }
}

// ------------------------------------------------------------ case mapping

struct CaseMappingCase {
    std::string_view text;
    // May differ from the input in byte length and in number of scalars, so a mapping cannot be
    // done in place.
    std::string_view mapped;
    const char* what;
};

// A capital sigma depends on its neighbours: after a letter and with none following it becomes the
// final form CF 82, otherwise CF 83. The text with two words shows both, since its last sigma
// stands before a full stop. Full mapping also turns the two bytes C4 B0 into three, "i" plus
// U+0307.
TEST(CaseMappingTest, LowerCaseIsFullAndContextSensitive) {
    const CaseMappingCase cases[] = {
        {"", "", "empty"},
        {"Hello, World!", "hello, world!", "ascii"},
        {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC", "umlauts"},
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", "final sigma"},
        {"\xCE\xA3\xCE\x91 \xCE\x9F\xCE\xA3.", "\xCF\x83\xCE\xB1 \xCE\xBF\xCF\x82.",
         "sigma inside and at the end of words"},
        {"\xC4\xB0", "i\xCC\x87", "capital I with dot gives i and U+0307"},
        {"I", "i", "no Turkish dotless i"},
        {"A\xFF"
         "B",
         "a\xEF\xBF\xBD"
         "b",
         "malformed byte becomes U+FFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower_full(c.text), c.mapped) << c.what;
    }
}

// One scalar may become two: sharp s gives "SS", and C5 89 grows from two bytes to three. The fi
// ligature shrinks instead, from three bytes to two, so output size cannot be derived from input
// size.
TEST(CaseMappingTest, UpperCaseIsFullAndMayGrow) {
    const CaseMappingCase cases[] = {
        {"", "", "empty"},
        {"hello, world!", "HELLO, WORLD!", "ascii"},
        {"\xC3\x9F", "SS", "sharp s"},
        {"stra\xC3\x9F"
         "e",
         "STRASSE", "sharp s inside a word"},
        {"\xEF\xAC\x81", "FI", "fi ligature"},
        {"\xC5\x89", "\xCA\xBCN", "n preceded by apostrophe"},
        {"i", "I", "no Turkish dotted capital"},
        {"\xC3\xA9lan", "\xC3\x89LAN", "accented letter"},
        {"a\xE2\x82", "A\xEF\xBF\xBD", "truncated sequence becomes U+FFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_upper_full(c.text), c.mapped) << c.what;
    }
}

// The first scalar gets its upper case form, not its title case form: sharp s gives "SS", not
// "Ss". The function does not search for a letter, so a leading digit leaves the text as it is.
TEST(CaseMappingTest, UpperFirstScalarMapsOnlyTheFirstCharacter) {
    const CaseMappingCase cases[] = {
        {"", "", "empty"},
        {"a", "A", "single letter"},
        {"\xC3\xA9lan", "\xC3\x89lan", "accented first letter"},
        {"\xC3\x9F"
         "a",
         "SSa", "first character grows"},
        {"1abc", "1abc", "digit first"},
        {"hELLO", "HELLO", "rest unchanged"},
        {"\xC3\x9F\xC3\x9F", "SS\xC3\x9F", "only the first sharp s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(upper_first_scalar(c.text), c.mapped) << c.what;
    }
}

// Restores ICU's default locale when a test has changed it.
class DefaultLocaleGuard {
public:
    // Takes its copy at construction, so the guard has to exist before the locale is changed.
    DefaultLocaleGuard() : saved_(icu::Locale::getDefault()) {}
    // Runs on each way out of the test, including the early return of a failed ASSERT.
    ~DefaultLocaleGuard() {
        // ICU functions do nothing when the status passed in already holds a failure, so it must
        // start as U_ZERO_ERROR.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }
    // A copy would restore the locale a second time, at the end of its own lifetime.
    DefaultLocaleGuard(const DefaultLocaleGuard&) = delete;
    DefaultLocaleGuard& operator=(const DefaultLocaleGuard&) = delete;

private:
    // Held by value, so that changing the default does not change what will be restored.
    icu::Locale saved_;
};

TEST(CaseMappingTest, IgnoresTheProcessDefaultLocale) {
    // The default locale belongs to the process; without the guard, later tests in the same run
    // would see Turkish.
    const DefaultLocaleGuard guard;
    UErrorCode status = U_ZERO_ERROR;
    // Turkish is the telling choice: its rules map "i" to U+0130 and "I" to U+0131, so a function
    // that consulted the default locale would fail all three expectations.
    icu::Locale::setDefault(icu::Locale("tr"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(to_upper_full("i"), "I");
    EXPECT_EQ(to_lower_full("I"), "i");
    EXPECT_EQ(upper_first_scalar("istanbul"), "Istanbul");
}

// ------------------------------------------------------------ quoted form

TEST(QuotedTextTest, EscapesQuotesBackslashesAndControls) {
    const struct {
        std::string_view text;
        std::string_view quoted;
    } cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\\b", R"("a\\b")"},
        {"a\tb", R"("a\tb")"},
        {"a\rb", R"("a\rb")"},
        {"a\nb", R"("a\nb")"},
        {"a\0b"sv, R"("a\0b")"},
        {"\x01", R"("\u{1}")"},
        {"\x1B[0m", R"("\u{1b}[0m")"},
        {"\x7F", R"("\u{7f}")"},
        {"\xC2\x85", R"("\u{85}")"}, // NEL (Cc)
        {"\xC2\x9F", R"("\u{9f}")"}, // C1 control
        {"\r\n\\\"", R"("\r\n\\\"")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoted_text(c.text), c.quoted);
    }
}

TEST(QuotedTextTest, EscapesCharactersThatDoNotPrintAsThemselves) {
    const struct {
        std::string_view text;
        std::string_view quoted;
        const char* what;
    } cases[] = {
        {"\xC2\xA0", R"("\u{a0}")", "no-break space (Zs)"},
        {"\xE3\x80\x80", R"("\u{3000}")", "ideographic space (Zs)"},
        {"\xE2\x80\xA8", R"("\u{2028}")", "line separator (Zl)"},
        {"\xE2\x80\xA9", R"("\u{2029}")", "paragraph separator (Zp)"},
        {"\xC2\xAD", R"("\u{ad}")", "soft hyphen (Cf)"},
        {"\xE2\x80\x8B", R"("\u{200b}")", "zero width space (Cf)"},
        {"\xEF\xBB\xBF", R"("\u{feff}")", "byte-order mark (Cf)"},
        {"\xEE\x80\x80", R"("\u{e000}")", "private use (Co)"},
        {"\xCD\xB8", R"("\u{378}")", "unassigned (Cn)"},
        {"\xF4\x8F\xBF\xBF", R"("\u{10ffff}")", "noncharacter (Cn)"},
        {"x\xFF"
         "y",
         R"("x\u{fffd}y")", "malformed byte"},
        {"\xE2\x82", R"("\u{fffd}")", "truncated sequence is one subpart"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoted_text(c.text), c.quoted) << c.what;
    }
}

TEST(QuotedTextTest, KeepsPrintableCharactersUnchanged) {
    // These mark the limits of escaping: the ordinary space stays although other space separators
    // are escaped, the single quote needs no backslash, and a combining mark after its letter is
    // kept.
    const std::string_view texts[] = {
        "it's",
        "a b",
        "Gr\xC3\xBC\xC3\x9F"
        "e",                                // non-ASCII letters
        "\xCE\xBF\xCE\xB4\xCF\x8C\xCF\x82", // Greek with accent
        "\xE4\xB8\xAD\xE6\x96\x87",         // ideographs
        "\xF0\x9F\x98\x80",                 // emoji
        "e\xCC\x81",                        // combining acute (Mn)
        "\xEF\xBF\xBD",                     // a genuine U+FFFD
        "\xE2\x82\xAC 5",                   // euro sign
    };
    for (const std::string_view text : texts) {
        // The expected text is the input's own bytes between two quotes, so any normalization or
        // re-encoding would show as a difference.
        EXPECT_EQ(quoted_text(text), "\"" + std::string(text) + "\"");
    }
}

} // namespace
} // namespace velk
