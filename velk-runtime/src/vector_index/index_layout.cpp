#include "index_layout.hpp"

#include <usearch/index_dense.hpp>

#include <cstdint>
#include <cstring>
#include <limits>

namespace velk::detail {

namespace {

namespace us = unum::usearch;

using Index = us::index_dense_t;
using Key = Index::vector_key_t;
using Slot = Index::compressed_slot_t;
using Level = std::int16_t;
using NeighborCount = std::uint32_t;

constexpr std::size_t kMatrixCountsBytes = 2 * sizeof(std::uint32_t);
constexpr std::size_t kHeadBytes = sizeof(us::index_dense_head_buffer_t);
constexpr std::size_t kGraphHeaderBytes = sizeof(us::index_serialized_header_t);
constexpr std::size_t kNodeHeadBytes = sizeof(Key) + sizeof(Level);
// Where the "multi" flag lies in the index header: magic, three versions,
// four kinds, three counts.
constexpr std::size_t kMultiFlagOffset =
    7 + 3 * sizeof(std::uint16_t) + 4 + 3 * sizeof(std::uint64_t);
// A row holds at most 2^32 - 1 bytes, so no scalar kind fits more dimensions.
constexpr std::uint64_t kMaxDimensions =
    std::uint64_t{std::numeric_limits<std::uint32_t>::max()} * 8;

using Checked = std::expected<void, std::string>;

std::unexpected<std::string> refuse(const char* text) {
    return std::unexpected(std::string(text));
}

// Unaligned reads from the file; callers check the bounds with fits().
class FileReader {
public:
    explicit FileReader(std::span<const std::byte> file) : file_(file) {}

    template <typename T>
    [[nodiscard]] T at(std::size_t offset) const noexcept {
        T value;
        std::memcpy(&value, file_.data() + offset, sizeof value);
        return value;
    }

    void copy(std::size_t offset, void* out, std::size_t length) const noexcept {
        std::memcpy(out, file_.data() + offset, length);
    }

