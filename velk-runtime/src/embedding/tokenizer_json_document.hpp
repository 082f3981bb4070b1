#pragma once

// The text of a tokenizer.json read into a JSON document, fast enough for the
// 250,000-piece vocabularies of multilingual models: the vocabulary at
// "model" / "vocab", when it is an array, is taken straight into a compact
// UnigramVocab instead of one JSON value per piece; everything else becomes
// an ordinary nlohmann::json document.

#include "embedding/unigram.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velk::embedding::detail {

struct TokenizerJsonDocument {
    // The document; "model" / "vocab" is null in it when `vocab` holds it.
    nlohmann::json root;
    // The array at "model" / "vocab", when it was one.
    std::optional<UnigramVocab> vocab;
    // Why that array is not a list of [piece, score] pairs; empty when it is.
    std::string vocab_error;
};

// Fails only when the text is not JSON (the description names the position).
[[nodiscard]] std::expected<TokenizerJsonDocument, std::string>
parse_tokenizer_json(std::string_view json_text);

} // namespace velk::embedding::detail
