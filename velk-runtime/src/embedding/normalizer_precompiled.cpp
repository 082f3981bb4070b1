/*
 * Rewrites a text by the replacement rules of a charsmap, one grapheme cluster at a time.
 * normalize looks up lone ASCII characters directly and hands everything else to
 * grapheme_cluster_end and then map_cluster, which tries the cluster as a whole before it falls
 * back to single characters. The result grows in the caller's second buffer and is swapped into
 * the text at the end.
 */
#include "embedding/normalizer_precompiled.hpp"

#include "embedding/normalizer_graphemes.hpp"
#include "embedding/tokenizer_utf8.hpp"

#include <algorithm>

namespace velk::embedding::detail {

namespace {

// Clusters at least this long are always mapped character by character.
constexpr std::size_t whole_cluster_limit = 6;

class PrecompiledNormalizer final : public Normalizer {
public:
    explicit PrecompiledNormalizer(PrecompiledCharsmap charsmap)
        : charsmap_(std::move(charsmap)),
          keeps_ascii_words_(keeps_letters_digits_and_space(charsmap_)) {}

    void normalize(std::string& text, std::string& out) const override {
        out.clear();
        out.reserve(text.size() + text.size() / 8);
        const std::string_view view(text);
        std::size_t pos = 0;
        while (pos < view.size()) {
            const auto byte = static_cast<unsigned char>(view[pos]);
            // An ASCII byte alone does not settle it: in "e" + U+0301 the next byte is 0xCC, so
            // the pair must take the cluster path below.
            if (byte < 0x80 && starts_ascii_cluster(view, pos)) {
                // A cluster of one ASCII character, the common case.
                if (const auto replacement = charsmap_.ascii_replacement(byte)) {
                    out.append(*replacement);
                } else {
                    out.push_back(static_cast<char>(byte));
                }
                ++pos;
                continue;
            }
            const std::size_t end = grapheme_cluster_end(view, pos);
            map_cluster(view.substr(pos, end - pos), out);
            pos = end;
        }
        // After the swap the second buffer holds the old text, which is of no further use.
        text.swap(out);
    }

    // Clusters never reach across a space after an ASCII letter or digit;
    // the rules must leave those characters as they are.
    bool cuttable_at_spaces() const override { return keeps_ascii_words_; }

private:
    static bool keeps_letters_digits_and_space(const PrecompiledCharsmap& charsmap) {
        for (unsigned char c = ' '; c < 0x80; ++c) {
            const bool word =
                (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            if ((word || c == ' ') && charsmap.ascii_replacement(c).has_value()) {
                return false;
            }
        }
        return true;
    }

    // True when the ASCII character at `pos` is a cluster by itself: what
    // follows is another ASCII character (except LF after CR) or nothing.
    static bool starts_ascii_cluster(std::string_view text, std::size_t pos) {
        // This test also keeps the read of the next byte inside the text.
        if (pos + 1 == text.size()) {
            return true;
        }
        const auto next = static_cast<unsigned char>(text[pos + 1]);
        return next < 0x80 && !(text[pos] == '\r' && next == '\n');
    }

    void map_cluster(std::string_view cluster, std::string& out) const {
        const std::size_t first_length =
            utf8_length_of_lead(static_cast<unsigned char>(cluster[0]));
        // A cluster of one character skips this branch, since the loop below makes the same
        // lookup. "e" + U+0302 + U+0301 has 1 + 2 + 2 = 5 bytes and enters; at 6 bytes a cluster
        // no longer does.
        if (cluster.size() > first_length && cluster.size() < whole_cluster_limit) {
            if (const auto replacement = charsmap_.shortest_prefix_match(cluster)) {
                // The replacement stands for the entire cluster, so bytes after the matched key
                // are dropped with it.
                out.append(*replacement);
                return;
            }
        }
        std::size_t pos = 0;
        while (pos < cluster.size()) {
            // The minimum keeps the step inside the cluster if a lead byte announces more bytes
            // than are left.
            const std::size_t length =
                std::min(utf8_length_of_lead(static_cast<unsigned char>(cluster[pos])),
                         cluster.size() - pos);
            const std::string_view character = cluster.substr(pos, length);
            if (const auto replacement = charsmap_.shortest_prefix_match(character)) {
                out.append(*replacement);
            } else {
                out.append(character);
            }
            pos += length;
        }
    }

    // Must stay declared before keeps_ascii_words_: members are initialised in this order, and the
    // flag is computed from the charsmap already moved in here.
    PrecompiledCharsmap charsmap_;
    bool keeps_ascii_words_;
};

} // namespace

std::unique_ptr<Normalizer> make_precompiled_normalizer(PrecompiledCharsmap charsmap) {
    return std::make_unique<PrecompiledNormalizer>(std::move(charsmap));
}

} // namespace velk::embedding::detail
