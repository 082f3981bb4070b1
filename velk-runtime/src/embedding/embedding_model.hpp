#pragma once

// The network of a text-embedding model: an encoder in ONNX form, run by ONNX
// Runtime on its default CPU execution provider. It takes a batch of token
// ids with their attention mask and gives the hidden vector of every token.
//
// The network's inputs are found by name: "input_ids" (required),
// "attention_mask" and "token_type_ids" (fed when the network has them; the
// token types are all 0), each int64 [batch, seq]; any other input is refused.
// The output used is the one named "last_hidden_state", or else the first,
// a float tensor [batch, seq, hidden].
//
// An EmbeddingModel is immutable after creation; run may be called from
// several threads at once (ONNX Runtime's Session::Run is thread-safe).

#include <onnxruntime_cxx_api.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::embedding {

// Token ids of several texts, padded to one length: row-major [batch, seq].
struct TokenBatch {
    std::size_t batch = 0;
    std::size_t seq = 0;
    std::vector<std::int64_t> ids;  // batch * seq
    std::vector<std::int64_t> mask; // 1 for a text's tokens, 0 for padding

    // The texts' ids, each padded with `pad_id` to the longest.
    [[nodiscard]] static TokenBatch padded(std::span<const std::vector<std::int64_t>> texts,
                                           std::int64_t pad_id);
};

// The network's output for one batch: float [batch, seq, hidden], checked.
class HiddenStates {
public:
    [[nodiscard]] std::size_t batch() const noexcept { return batch_; }
    [[nodiscard]] std::size_t seq() const noexcept { return seq_; }
    [[nodiscard]] std::size_t hidden() const noexcept { return hidden_; }
    // batch * seq * hidden values, row-major.
    [[nodiscard]] std::span<const float> values() const noexcept { return values_; }

private:
    friend class EmbeddingModel;
    HiddenStates(Ort::Value tensor, std::size_t batch, std::size_t seq, std::size_t hidden);

    Ort::Value tensor_; // owns the memory that values_ views
    std::size_t batch_;
    std::size_t seq_;
    std::size_t hidden_;
    std::span<const float> values_;
};

class EmbeddingModel {
public:
    // Prepares the network given as the bytes of an ONNX file. The error is
    // a description in English (ONNX Runtime's own text for a network it
    // cannot load).
    [[nodiscard]] static std::expected<EmbeddingModel, std::string>
    from_bytes(std::string_view onnx_bytes);

    EmbeddingModel(EmbeddingModel&&) noexcept;
    EmbeddingModel& operator=(EmbeddingModel&&) noexcept;
    ~EmbeddingModel();

    // Runs the network once over the batch. The output's element type, rank
    // and shape are checked against the batch, so a network with another
    // output gives an error, never a read out of bounds.
    [[nodiscard]] std::expected<HiddenStates, std::string> run(const TokenBatch& tokens) const;

private:
    struct Impl;
    explicit EmbeddingModel(std::unique_ptr<const Impl> impl) noexcept;
    std::unique_ptr<const Impl> impl_;
};

} // namespace velk::embedding
