#pragma once

// A USearch vector index loaded from its file for reading and searching.
// The index object is made first, with placeholder options; loading gives it
// the dimensions, metric and graph stored in the file. The file is read whole,
// in one pass, into memory of its own (file_text.hpp), that copy is checked
// (index_layout.hpp) and loaded into the index's own memory, and the copy is
// dropped: nothing the index reads belongs to the file, so a file truncated
// or rewritten meanwhile cannot reach a search (at worst the copy mixes old
// and new bytes, and the check refuses it). The file is never written. Every
// library failure, and every exception the library throws, comes back as an
// error value.

#include <usearch/index_dense.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace velk::detail {

// Where opening failed: making the empty index object, or reading the file
// into it (file system, damaged or foreign file, library refusal).
enum class VectorIndexStage : unsigned char { Make, Load };

struct VectorIndexError {
    VectorIndexStage stage = VectorIndexStage::Load;
    std::string text; // the library's, the file check's or the system's text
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
    // one search thread) and loads the file at `path` into it. Failures:
    // Make with the library's text; Load with the reading's text
    // (os_error_text of read_file_bytes, cap read_cap::vector_index: "Is a
    // directory (os error 21)", "not a regular file (fifo)", "file too large
    // (over 16384 MiB)"...), the layout check's or the library's.
    [[nodiscard]] static std::expected<VectorIndex, VectorIndexError>
    open(const std::filesystem::path& path);
    // The same for an index file already open as `fd`, read from its current
    // offset (read_open_file); the descriptor stays the caller's.
    [[nodiscard]] static std::expected<VectorIndex, VectorIndexError> open(int fd);
    // The same for the bytes of an index file already read; they are copied
    // into the index and may go away afterwards.
    [[nodiscard]] static std::expected<VectorIndex, VectorIndexError>
    load(std::span<const std::byte> file);

    // The dimensions stored in the file.
    [[nodiscard]] std::size_t dimensions() const noexcept;
    // The number of vectors that a search can find.
    [[nodiscard]] std::size_t size() const noexcept;

    // At most `wanted` nearest vectors to `query`, which must have exactly
    // dimensions() elements. The buffers hold min(wanted, size()) entries at
    // most, whatever `wanted` is. Failure: the library's text.
    [[nodiscard]] std::expected<VectorMatches, std::string> search(std::span<const float> query,
                                                                   std::uint64_t wanted) const;

    // The library's object, for measuring it on its own.
    [[nodiscard]] const Native& native() const noexcept { return index_; }

private:
    explicit VectorIndex(Native index);
    [[nodiscard]] static std::expected<VectorIndex, VectorIndexError>
    adopt(std::expected<Native, VectorIndexError> loaded);

    Native index_;
};

} // namespace velk::detail
