#pragma once

// The reader's tokenizer as it was before it read texts in one pass of its
// own: nlohmann-json's SAX parser checked the grammar and decoded strings and
// numbers, its events became tokens, and where it gave up sax_syntax.hpp named
// the problem. Kept only for the differential fuzz program, which holds the
// one-pass tokenizer to the same tokens, positions and messages.
//
// Tokens are those of json_tape.hpp, except that String and Key tokens give
// the index of their text in `texts` and End tokens carry no count.

#include "velk/base/json/json_error.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_value.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace velk::json::sax_tape {

// Tokens of `text`, the texts of its strings and names in `texts`. When the
// last token is Error, `error` says what is wrong.
void tokenize_text(std::string_view text, std::vector<detail::Token>& tokens,
                   std::vector<std::string>& texts, JsonError& error);

// Tokens of a value held in memory (object members in their order, a member
// whose name the object marks as repeated twice over); no positions, always
// ending in End.
void tokenize_value(const JsonValue& value, std::vector<detail::Token>& tokens,
                    std::vector<std::string>& texts);

} // namespace velk::json::sax_tape
