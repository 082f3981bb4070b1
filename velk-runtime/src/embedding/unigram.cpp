/*
 * Builds a Unigram model from a vocabulary and segments text with it. Encoding fills a lattice
 * forwards, one node per byte offset, then walks the best path back from the end, collecting ids
 * in reverse and resolving runs of unknown tokens on the way. The working state lives in the
 * caller's scratch, so concurrent calls each need their own.
 */
#include "embedding/unigram.hpp"

#include "embedding/tokenizer_utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace velk::embedding::detail {

namespace {

// What an unknown character scores below the lowest piece.
constexpr double unknown_penalty = 10.0;

} // namespace

std::expected<UnigramModel, std::string>
UnigramModel::create(UnigramVocab vocab, std::uint64_t unk_id, bool byte_fallback) {
    if (vocab.size() == 0) {
        return std::unexpected(std::string("Unigram model has an empty vocab"));
    }
    // Ids and the trie's states are 32-bit integers.
    if (vocab.size() > (std::size_t{1} << 28) || vocab.text.size() > (std::size_t{1} << 29)) {
        return std::unexpected(std::string("Unigram model vocab is too large"));
    }
    // Compared at 64 bits, before the id is narrowed below, so a huge value cannot wrap into the
    // valid range.
    if (unk_id >= vocab.size()) {
        return std::unexpected(fmt::format(
            "Unigram model unk_id {} is outside the vocab of {} pieces", unk_id, vocab.size()));
    }

    UnigramModel model;
    std::vector<PieceTrie::Key> keys;
    keys.reserve(vocab.size());
    double min_score = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < vocab.size(); ++i) {
        // A piece's position is its id, which is also its index in `scores_`.
        keys.push_back({vocab.piece(i), static_cast<std::uint32_t>(i)});
        min_score = std::min(min_score, vocab.scores[i]);
    }
    auto trie = PieceTrie::build(std::move(keys));
    if (!trie) {
        return std::unexpected(std::string("Unigram model vocab is too large"));
    }
    model.trie_ = std::move(*trie);
    model.scores_ = std::move(vocab.scores);
    model.unk_id_ = static_cast<std::uint32_t>(unk_id);
    // With a lowest score of -12.5, an unknown character scores -22.5.
    model.unk_score_ = min_score - unknown_penalty;
    model.byte_fallback_ = byte_fallback;
    // Needs the trie in place, as the lookups go through it. Byte 10 looks up "<0x0A>"; a byte
    // without such a piece keeps an empty entry.
    if (byte_fallback) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            model.byte_ids_[byte] = model.trie_.exact_match(fmt::format("<0x{:02X}>", byte));
        }
    }
    return model;
}

void UnigramModel::encode(std::string_view text, std::vector<std::int64_t>& ids,
                          UnigramScratch& scratch) const {
    const std::size_t size = text.size();
    if (size == 0) {
        return;
    }
    auto& lattice = scratch.lattice;
    // Node i describes the best path covering the first i bytes. Node 0 keeps score 0 and start
    // -1, the empty path that all others extend.
    lattice.assign(size + 1, UnigramScratch::Node{});

    const auto offer = [&](std::size_t start, std::size_t end, std::uint32_t id, double score) {
        UnigramScratch::Node& node = lattice[end];
        const double candidate = lattice[start].score + score;
        // Start positions are visited in rising order, so the strict comparison is what lets the
        // earliest start win a tie.
        if (node.start < 0 || candidate > node.score) {
            node.score = candidate;
            node.start = static_cast<std::int64_t>(start);
            node.id = id;
        }
    };

    for (std::size_t pos = 0; pos < size;) {
        // The clamp keeps a character cut off at the end of the text from reaching past the
        // lattice.
        const std::size_t char_length =
            std::min(utf8_length_of_lead(static_cast<unsigned char>(text[pos])), size - pos);
        bool single_character_piece = false;
        trie_.prefix_matches(text.substr(pos), [&](std::size_t length, std::uint32_t id) {
            offer(pos, pos + length, id, scores_[id]);
            single_character_piece = single_character_piece || length == char_length;
        });
        // Keeps the end of each character reachable. If "ab" at -5 is the only piece, the text
        // "ab" gets -5 from it against -30 from two unknowns, so the piece wins.
        if (!single_character_piece) {
            offer(pos, pos + char_length, unk_id_, unk_score_);
        }
        pos += char_length;
    }

    // Back from the end along the best path; runs of unknown tokens are fused.
    auto& reversed = scratch.reversed_ids;
    reversed.clear();
    std::size_t unknown_end = 0; // end of the pending run of unknown tokens; 0: none
    const auto flush_unknown = [&](std::size_t unknown_start) {
        if (unknown_end == 0) {
            return;
        }
        scratch.unknown_ids.clear();
        append_unknown(text.substr(unknown_start, unknown_end - unknown_start),
                       scratch.unknown_ids);
        // The run's ids come in text order and are added backwards, since the whole list is
        // reversed at the end.
        reversed.insert(reversed.end(), scratch.unknown_ids.rbegin(), scratch.unknown_ids.rend());
        unknown_end = 0;
    };
    std::size_t end = size;
    while (end > 0) {
        const UnigramScratch::Node& node = lattice[end];
        if (node.start < 0) {
            break; // not reached; cannot happen for valid UTF-8
        }
        const auto start = static_cast<std::size_t>(node.start);
        // Decided by id, so text that matches the unknown piece itself joins the run too.
        if (node.id == unk_id_) {
            if (unknown_end == 0) {
                unknown_end = end;
            }
        } else {
            // The pending run lies to the right of this token, so it must be written first; it
            // begins where this token ends.
            flush_unknown(end);
            reversed.push_back(node.id);
        }
        end = start;
    }
    // A run that reaches the start of the text has no known token before it to trigger the flush.
    flush_unknown(end);
    ids.insert(ids.end(), reversed.rbegin(), reversed.rend());
}

void UnigramModel::append_unknown(std::string_view text, std::vector<std::int64_t>& ids) const {
    // A fused run may spell a piece of its own.
    if (const auto id = trie_.exact_match(text)) {
        ids.push_back(*id);
        return;
    }
    // All or nothing: one byte without a piece sends the whole run to the unknown id. With all
    // present, "é" becomes the ids of <0xC3> and <0xA9>.
    if (byte_fallback_ && std::all_of(text.begin(), text.end(), [&](char c) {
            return byte_ids_[static_cast<unsigned char>(c)].has_value();
        })) {
        for (const char c : text) {
            ids.push_back(*byte_ids_[static_cast<unsigned char>(c)]);
        }
        return;
    }
    // One id for the whole run, however many characters it holds.
    ids.push_back(unk_id_);
}

} // namespace velk::embedding::detail
