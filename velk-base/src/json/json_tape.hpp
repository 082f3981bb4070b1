#pragma once

// Token sequences for JsonReader: one token per value, name and bracket, with
// the index of the matching closing bracket on every opening one, ending in an
// End token or, where a text breaks the grammar, an Error token.
//
// A text is read whole before anything is taken from it: nlohmann-json's SAX
// parser checks the grammar and decodes strings and numbers, its events become
// tokens, and where it gives up json_syntax.hpp names the problem. Keeping all
// tokens lets a record reader skip a value in one step and report problems in
// document order.

#include "velk/base/json/json_error.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_value.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace velk::json::detail {

// Tokens of `text`, the texts of its strings and names in `texts`. When the
// last token is Error, `error` says what is wrong.
void tokenize_text(std::string_view text, std::vector<Token>& tokens,
                   std::vector<std::string>& texts, JsonError& error);

// Tokens of a value held in memory (object members in their order, a member
// whose name the object marks as repeated twice over); no positions, always
// ending in End.
void tokenize_value(const JsonValue& value, std::vector<Token>& tokens,
                    std::vector<std::string>& texts);

} // namespace velk::json::detail
