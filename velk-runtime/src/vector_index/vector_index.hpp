#pragma once

// A USearch vector index opened from its file for reading and searching.
// The index object is made first, with placeholder options; opening gives it
// the dimensions, metric and graph stored in the file. The file is checked
// (index_layout.hpp) and then viewed where it can be mapped, else loaded
// from a copy of its bytes; it is never written. Every library failure, and
// every exception the library throws, comes back as an error value.

#include "index_bytes.hpp"

#include <usearch/index_dense.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velk::detail {

// Where opening failed: making the empty index object, or reading the file
// into it (file system, damaged or foreign file, library refusal).
enum class VectorIndexStage : unsigned char { Make, Load };

struct VectorIndexError {
    VectorIndexStage stage = VectorIndexStage::Load;
    std::string text; // the library's or the file check's text
};

// The matches of one search, nearest first.
struct VectorMatches {
    std::vector<std::uint64_t> keys;
    std::vector<float> distances;
};

class VectorIndex {
public:
    using Native = unum::usearch::index_dense_t;

    // Makes the index object (cosine, 32-bit floats, one dimension, the
    // library's default connectivity and expansions, one vector per key,
    // one search thread) and opens the file into it.
    [[nodiscard]] static std::expected<VectorIndex, VectorIndexError>
    open(const std::filesystem::path& path, IndexBytesSource source = IndexBytesSource::Mapped);

    // The dimensions stored in the file.
    [[nodiscard]] std::size_t dimensions() const noexcept;
    // The number of vectors that a search can find.
    [[nodiscard]] std::size_t size() const noexcept;
    // Whether the file is searched in place (viewed) rather than loaded.
    [[nodiscard]] bool viewed() const noexcept { return bytes_.has_value(); }

    // At most `wanted` nearest vectors to `query`, which must have exactly
    // dimensions() elements. The buffers hold min(wanted, size()) entries at
    // most, whatever `wanted` is. Failure: the library's text.
    [[nodiscard]] std::expected<VectorMatches, std::string>
    search(std::span<const float> query, std::uint64_t wanted) const;

    // The library's object, for measuring it on its own.
    [[nodiscard]] const Native& native() const noexcept { return index_; }

private:
    VectorIndex(std::optional<IndexBytes> bytes, Native index);

    // Declared before the index: a viewed index reads these bytes until it
    // is gone, so they are released after it.
    std::optional<IndexBytes> bytes_;
    Native index_;
};

} // namespace velk::detail
