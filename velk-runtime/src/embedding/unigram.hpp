#pragma once

// The Unigram model of a tokenizer.json: a vocabulary of pieces with
// log-probability scores. A pre-tokenized piece of text is segmented into the
// sequence of vocabulary pieces with the highest total score (Viterbi), the
// way the Hugging Face tokenizers library does it:
//   - every piece of the vocabulary takes part, special pieces included;
//   - a character that no single-character piece covers may be taken as an
//     unknown token, scored as the lowest score of the vocabulary minus 10;
//   - adjacent unknown tokens are fused into one; the fused text is looked up
//     in the vocabulary again, then (with "byte_fallback") spelled as <0xNN>
//     byte pieces when all of them exist, else it is the unknown id;
//   - on a tie, the path found first stays: the one whose last token starts
//     earliest.
// Immutable once built; encode may run on several threads at once.

#include "embedding/unigram_trie.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::embedding::detail {

// The vocabulary as read from the file: the pieces' texts one after another
// in `text`, piece i being text[offsets[i], offsets[i + 1]).
struct UnigramVocab {
    std::string text;
    std::vector<std::size_t> offsets{0};
    std::vector<double> scores;

    [[nodiscard]] std::size_t size() const { return scores.size(); }
    [[nodiscard]] std::string_view piece(std::size_t i) const {
        return std::string_view(text).substr(offsets[i], offsets[i + 1] - offsets[i]);
    }
    void add(std::string_view piece, double score) {
        text.append(piece);
        offsets.push_back(text.size());
        scores.push_back(score);
    }
};

// Buffers that one encode call reuses from piece to piece.
struct UnigramScratch {
    struct Node {
        double score = 0;
        std::int64_t start = -1; // where the best path's last token starts; -1: none yet
        std::uint32_t id = 0;
    };
    std::vector<Node> lattice;
    std::vector<std::int64_t> reversed_ids;
    std::vector<std::int64_t> unknown_ids;
};

class UnigramModel {
public:
    // Refuses an empty vocabulary and an unknown id outside it.
    [[nodiscard]] static std::expected<UnigramModel, std::string>
    create(UnigramVocab vocab, std::uint64_t unk_id, bool byte_fallback);

    // Appends the ids of one pre-tokenized piece (valid UTF-8) to `ids`.
    void encode(std::string_view text, std::vector<std::int64_t>& ids,
                UnigramScratch& scratch) const;

    // The id of a piece of the vocabulary (the last one, when a text occurs twice).
    [[nodiscard]] std::optional<std::uint32_t> piece_id(std::string_view piece) const {
        return trie_.exact_match(piece);
    }

    [[nodiscard]] std::size_t vocab_size() const { return scores_.size(); }

private:
    UnigramModel() = default;

    // Appends the ids of a run of unknown characters.
    void append_unknown(std::string_view text, std::vector<std::int64_t>& ids) const;

    PieceTrie trie_;
    std::vector<double> scores_; // by id
    std::uint32_t unk_id_ = 0;
    double unk_score_ = 0;
    bool byte_fallback_ = false;
    std::array<std::optional<std::uint32_t>, 256> byte_ids_{};
};

} // namespace velk::embedding::detail
