#include "vector_index.hpp"

#include "index_layout.hpp"
#include "read_caps.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/os/file_text.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <span>
#include <system_error>
#include <utility>

namespace velk::detail {

namespace {

namespace us = unum::usearch;

// The library's error text; the error is released, since an error object
// that still holds its text throws when it goes away.
std::string take_text(us::error_t& error) {
    std::string text = error.what() != nullptr ? error.what() : "unknown error";
    error.release();
    return text;
}

std::unexpected<VectorIndexError> fail(VectorIndexStage stage, std::string text) {
    return std::unexpected(VectorIndexError{stage, std::move(text)});
}

std::expected<VectorIndex::Native, std::string> make_native() {
    const us::metric_punned_t metric =
        us::metric_punned_t::builtin(1, us::metric_kind_t::cos_k, us::scalar_kind_t::f32_k);
    us::index_dense_config_t config(0, 0, 0);
    config.multi = false;
    // One thread: a query runs on the calling thread alone, and the file
    // keeps these limits when it is loaded into the object.
    const us::index_limits_t limits(0, 1);
    auto made = VectorIndex::Native::make(
        metric, config, us::default_free_value<VectorIndex::Native::vector_key_t>(), limits);
    if (made.error)
        return std::unexpected(take_text(made.error));
    return std::move(made.index);
}

// The memory view that the library copies the checked bytes from; the
// library neither owns nor writes it.
us::memory_mapped_file_t borrowed_view(std::span<const std::byte> file) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): read only.
    auto* start = const_cast<us::byte_t*>(reinterpret_cast<const us::byte_t*>(file.data()));
    return {start, file.size()};
}

// The file's content read whole, or the reading's failure as text.
std::expected<std::string, std::string>
owned_bytes(std::expected<std::string, std::error_code> content) {
    if (!content)
        return std::unexpected(os_error_text(content.error()));
    return std::move(*content);
}

// Makes the index object, then loads what `read` gives into it. The library
// may throw; nothing of it passes this function.
template <typename Read>
std::expected<VectorIndex::Native, VectorIndexError> make_and_load(Read&& read) {
    try {
        auto native = make_native();
        if (!native)
            return fail(VectorIndexStage::Make, std::move(native.error()));
        auto bytes = std::forward<Read>(read)();
        if (!bytes)
            return fail(VectorIndexStage::Load, std::move(bytes.error()));
        const std::span<const std::byte> file = std::as_bytes(std::span(*bytes));
        if (auto checked = check_index_layout(file); !checked)
            return fail(VectorIndexStage::Load, std::move(checked.error()));
        us::serialization_result_t loaded = native->load(borrowed_view(file));
        if (loaded.error)
            return fail(VectorIndexStage::Load, take_text(loaded.error));
        return std::move(*native);
    } catch (const std::bad_alloc&) {
        return fail(VectorIndexStage::Load, "out of memory");
    } catch (const std::exception& error) {
        return fail(VectorIndexStage::Load, error.what());
    }
}

} // namespace

VectorIndex::VectorIndex(Native index) : index_(std::move(index)) {}

std::expected<VectorIndex, VectorIndexError>
VectorIndex::adopt(std::expected<Native, VectorIndexError> loaded) {
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    return VectorIndex(std::move(*loaded));
}

std::expected<VectorIndex, VectorIndexError> VectorIndex::open(const std::filesystem::path& path) {
    return adopt(
        make_and_load([&] { return owned_bytes(read_file_bytes(path, read_cap::vector_index)); }));
}

std::expected<VectorIndex, VectorIndexError> VectorIndex::open(int fd) {
    return adopt(
        make_and_load([&] { return owned_bytes(read_open_file(fd, read_cap::vector_index)); }));
}

std::expected<VectorIndex, VectorIndexError> VectorIndex::load(std::span<const std::byte> file) {
    return adopt(make_and_load(
        [&] { return std::expected<std::span<const std::byte>, std::string>(file); }));
}

std::size_t VectorIndex::dimensions() const noexcept {
    return index_.dimensions();
}

std::size_t VectorIndex::size() const noexcept {
    return index_.size();
}

std::expected<VectorMatches, std::string> VectorIndex::search(std::span<const float> query,
                                                              std::uint64_t wanted) const {
    if (query.size() != dimensions())
        return std::unexpected(std::string("query length differs from the index dimensions"));
    try {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, index_.size()));
        Native::search_result_t found = index_.search(query.data(), count);
        if (found.error)
            return std::unexpected(take_text(found.error));
        VectorMatches matches;
        matches.keys.resize(found.count);
        matches.distances.resize(found.count);
        found.dump_to(matches.keys.data(), matches.distances.data());
        return matches;
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("out of memory"));
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

} // namespace velk::detail
