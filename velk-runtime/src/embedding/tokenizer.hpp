#pragma once

// The tokenizer of a text-embedding model, read from a Hugging Face
// "tokenizer.json": normaliser, pre-tokenizer, Unigram model and the
// post-processor's special tokens. It supports the component types that the
// multilingual (XLM-RoBERTa family) files use; a file naming any other
// component type is refused with a message naming it, never read half-way.
//
// A Tokenizer is immutable once built; encode may be called from several
// threads at once.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::embedding {

class Tokenizer {
public:
    // Reads the text of a tokenizer.json file. The error is a description in
    // English, e.g. "unsupported normalizer type 'BertNormalizer'".
    [[nodiscard]] static std::expected<Tokenizer, std::string>
    from_json(std::string_view json_text);

    Tokenizer(Tokenizer&&) noexcept;
    Tokenizer& operator=(Tokenizer&&) noexcept;
    ~Tokenizer();

    // The token ids of one text (valid UTF-8), with the post-processor's
    // special tokens, cut to at most `max_tokens` ids the way the truncation
    // of the Hugging Face tokenizers does it: the content is cut so that the
    // special tokens still fit, so a long text still ends in the end token.
    // (Below that many ids, the front of the result is kept. An invalid byte
    // in the text is read as U+FFFD, as sentencepiece does.)
    [[nodiscard]] std::vector<std::int64_t> encode(std::string_view text,
                                                   std::size_t max_tokens) const;

    // The id of a token of the vocabulary or of the added tokens, e.g. "<pad>".
    [[nodiscard]] std::optional<std::int64_t> token_to_id(std::string_view token) const;

    // The pad id the file names at "padding" / "pad_id", when that is an
    // integer; read with the rest so the file is parsed once.
    [[nodiscard]] std::optional<std::int64_t> padding_id() const noexcept;

private:
    struct Impl;
    explicit Tokenizer(std::unique_ptr<const Impl> impl) noexcept;
    std::unique_ptr<const Impl> impl_;
};

} // namespace velk::embedding
