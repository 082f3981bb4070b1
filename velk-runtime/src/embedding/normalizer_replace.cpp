/*
 * Replaces the matches of a pattern by a fixed text in one of three ways, chosen once in
 * make_replace_normalizer: a substring search for literal patterns, a scan for runs of one
 * character, or an ICU regex. A regex pattern is offered to as_character_run first and compiled by
 * ICU only when that declines it. The three classes build the result in the second buffer and swap
 * it into the text, which stays as it was when nothing matched.
 */
#include "embedding/normalizer_replace.hpp"

#include "embedding/tokenizer_utf8.hpp"

#include <fmt/format.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>

namespace velk::embedding::detail {

namespace {

// The pattern must not be empty: find would return the same position again and again and the loop
// would not end. The factory refuses such a pattern beforehand.
class LiteralReplace final : public Normalizer {
public:
    LiteralReplace(std::string pattern, std::string content)
        : pattern_(std::move(pattern)), content_(std::move(content)) {}

    void normalize(std::string& text, std::string& out) const override {
        std::size_t found = text.find(pattern_);
        if (found == std::string::npos) {
            return;
        }
        out.clear();
        std::size_t last = 0;
        while (found != std::string::npos) {
            out.append(text, last, found - last);
            out.append(content_);
            // The search goes on in the old text behind the match, so inserted content is not
            // searched again and matches do not overlap: "aa" replaced by "b" turns "aaa" into
            // "ba".
            last = found + pattern_.size();
            found = text.find(pattern_, last);
        }
        out.append(text, last);
        text.swap(out);
    }

    // A match could reach across the cut.
    bool cuttable_at_spaces() const override { return false; }

private:
    std::string pattern_;
    std::string content_;
};

// Runs of at least `min_run` copies of one character, each run replaced whole.
class CharacterRunReplace final : public Normalizer {
public:
    CharacterRunReplace(std::string character, std::size_t min_run, std::string content)
        : character_(std::move(character)), min_run_(min_run), content_(std::move(content)) {}

    void normalize(std::string& text, std::string& out) const override {
        const std::string_view view(text);
        const std::size_t step = character_.size();
        std::size_t run_start = view.find(character_);
        bool changed = false;
        std::size_t last = 0;
        while (run_start != std::string_view::npos) {
            std::size_t run_end = run_start + step;
            std::size_t count = 1;
            // At the end of the text substr gives an empty view, which differs from the character
            // and ends the run without a bounds test.
            while (view.substr(run_end, step) == character_) {
                run_end += step;
                ++count;
            }
            // A run that is too short leaves `last` alone and is copied along with the text around
            // it. With " " for runs of at least 2 spaces, "a  b c" has a run of 2 at offset 1,
            // which is replaced, and a run of 1 at offset 4, which is kept: "a b c".
            if (count >= min_run_) {
                if (!changed) {
                    out.clear();
                    changed = true;
                }
                out.append(view.substr(last, run_start - last));
                out.append(content_);
                last = run_end;
            }
            run_start = view.find(character_, run_end);
        }
        if (changed) {
            out.append(view.substr(last));
            text.swap(out);
        }
    }

    // A run never reaches across a single space between letters or digits,
    // unless it is a run of letters or digits (whose replacement could change
    // the characters at the cut) or of spaces that counts a single one.
    bool cuttable_at_spaces() const override {
        if (character_ == " ") {
            return min_run_ >= 2;
        }
        // The cast is needed because isalnum does not accept negative values, which bytes from
        // 0x80 up can have as plain char.
        const bool word =
            character_.size() == 1 && std::isalnum(static_cast<unsigned char>(character_[0]));
        return !word;
    }

private:
    std::string character_;
    std::size_t min_run_;
    std::string content_;
};

// Runs the patterns that the simpler classes cannot. The text changes only in the final swap, so
// an ICU error at whatever step leaves it as it came in, even with the second buffer partly
// filled.
class RegexReplace final : public Normalizer {
public:
    RegexReplace(std::unique_ptr<icu::RegexPattern> regex, std::string content)
        : regex_(std::move(regex)), content_(std::move(content)) {}

