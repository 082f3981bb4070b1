#pragma once

// Reading the components of a tokenizer.json: normalizer, pre_tokenizer,
// model, post_processor and added_tokens, and the pad id of "padding". Other
// members ("version", "truncation", the rest of "padding", "decoder") play no
// part in encoding and are not read. A component of a type that is not
// supported is refused with a message naming the type, e.g. "unsupported
// normalizer type 'BertNormalizer'".

#include "embedding/normalizers.hpp"
#include "embedding/post_processor.hpp"
#include "embedding/pre_tokenizers.hpp"
#include "embedding/tokenizer_added_tokens.hpp"
#include "embedding/tokenizer_json_document.hpp"
#include "embedding/unigram.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::embedding::detail {

struct TokenizerParts {
    std::unique_ptr<Normalizer> normalizer;      // null: none
    std::unique_ptr<PreTokenizer> pre_tokenizer; // null: none
    UnigramModel model;
    PostProcessor post_processor;
    // With their final ids: a token whose text is a piece of the vocabulary
    // has that piece's id, as the Hugging Face library assigns it.
    std::vector<AddedToken> added_tokens;
    // "padding" / "pad_id", when that is an integer.
    std::optional<std::int64_t> padding_id;
};

// Reads the text (see parse_tokenizer_json for its errors) and then the
// document as below.
[[nodiscard]] std::expected<TokenizerParts, std::string>
read_tokenizer_json(std::string_view json_text);

// Reads a parsed document; its vocabulary is moved out of it.
[[nodiscard]] std::expected<TokenizerParts, std::string>
read_tokenizer_json(TokenizerJsonDocument& document);

} // namespace velk::embedding::detail
