/*
 * Provides the general normalisation steps: a chain of steps, the Unicode forms, stripping and
 * lowercasing. They share one contract: normalize changes the text in place and may use the second
 * string as a work buffer, whose content means nothing afterwards. The chain passes the same two
 * strings from step to step, so each step works on the result of the one before.
 * cuttable_at_spaces tells whether a text may be split at such a space and its parts normalised
 * separately with the same result.
 */
#include "embedding/normalizers.hpp"

#include "embedding/tokenizer_utf8.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace velk::embedding::detail {

namespace {

// Owns its steps and runs them in the given order, which matters wherever one step produces what a
// later one looks for.
class SequenceNormalizer final : public Normalizer {
public:
    explicit SequenceNormalizer(std::vector<std::unique_ptr<Normalizer>> steps)
        : steps_(std::move(steps)) {}

    void normalize(std::string& text, std::string& scratch) const override {
        for (const auto& step : steps_) {
            step->normalize(text, scratch);
        }
    }

    bool cuttable_at_spaces() const override {
        // One step that forbids cutting forbids it for the whole chain. An empty chain allows it,
        // as all_of is true for no elements, and leaves the text as it is.
        return std::all_of(steps_.begin(), steps_.end(),
                           [](const auto& step) { return step->cuttable_at_spaces(); });
    }

private:
    std::vector<std::unique_ptr<Normalizer>> steps_;
};

class UnicodeNormalizer final : public Normalizer {
public:
    explicit UnicodeNormalizer(UnicodeForm form) : form_(form) {}

    void normalize(std::string& text, std::string& scratch) const override {
        if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
            return; // beyond what ICU's byte interfaces take
        }
        UErrorCode status = U_ZERO_ERROR;
        // ICU's instances are process-wide singletons, safe on any thread.
        const icu::Normalizer2* normalizer = form_ == UnicodeForm::NFC
                                                 ? icu::Normalizer2::getNFCInstance(status)
                                                 : icu::Normalizer2::getNFKCInstance(status);
        if (U_FAILURE(status) || normalizer == nullptr) {
            return; // ICU's data is linked in; this does not happen in practice
        }
        const icu::StringPiece input(text.data(), static_cast<std::int32_t>(text.size()));
        // Text already in the form returns here, before anything is copied.
        if (normalizer->isNormalizedUTF8(input, status) && U_SUCCESS(status)) {
            return;
        }
        // ICU functions do nothing when handed a failed status, so an error from the check above
        // must be cleared before the real conversion.
        status = U_ZERO_ERROR;
        scratch.clear();
        // The sink appends to the string, hence the clear before it; the size is only a hint for
        // reserving room.
        icu::StringByteSink<std::string> sink(&scratch, static_cast<std::int32_t>(text.size()));
        normalizer->normalizeUTF8(0, input, sink, nullptr, status);
        // On failure the text keeps its old content, and the partial output stays behind in
        // scratch.
        if (U_SUCCESS(status)) {
            text.swap(scratch);
        }
    }

    // A space after a letter or digit is a normalisation boundary, and the
    // forms keep ASCII letters, digits and spaces.
    bool cuttable_at_spaces() const override { return true; }

private:
    UnicodeForm form_;
};

bool is_white_space(char32_t cp) {
    return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0;
}

class StripNormalizer final : public Normalizer {
public:
    StripNormalizer(bool left, bool right) : left_(left), right_(right) {}

    // Finds both ends first and erases afterwards. A text of nothing but white space moves `begin`
    // up to `end`, skips the right-hand loop and ends up empty.
    void normalize(std::string& text, std::string&) const override {
        std::size_t begin = 0;
        std::size_t end = text.size();
        if (left_) {
            while (begin < end) {
                const DecodedChar c = decode_utf8(text, begin);
                if (!is_white_space(c.code_point)) {
                    break;
                }
                begin += c.length;
            }
        }
        if (right_) {
            while (end > begin) {
                std::size_t start = end - 1;
                // Steps back over continuation bytes (binary 10xxxxxx) to the start of the last
                // character: for U+3000, the bytes E3 80 80, from end - 1 to end - 3. It does not
                // go below `begin`.
                while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
                    --start;
                }
                if (!is_white_space(decode_utf8(text, start).code_point)) {
                    break;
                }
                end = start;
            }
        }
        // The tail goes first, because erasing the front would shift `end`. For "  a " begin is 2
        // and end is 3: "  a", then "a".
        text.erase(end);
        text.erase(0, begin);
    }

    // Stripping each part would strip at the cut.
    bool cuttable_at_spaces() const override { return false; }

private:
    bool left_;
    bool right_;
};

class LowercaseNormalizer final : public Normalizer {
public:
    // Writes to scratch rather than in place because a character can change its byte length: the
    // Kelvin sign U+212A takes 3 bytes, its lowercase "k" only 1.
    void normalize(std::string& text, std::string& scratch) const override {
        scratch.clear();
        scratch.reserve(text.size());
        std::size_t pos = 0;
        while (pos < text.size()) {
            const auto byte = static_cast<unsigned char>(text[pos]);
            if (byte < 0x80) {
                scratch.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte));
                ++pos;
                continue;
            }
            const DecodedChar c = decode_utf8(text, pos);
            append_lowercase(scratch, c.code_point);
            pos += c.length;
        }
        text.swap(scratch);
    }

    // Each character is mapped without regard to its neighbours and a space stays a space, so
    // cutting changes nothing.
    bool cuttable_at_spaces() const override { return true; }

private:
    // The full mapping of the character alone, so that no context (such as a
    // final sigma) applies, as with Rust's char::to_lowercase.
    static void append_lowercase(std::string& out, char32_t cp) {
        // Two UTF-16 units hold any code point, those above U+FFFF as a surrogate pair. The macro
        // checks no bounds and advances source_length itself.
        std::array<UChar, 2> source{};
        std::int32_t source_length = 0;
        U16_APPEND_UNSAFE(source.data(), source_length, static_cast<UChar32>(cp));
        std::array<UChar, 8> lowered{};
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t length =
            u_strToLower(lowered.data(), static_cast<std::int32_t>(lowered.size()), source.data(),
                         source_length, "", &status);
        // When the mapping fails or does not fit, the character is kept as it was. A result of
        // exactly 8 units passes, since ICU reports the lack of a terminator only as a warning.
        if (U_FAILURE(status) || length > static_cast<std::int32_t>(lowered.size())) {
            append_utf8(out, cp);
            return;
        }
        // U16_NEXT moves i on by one or two units, so the loop has no increment of its own.
        for (std::int32_t i = 0; i < length;) {
            UChar32 unit = 0;
            U16_NEXT(lowered.data(), i, length, unit);
            append_utf8(out, static_cast<char32_t>(unit));
        }
    }
};

} // namespace

std::unique_ptr<Normalizer>
make_sequence_normalizer(std::vector<std::unique_ptr<Normalizer>> steps) {
    return std::make_unique<SequenceNormalizer>(std::move(steps));
}

std::unique_ptr<Normalizer> make_unicode_normalizer(UnicodeForm form) {
    return std::make_unique<UnicodeNormalizer>(form);
}

// With both flags false the text passes through unchanged.
std::unique_ptr<Normalizer> make_strip_normalizer(bool left, bool right) {
    return std::make_unique<StripNormalizer>(left, right);
}

std::unique_ptr<Normalizer> make_lowercase_normalizer() {
    return std::make_unique<LowercaseNormalizer>();
}

} // namespace velk::embedding::detail
