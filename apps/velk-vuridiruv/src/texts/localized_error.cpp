// Errors turned into texts in the user's language, and the language switch.

#include "velk/app/config.hpp"
#include "velk/app/flow_view.hpp"
#include "velk/app/menu_model.hpp"
#include "velk/app/texts.hpp"
#include "velk/base/json/json_error.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/text/text.hpp"
#include "velk/core/envelope.hpp"
#include "velk/parser/load_error.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

namespace velk::app {

using velk::detail::os_error_text;

namespace {

// Lead bytes that can begin a well-formed sequence of two to four bytes.
bool is_lead_byte(unsigned char byte) noexcept {
    // 0xC0 and 0xC1 could begin only overlong forms, and 0xF5 upwards would pass U+10FFFF, so both
    // ranges are left out.
    return byte >= 0xC2 && byte <= 0xF4;
}

} // namespace

// pos moves only past bytes already found well-formed, so at the first bad sequence it is itself
// the valid_up_to of the error.
std::optional<Utf8Error> Utf8Error::find(std::string_view bytes) noexcept {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Runs of ASCII, nearly all of a flow file, are passed eight bytes at
        // a time without decoding.
        std::uint64_t word = 0;
        if (pos + sizeof word <= bytes.size()) {
            std::memcpy(&word, bytes.data() + pos, sizeof word);
            // The mask tests the top bit of all eight bytes at once, so byte order does not
            // matter; memcpy is used because pos need not be aligned.
            if ((word & 0x8080808080808080u) == 0) {
                pos += sizeof word;
                continue;
            }
        }
        // Reached for a tail shorter than eight bytes, or for ASCII that shares its word with a
        // non-ASCII byte.
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const DecodedScalar decoded = decode_scalar(bytes, pos);
        if (!decoded.valid) {
            // A sequence cut short by the end of the text could still be
            // completed; any other malformed part could not.
            const bool cut_short = pos + decoded.length == bytes.size() &&
                                   is_lead_byte(static_cast<unsigned char>(bytes[pos]));
            // A text ending in a lone 0xE2 is incomplete and gets no length. A stray 0x80 at the
            // end also reaches the last byte, but it can begin nothing, so it is reported with its
            // length.
            if (cut_short)
                return Utf8Error{pos, std::nullopt};
            return Utf8Error{pos, decoded.length};
        }
        pos += decoded.length;
    }
    return std::nullopt;
}

std::string Utf8Error::message() const {
    if (error_len)
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len,
                           valid_up_to);
    return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

// The other overloads end here once their error is a text; the language comes from env, so callers
// pass none.
std::string localized_error(const AppEnv& env, std::string_view key, std::string_view detail) {
    return error_text(key, current_lang(env), detail);
}

std::string localized_error(const AppEnv& env, std::string_view key, const LoadError& error) {
    return localized_error(env, key, std::string_view(error.message()));
}

std::string localized_error(const AppEnv& env, std::string_view key, const json::JsonError& error) {
    return localized_error(env, key, std::string_view(error.text()));
}

std::string localized_error(const AppEnv& env, std::string_view key, const CryptoError& error) {
    return localized_error(env, key, std::string_view(error.message()));
}

std::string localized_error(const AppEnv& env, std::string_view key, const Utf8Error& error) {
    // message() returns a temporary string; it lives until the whole call expression ends, so the
    // view stays valid throughout.
    return localized_error(env, key, std::string_view(error.message()));
}

std::string localized_error(const AppEnv& env, std::string_view key, const std::error_code& error) {
    return localized_error(env, key, std::string_view(os_error_text(error)));
}

// One language serves both the template and the digit grouping: 12345 steps read "12.345" in
// German and "12,345" in English.
std::string step_limit_error(const AppEnv& env, std::uint64_t steps) {
    const std::string lang = current_lang(env);
    return error_text("err.tooManySteps", lang, count_text(steps, lang),
                      count_text(shown_step_limit, lang));
}

std::expected<void, std::string> set_lang(const AppEnv& env, std::string_view lang,
                                          const MenuLabels* labels) {
    const std::string code = normalize_lang(lang);
    // The whole configuration is loaded and stored again so that the other settings survive the
    // change of language.
    VelkConfig config = load_config(env);
    config.lang = code;
    // Storing comes first: when it fails, the error goes back to the caller and the menu keeps its
    // old labels.
    if (auto stored = store_config(env, config); !stored)
        return stored;
    if (labels != nullptr)
        relabel_menu(*labels, code);
    return {};
}

} // namespace velk::app
