#pragma once

// The text of a tokenizer.json read into a JSON document. The vocabulary at
// "model" / "vocab", when it is an array, is moved into a compact UnigramVocab
// (the 250,000-piece vocabularies of multilingual models would otherwise stay
// one JSON value per piece); everything else stays in the document.

#include "embedding/unigram.hpp"
#include "velk/base/json/json_value.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velk::embedding::detail {

struct TokenizerJsonDocument {
    // The document; "model" / "vocab" is null in it when `vocab` holds it.
    json::JsonValue root;
    // The array at "model" / "vocab", when it was one.
    std::optional<UnigramVocab> vocab;
    // Why that array is not a list of [piece, score] pairs; empty when it is.
    std::string vocab_error;
};

// Fails only when the text is not JSON: "tokenizer.json is not valid JSON: "
// and the reader's description with its position, or "JSON nested deeper than
// 64 levels" in its place. A UTF-8 byte-order mark before the text is passed
// over.
[[nodiscard]] std::expected<TokenizerJsonDocument, std::string>
parse_tokenizer_json(std::string_view json_text);

} // namespace velk::embedding::detail
