#pragma once

// Token sequences for JsonReader: one token per value, name and bracket, with
// the index of the matching closing bracket on every opening one, ending in an
// End token or, where a text breaks the grammar, an Error token.
//
// A text is read whole, in one pass, before anything is taken from it: the
// same walk checks the grammar, decodes numbers, places every token and, where
// the text goes wrong, names the problem. Keeping all tokens lets a record
// reader skip a value in one step and report problems in document order.
//
// Strings and names are not copied while tokenizing. A String or Key token
// refers to its text (token_text() below):
//   - over a text, `bits` is the offset of the string's first byte inside the
//     quotes, and the string ends just before the closing quote at `end - 1`;
//     a string with escapes is decoded once into the reader's side buffer,
//     and then `bits` has decoded_flag set and gives the offset of its record
//     there (the length as 8 bytes, then the bytes);
//   - over a value held in memory, `bits` is the address of the std::string
//     that holds it inside that value.
// An EndArray or EndObject token from a text carries its container's number
// of items or members in `bits`, so a reader can size what it builds.

#include "velk/base/json/json_error.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_value.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace velk::json::detail {

inline constexpr std::uint64_t decoded_flag = std::uint64_t{1} << 63;

// Tokens of `text`, escaped strings decoded into `decoded`. When the last
// token is Error, `error` says what is wrong: a syntax error, "out of memory",
// or "text too long" (at line 1 column 0) for a text longer than
// max_token_offset, which is not read at all.
void tokenize_text(std::string_view text, std::vector<Token>& tokens, std::string& decoded,
                   JsonError& error);

// Tokens of a value held in memory (object members in their order, a member
// whose name the object marks as repeated twice over); no positions, always
// ending in End. The tokens refer to the value's strings: it must outlive them.
void tokenize_value(const JsonValue& value, std::vector<Token>& tokens);

// The text of a String or Key token made by tokenize_text (`from_text`) or
// tokenize_value.
[[nodiscard]] inline std::string_view token_text(const Token& t, std::string_view text,
                                                 const std::string& decoded,
                                                 bool from_text) noexcept {
    if (!from_text) {
        return *reinterpret_cast<const std::string*>(static_cast<std::uintptr_t>(t.bits));
    }
    if ((t.bits & decoded_flag) != 0) {
        const auto at = static_cast<std::size_t>(t.bits & ~decoded_flag);
        std::uint64_t length = 0;
        std::memcpy(&length, decoded.data() + at, sizeof length);
        return {decoded.data() + at + sizeof length, static_cast<std::size_t>(length)};
    }
    const auto start = static_cast<std::size_t>(t.bits);
    return text.substr(start, t.end() - 1 - start);
}

} // namespace velk::json::detail