    void normalize(std::string& text, std::string& out) const override {
        UErrorCode status = U_ZERO_ERROR;
        // The UText reads the bytes of `text` in place, so `text` must not change until matching
        // is over. It is declared before the matcher and therefore closed after the matcher is
        // gone.
        const std::unique_ptr<UText, decltype(&utext_close)> input(
            utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status),
            &utext_close);
        if (U_FAILURE(status)) {
            return;
        }
        // A pattern is shared by all threads; a matcher belongs to one call.
        const std::unique_ptr<icu::RegexMatcher> matcher(regex_->matcher(status));
        if (U_FAILURE(status) || !matcher) {
            return;
        }
        matcher->reset(input.get());
        out.clear();
        std::size_t last = 0;
        bool changed = false;
        while (matcher->find(status) && U_SUCCESS(status)) {
            // With UTF-8 input, the indices are byte offsets.
            const auto start = static_cast<std::size_t>(matcher->start64(status));
            const auto end = static_cast<std::size_t>(matcher->end64(status));
            // These bounds keep start - last from wrapping around and the copy inside the text. An
            // empty match passes them: the content is inserted there, and ICU moves on by itself
            // at the next find.
            if (U_FAILURE(status) || start < last || end < start || end > text.size()) {
                return;
            }
            out.append(text, last, start - last);
            out.append(content_);
            last = end;
            changed = true;
        }
        // The status is tested again because find also ends the loop when it fails, and a
        // half-done result must not replace the text.
        if (changed && U_SUCCESS(status)) {
            out.append(text, last);
            text.swap(out);
        }
    }

    // A regex may match spaces, so a match could reach across the cut.
    bool cuttable_at_spaces() const override { return false; }

private:
    std::unique_ptr<icu::RegexPattern> regex_;
    std::string content_;
};

bool is_regex_metacharacter(char c) {
    // strchr also finds the terminating zero of its list, so '\0' has to be excluded first.
    return c != '\0' && std::strchr(".^$|?*+()[]{}\\#", c) != nullptr;
}

// The character is stored without its escape and may be several UTF-8 bytes long; min_run is at
// least 1.
struct CharacterRun {
    std::string character;
    std::size_t min_run;
};

// The pattern as "one literal character, repeated at least n times", when it
// is of that form: "c+" or "c{n,}" with n >= 1, where c is a character that
// is not a metacharacter or a backslash-escaped ASCII punctuation character.
std::optional<CharacterRun> as_character_run(std::string_view pattern) {
    if (pattern.empty()) {
        return std::nullopt;
    }
    std::string_view character;
    if (pattern[0] == '\\') {
        // Escapes such as \d or \s mean a class and not the character itself, so they are left to
        // ICU, as is \#.
        if (pattern.size() < 2 || !is_regex_metacharacter(pattern[1]) || pattern[1] == '#') {
            return std::nullopt;
        }
        character = pattern.substr(1, 1);
    } else {
        if (is_regex_metacharacter(pattern[0])) {
            return std::nullopt;
        }
        const DecodedChar c = decode_utf8(pattern, 0);
        if (!c.valid) {
            return std::nullopt;
        }
        character = pattern.substr(0, c.length);
    }
    const std::size_t quantifier_start = pattern[0] == '\\' ? 2 : character.size();
    // Everything behind the character must be the quantifier. For "ab+", "a+?" or "a{2,5}" the
    // rest fits neither form, and ICU takes the pattern.
    const std::string_view quantifier = pattern.substr(quantifier_start);
    if (quantifier == "+") {
        return CharacterRun{std::string(character), 1};
    }
    // The shortest form is "{n,}", 4 characters.
    if (quantifier.size() < 4 || quantifier.front() != '{' || !quantifier.ends_with(",}")) {
        return std::nullopt;
    }
    // Drops the "{" and the ",}": "{12,}" has 5 characters, so 5 - 3 = 2 remain, "12".
    const std::string_view digits = quantifier.substr(1, quantifier.size() - 3);
    std::size_t min_run = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), min_run);
    // The number must use up all the characters, which turns away "{2,3,}", and must fit size_t.
    // Zero is declined because "c{0,}" also matches the empty text, which a scan for runs cannot
    // find.
    if (error != std::errc() || end != digits.data() + digits.size() || min_run == 0) {
        return std::nullopt;
    }
    return CharacterRun{std::string(character), min_run};
}

} // namespace

std::expected<std::unique_ptr<Normalizer>, std::string>
make_replace_normalizer(ReplacePatternKind kind, std::string_view pattern, std::string content) {
    if (pattern.empty()) {
        return std::unexpected(std::string("Replace normalizer with an empty pattern"));
    }
    if (kind == ReplacePatternKind::String) {
        return std::make_unique<LiteralReplace>(std::string(pattern), std::move(content));
    }
    // This has to come before the compilation, as the scan needs no ICU pattern at all.
    if (auto run = as_character_run(pattern)) {
        return std::make_unique<CharacterRunReplace>(std::move(run->character), run->min_run,
                                                     std::move(content));
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse_error{};
    std::unique_ptr<icu::RegexPattern> regex(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                       pattern.data(), static_cast<std::int32_t>(pattern.size()))),
                                   0, parse_error, status));
    if (U_FAILURE(status) || !regex) {
        return std::unexpected(fmt::format("Replace normalizer regex '{}' does not compile: {}",
                                           pattern, u_errorName(status)));
    }
    return std::make_unique<RegexReplace>(std::move(regex), std::move(content));
}

} // namespace velk::embedding::detail
