/*
 * Loads a table of text replacements from its binary form and looks keys up in it. from_blob
 * checks the sizes, decodes the trie units and the pool, then fills the ASCII table by querying
 * the finished trie once per byte. Lookups walk the units in prefix_matches, which turns leaf
 * values into pool texts through replacement_at and hands them to a callback;
 * shortest_prefix_match ends that walk at its first hit.
 */
#include "embedding/precompiled_charsmap.hpp"

#include "embedding/tokenizer_utf8.hpp"

#include <fmt/format.h>

namespace velk::embedding::detail {

namespace {

// The fields of a darts-clone unit.
constexpr bool unit_has_leaf(std::uint32_t unit) {
    return ((unit >> 8) & 1u) != 0;
}
constexpr std::uint32_t unit_value(std::uint32_t unit) {
    return unit & ((1u << 31) - 1);
}
// Bit 31 is kept beside the low byte, so a unit with that bit set can never equal a key byte and
// is not taken for a child.
constexpr std::uint32_t unit_label(std::uint32_t unit) {
    return unit & ((1u << 31) | 0xFFu);
}
// The offset is the top 22 bits, shifted left by 8 more when bit 9 is set: 0x400 gives 1 and 0x600
// gives 256.
constexpr std::uint32_t unit_offset(std::uint32_t unit) {
    return (unit >> 10) << ((unit & (1u << 9)) >> 6);
}

std::uint32_t read_u32_le(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

} // namespace

std::expected<PrecompiledCharsmap, std::string>
PrecompiledCharsmap::from_blob(std::span<const std::uint8_t> blob) {
    if (blob.size() < 4) {
        return std::unexpected(
            fmt::format("precompiled_charsmap of {} bytes has no trie size", blob.size()));
    }
    const std::size_t trie_size = read_u32_le(blob, 0);
    if (trie_size % 4 != 0) {
        return std::unexpected(
            fmt::format("precompiled_charsmap trie size {} is not a multiple of 4", trie_size));
    }
    // The blob has at least 4 bytes by now, so this subtraction cannot wrap, while 4 + trie_size
    // could with a 32-bit size_t. A blob of 20 bytes with a trie size of 12 holds three units in
    // bytes 4 to 15 and a pool of 4 bytes.
    if (trie_size > blob.size() - 4) {
        return std::unexpected(fmt::format(
            "precompiled_charsmap trie of {} bytes does not fit in the {} bytes after its size",
            trie_size, blob.size() - 4));
    }

    PrecompiledCharsmap map;
    map.units_.resize(trie_size / 4);
    for (std::size_t i = 0; i < map.units_.size(); ++i) {
        map.units_[i] = read_u32_le(blob, 4 + 4 * i);
    }
    const auto pool = blob.subspan(4 + trie_size);
    map.pool_.assign(reinterpret_cast<const char*>(pool.data()), pool.size());
    if (!is_valid_utf8(map.pool_)) {
        return std::unexpected(std::string("precompiled_charsmap replacement texts are not UTF-8"));
    }
    // PoolSlice keeps offsets and lengths in 32 bits; a larger pool would lose high bits in the
    // casts below.
    if (map.pool_.size() > 0xFFFFFFFFu) {
        return std::unexpected(std::string("precompiled_charsmap is too large"));
    }

    // Byte 0 is left out because prefix_matches stops at a NUL, so its entry stays absent.
    for (unsigned char byte = 1; byte < 0x80; ++byte) {
        const char key = static_cast<char>(byte);
        if (const auto replacement = map.shortest_prefix_match(std::string_view(&key, 1))) {
            map.ascii_[byte] =
                PoolSlice{static_cast<std::uint32_t>(replacement->data() - map.pool_.data()),
                          static_cast<std::uint32_t>(replacement->size()), true};
        }
    }
    return map;
}

template <typename OnMatch>
void PrecompiledCharsmap::prefix_matches(std::string_view text, OnMatch&& on_match) const {
    const std::size_t unit_count = units_.size();
    if (unit_count == 0) {
        return;
    }
    std::size_t node = unit_offset(units_[0]);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto label = static_cast<unsigned char>(text[i]);
        if (label == 0) {
            return; // keys never hold a NUL byte
        }
        // A child sits at its parent's offset XOR the key byte. The label check below then tells a
        // real child from a unit that belongs to another parent.
        node ^= label;
        if (node >= unit_count) {
            return;
        }
        const std::uint32_t unit = units_[node];
        if (unit_label(unit) != label) {
            return;
        }
        // The node's own offset serves twice: a leaf's value unit lies right there, and the next
        // byte is XORed onto it to find the child. It can point past the units, so it is checked
        // again before either read.
        node ^= unit_offset(unit);
        if (unit_has_leaf(unit)) {
            if (node >= unit_count) {
                return;
            }
            // A value without a usable replacement is passed over, and the walk goes on to longer
            // keys.
            if (const auto replacement = replacement_at(unit_value(units_[node]))) {
                if (!on_match(i + 1, *replacement)) {
                    return;
                }
            }
        }
    }
}

std::optional<std::string_view> PrecompiledCharsmap::replacement_at(std::uint32_t offset) const {
    if (offset >= pool_.size()) {
        return std::nullopt;
    }
    // A replacement starts at a character of the (valid UTF-8) pool and ends
    // at a NUL or at the end of the pool, so it is valid UTF-8 itself.
    if ((static_cast<unsigned char>(pool_[offset]) & 0xC0) == 0x80) {
        return std::nullopt;
    }
    // An offset that points at a NUL gives an empty text, which still counts as a match, unlike
    // nullopt.
    const std::size_t end = pool_.find('\0', offset);
    return std::string_view(pool_).substr(offset, end == std::string::npos ? end : end - offset);
}

// The returned view points into pool_, so it must not be used once this object is moved or
// destroyed.
std::optional<std::string_view>
PrecompiledCharsmap::shortest_prefix_match(std::string_view text) const {
    std::optional<std::string_view> found;
    prefix_matches(text, [&](std::size_t, std::string_view replacement) {
        found = replacement;
        return false;
    });
    return found;
}

} // namespace velk::embedding::detail