    // Whether `length` bytes are left from `offset` (offset <= size).
    [[nodiscard]] bool fits(std::size_t offset, std::uint64_t length) const noexcept {
        return length <= file_.size() - offset;
    }

private:
    std::span<const std::byte> file_;
};

// What the matrix and the index header say about the graph that follows.
struct Matrix {
    std::uint32_t rows = 0;
    std::size_t graph_offset = 0;
};

std::expected<Matrix, std::string> check_matrix_and_head(const FileReader& file) {
    if (!file.fits(0, kMatrixCountsBytes))
        return refuse("File is corrupted and lacks matrix dimensions");
    Matrix matrix;
    matrix.rows = file.at<std::uint32_t>(0);
    const auto row_bytes = file.at<std::uint32_t>(sizeof(std::uint32_t));
    const std::uint64_t matrix_bytes = std::uint64_t{matrix.rows} * row_bytes;
    if (!file.fits(kMatrixCountsBytes, matrix_bytes))
        return refuse("File is corrupted: vectors matrix exceeds file size");
    const std::size_t head_offset = kMatrixCountsBytes + static_cast<std::size_t>(matrix_bytes);
    if (!file.fits(head_offset, kHeadBytes))
        return refuse("File is corrupted and lacks a header");

    us::index_dense_head_buffer_t buffer;
    file.copy(head_offset, buffer, sizeof buffer);
    us::index_dense_head_t head{buffer};
    if (std::memcmp(buffer, us::default_magic(), std::strlen(us::default_magic())) != 0)
        return refuse("Magic header mismatch - the file isn't an index");
    us::fix_pre_2_10_metadata(head);
    if (head.version_major != USEARCH_VERSION_MAJOR)
        return refuse("File format may be different, please rebuild");
    if (head.kind_key != us::scalar_kind<Key>())
        return refuse("Key type doesn't match, consider rebuilding");
    if (head.kind_compressed_slot != us::scalar_kind<Slot>())
        return refuse("Slot type doesn't match, consider rebuilding");

    // Beyond the library's own checks: the header must describe vectors
    // that a query can be converted to, compared with a working metric, and
    // that fill exactly one row each.
    const auto multi = static_cast<std::uint8_t>(buffer[kMultiFlagOffset]);
    if (multi > 1)
        return refuse("Index header is corrupted: multi flag");
    const us::scalar_kind_t scalar = head.kind_scalar;
    if (us::bits_per_scalar(scalar) == 0 || us::casts_punned_t::make(scalar).from.f32 == nullptr)
        return refuse("Scalar type isn't supported, consider rebuilding");
    const std::uint64_t dimensions = head.dimensions;
    if (dimensions > kMaxDimensions)
        return refuse("Vector size doesn't match the index dimensions");
    const us::metric_kind_t metric_kind = head.kind_metric;
    const auto metric =
        us::metric_punned_t::builtin(static_cast<std::size_t>(dimensions), metric_kind, scalar);
    // The haversine metric reads two coordinates whatever the dimensions.
    if (!metric || (metric_kind == us::metric_kind_t::haversine_k && dimensions < 2))
        return refuse("Metric isn't supported, consider rebuilding");
    if (metric.bytes_per_vector() != row_bytes)
        return refuse("Vector size doesn't match the index dimensions");

    matrix.graph_offset = head_offset + kHeadBytes;
    return matrix;
}

// The graph: every node within the file, every level within the top level,
// every neighbour list within its capacity and every neighbour a node that
// stands on the level it is linked on.
Checked check_graph(const FileReader& file, const Matrix& matrix) {
    std::size_t offset = matrix.graph_offset;
    if (!file.fits(offset, kGraphHeaderBytes))
        return refuse("File is corrupted and lacks a header");
    us::index_serialized_header_t header;
    file.copy(offset, &header, sizeof header);
    offset += kGraphHeaderBytes;

    if (header.size != matrix.rows)
        return refuse("Index size and the number of vectors doesn't match");
    const std::size_t nodes = matrix.rows;
    if (nodes == 0)
        return {};

    us::index_config_t config(static_cast<std::size_t>(header.connectivity),
                              static_cast<std::size_t>(header.connectivity_base));
    if (us::error_t error = config.validate()) {
        std::string text = error.what();
        error.release();
        return std::unexpected(std::move(text));
    }
    // A neighbour list is a count and its slots; a longer list than the
    // file cannot be.
    if (!file.fits(offset, config.connectivity_base))
        return refuse("File is corrupted and can't fit all the nodes");
    const std::size_t list_bytes = sizeof(NeighborCount) + config.connectivity * sizeof(Slot);
    const std::size_t base_list_bytes =
        sizeof(NeighborCount) + config.connectivity_base * sizeof(Slot);

    const std::size_t levels_offset = offset;
    if (!file.fits(offset, std::uint64_t{nodes} * sizeof(Level)))
        return refuse("File is corrupted and can't fit the node levels");
    offset += nodes * sizeof(Level);
    const auto level_of = [&](std::size_t slot) {
        return file.at<Level>(levels_offset + slot * sizeof(Level));
    };

    if (header.max_level > static_cast<std::uint64_t>(std::numeric_limits<Level>::max()))
        return refuse("Graph is corrupted: top level out of range");
    const auto top_level = static_cast<Level>(header.max_level);
    if (header.entry_slot >= nodes || level_of(header.entry_slot) != top_level)
        return refuse("Graph is corrupted: entry point out of range");

    for (std::size_t slot = 0; slot != nodes; ++slot) {
        const Level level = level_of(slot);
        if (level < 0 || level > top_level)
            return refuse("Graph is corrupted: node level out of range");
        // level <= 2^15 and list_bytes <= 4 * file size + 4: no overflow.
        const std::uint64_t node_bytes =
            kNodeHeadBytes + base_list_bytes +
            std::uint64_t{list_bytes} * static_cast<std::uint64_t>(level);
        if (!file.fits(offset, node_bytes))
            return refuse("File is corrupted and can't fit all the nodes");
        if (file.at<Level>(offset + sizeof(Key)) != level)
            return refuse("Graph is corrupted: node level differs from the level table");

        std::size_t list = offset + kNodeHeadBytes;
        for (Level on = 0; on <= level; ++on) {
            const std::size_t capacity = on == 0 ? config.connectivity_base : config.connectivity;
            const auto count = file.at<NeighborCount>(list);
            if (count > capacity)
                return refuse("Graph is corrupted: neighbor list exceeds its capacity");
            for (std::size_t i = 0; i != count; ++i) {
                const auto neighbor =
                    file.at<Slot>(list + sizeof(NeighborCount) + i * sizeof(Slot));
                if (neighbor >= nodes || level_of(neighbor) < on)
                    return refuse("Graph is corrupted: neighbor out of range");
            }
            list += on == 0 ? base_list_bytes : list_bytes;
        }
        offset += static_cast<std::size_t>(node_bytes);
    }
    return {};
}

} // namespace

std::expected<void, std::string> check_index_layout(std::span<const std::byte> file) {
    const FileReader reader(file);
    auto matrix = check_matrix_and_head(reader);
    if (!matrix)
        return std::unexpected(std::move(matrix.error()));
    return check_graph(reader, *matrix);
}

} // namespace velk::detail
