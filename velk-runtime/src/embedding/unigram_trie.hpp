#pragma once

// The pieces of a Unigram vocabulary in a double-array trie over their UTF-8
// bytes: from a state, the byte c leads to units[base + c] when that unit's
// check names the state. Walking the text from a position finds every piece
// that starts there in one pass, at one array step per byte.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velk::embedding::detail {

class PieceTrie {
public:
    struct Key {
        std::string_view bytes;
        std::uint32_t id;
    };

    PieceTrie() = default;

    // Builds the trie, or nothing when the keys are too many for 32-bit state
    // numbers. Keys may come in any order; when a text appears more than
    // once, the highest id is kept. An empty key is kept for exact_match only.
    [[nodiscard]] static std::optional<PieceTrie> build(std::vector<Key> keys);

    // The id of a key equal to `text`.
    [[nodiscard]] std::optional<std::uint32_t> exact_match(std::string_view text) const;

    // Calls on_match(length, id) for every key that is a prefix of `text`,
    // shortest first.
    template <typename OnMatch>
    void prefix_matches(std::string_view text, OnMatch&& on_match) const {
        const std::size_t size = units_.size();
        std::size_t state = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t next =
                static_cast<std::size_t>(units_[state].base) + static_cast<unsigned char>(text[i]);
            if (next >= size || units_[next].check != static_cast<std::int32_t>(state)) {
                return;
            }
            state = next;
            if (units_[state].id >= 0) {
                on_match(i + 1, static_cast<std::uint32_t>(units_[state].id));
            }
        }
    }

    struct Unit {
        std::int32_t base = 0;   // the children are at base + byte
        std::int32_t check = -1; // the parent state; -1: free
        std::int32_t id = -1;    // the key ending here; -1: none
    };

private:
    std::vector<Unit> units_{Unit{0, -1, -1}}; // the root, state 0
};

} // namespace velk::embedding::detail
