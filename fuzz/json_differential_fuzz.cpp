// The one-pass JSON tokenizer against the nlohmann-based one it replaced
// (json_sax_tape/): on every input both must give the same tokens (kinds,
// ends, numbers bit for bit, the same string texts, the same matching
// brackets) and, where the text breaks the grammar, the same error message,
// line and column. Every JsonReader answer is a function of these tokens and
// that error, so agreeing here is agreeing everywhere the reader reads texts.
// What parse_json accepts is also tokenized back as a value both ways.

#include "fuzz_check.hpp"
#include "json/json_tape.hpp"
#include "json_sax_tape/sax_tape.hpp"
#include "velk/base/json/json_reader.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velk::json::JsonError;
using velk::json::detail::Token;
using velk::json::detail::TokenKind;

// `text` with bytes outside printable ASCII as \xNN, for the report.
std::string shown(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            out += fmt::format("\\x{:02x}", byte);
        }
    }
    return out;
}

bool is_text(TokenKind kind) noexcept {
    return kind == TokenKind::String || kind == TokenKind::Key;
}

// Compares two tapes; `text_of_new`/`text_of_old` give the strings.
template <class NewText, class OldText>
void compare_tapes(const std::vector<Token>& fresh, const std::vector<Token>& former,
                   NewText text_of_new, OldText text_of_old, std::string_view input) {
    const auto where = [&](std::size_t i) {
        return fmt::format("token {} of {} / {}; input {}", i, fresh.size(), former.size(),
                           shown(input));
    };
    if (fresh.size() != former.size()) {
        velk::fuzz::fail("token counts differ", where(0));
    }
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const Token& a = fresh[i];
        const Token& b = former[i];
        if (a.kind() != b.kind()) {
            velk::fuzz::fail("token kinds differ", where(i));
        }
        if (a.end() != b.end()) {
            velk::fuzz::fail("token ends differ", where(i));
        }
        if (is_text(a.kind())) {
            if (text_of_new(a) != text_of_old(b)) {
                velk::fuzz::fail("token texts differ", where(i));
            }
        } else if (a.kind() != TokenKind::EndArray && a.kind() != TokenKind::EndObject &&
                   a.bits != b.bits) {
            // End tokens of the new tape carry counts the old one never had.
            velk::fuzz::fail("token values differ", where(i));
        }
    }
}

void compare_value_tapes(const velk::json::JsonValue& value, std::string_view input) {
    std::vector<Token> fresh;
    velk::json::detail::tokenize_value(value, fresh);
    std::vector<Token> former;
    std::vector<std::string> former_texts;
    velk::json::sax_tape::tokenize_value(value, former, former_texts);
    const std::string no_decoded;
    compare_tapes(
        fresh, former,
        [&](const Token& t) {
            return velk::json::detail::token_text(t, {}, no_decoded, /*from_text=*/false);
        },
        [&](const Token& t) { return std::string_view(former_texts[t.bits]); }, input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::vector<Token> fresh;
    std::string decoded;
    JsonError fresh_error;
    velk::json::detail::tokenize_text(text, fresh, decoded, fresh_error);

    std::vector<Token> former;
    std::vector<std::string> former_texts;
    JsonError former_error;
    velk::json::sax_tape::tokenize_text(text, former, former_texts, former_error);

    compare_tapes(
        fresh, former,
        [&](const Token& t) {
            return velk::json::detail::token_text(t, text, decoded, /*from_text=*/true);
        },
        [&](const Token& t) { return std::string_view(former_texts[t.bits]); }, text);
    if (!fresh.empty() && fresh.back().kind() == TokenKind::Error && fresh_error != former_error) {
        velk::fuzz::fail("errors differ",
                         fmt::format("new {}, old {}; input {}", shown(fresh_error.text()),
                                     shown(former_error.text()), shown(text)));
    }

    if (const auto value = velk::json::parse_json(text)) {
        compare_value_tapes(*value, text);
    }
    return 0;
}
