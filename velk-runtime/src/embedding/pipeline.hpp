#pragma once

// The text-embedding pipeline: tokenizer, network and mean pooling of one
// model, made from the bytes of its five files.
//
// A text is cut into at most `max_tokens` token ids (the tokenizer keeps its
// start and end tokens), the texts of one call are padded to the longest with
// the model's pad id and run through the network at once, and each text's
// vector is the mean of its tokens' hidden vectors. Vectors are not
// normalised.
//
// An EmbeddingPipeline is immutable after creation; embed may be called from
// several threads at once.

#include "embedding_model.hpp"
#include "tokenizer.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace velk::embedding {

// The contents of a model's files.
struct ModelFiles {
    std::string onnx;               // "model.onnx"
    std::string tokenizer;          // "tokenizer.json"
    std::string config;             // "config.json"
    std::string special_tokens_map; // "special_tokens_map.json"
    std::string tokenizer_config;   // "tokenizer_config.json"
};

// The input limit of a text, special tokens included.
inline constexpr std::size_t kMaxInputTokens = 512;

class EmbeddingPipeline {
public:
    // Reads the tokenizer and configuration files and prepares the network.
    // The limit is `max_tokens`, or the tokenizer settings' "model_max_length"
    // when that is a smaller positive integer. The pad id is that of the
    // special tokens' "pad_token" (a text or {"content": ...}) in the
    // tokenizer, else the tokenizer's "padding"."pad_id", else the
    // configuration's "pad_token_id", else 1.
    //
    // The error is a description in English: a file that is not JSON (or not
    // a JSON object), a tokenizer it cannot read, or ONNX Runtime's text for a
    // network it cannot load.
    [[nodiscard]] static std::expected<EmbeddingPipeline, std::string>
    create(const ModelFiles& files, std::size_t max_tokens = kMaxInputTokens);

    // One vector per text, in order; an empty list gives an empty list
    // without running the network. The error is a description in English.
    [[nodiscard]] std::expected<std::vector<std::vector<float>>, std::string>
    embed(std::span<const std::string> texts) const;

    // The padded token batch of the texts (the first step of embed); texts
    // must be valid UTF-8.
    [[nodiscard]] TokenBatch tokenize(std::span<const std::string> texts) const;

    [[nodiscard]] const EmbeddingModel& model() const noexcept { return model_; }
    [[nodiscard]] std::int64_t pad_id() const noexcept { return pad_id_; }
    [[nodiscard]] std::size_t max_tokens() const noexcept { return max_tokens_; }

private:
    EmbeddingPipeline(Tokenizer tokenizer, EmbeddingModel model, std::int64_t pad_id,
                      std::size_t max_tokens) noexcept;

    Tokenizer tokenizer_;
    EmbeddingModel model_;
    std::int64_t pad_id_;
    std::size_t max_tokens_;
};

} // namespace velk::embedding
