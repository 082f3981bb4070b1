#pragma once

// The normalisation rules of a sentencepiece model in their compiled form
// (the "precompiled_charsmap"): a little-endian uint32 giving the size in
// bytes of a darts-clone double-array trie, the trie's 32-bit units, then a
// pool of NUL-terminated replacement texts. The trie maps a UTF-8 key to the
// pool offset of its replacement.
//
// The blob comes from a file: every trie position and pool offset is checked
// when it is used, so a damaged blob gives no match, never an out-of-range
// read. Loading refuses a blob whose parts do not fit or whose pool is not
// UTF-8.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::embedding::detail {

class PrecompiledCharsmap {
public:
    [[nodiscard]] static std::expected<PrecompiledCharsmap, std::string>
    from_blob(std::span<const std::uint8_t> blob);

    // The replacement of the shortest key that is a prefix of `text`, the
    // lookup of the Hugging Face Precompiled normaliser. (sentencepiece's own
    // normaliser takes the longest; see normalizer_precompiled.cpp.)
    [[nodiscard]] std::optional<std::string_view>
    shortest_prefix_match(std::string_view text) const;

    // The replacement of a text of one ASCII byte (below 0x80), looked up
    // once at load.
    [[nodiscard]] std::optional<std::string_view> ascii_replacement(unsigned char byte) const {
        const PoolSlice& slice = ascii_[byte & 0x7F];
        if (!slice.present) {
            return std::nullopt;
        }
        return std::string_view(pool_).substr(slice.offset, slice.length);
    }

private:
    PrecompiledCharsmap() = default;

    // Walks the trie over `text`; calls on_match(key_length, replacement) for
    // every key that is a prefix, shortest first, until it returns false.
    template <typename OnMatch>
    void prefix_matches(std::string_view text, OnMatch&& on_match) const;
    [[nodiscard]] std::optional<std::string_view> replacement_at(std::uint32_t offset) const;

    // A replacement as a place in the pool, so that moving the object keeps it.
    struct PoolSlice {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        bool present = false;
    };

    std::vector<std::uint32_t> units_;
    std::string pool_;
    std::array<PoolSlice, 128> ascii_{};
};

} // namespace velk::embedding::detail
