#pragma once

// The bytes of a vector index file, read only: the file mapped into memory,
// or, where the file cannot be mapped, a private copy of its content. The
// file is opened read-only and never written.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace velk::detail {

enum class IndexBytesSource : unsigned char {
    Mapped, // the file mapped read-only; a copy only when mapping is refused
    Copied, // always a copy in memory
};

class IndexBytes {
public:
    // The whole file, or the description of what failed (the operating
    // system's error text). Anything but a regular file is refused.
    [[nodiscard]] static std::expected<IndexBytes, std::string>
    read(const std::filesystem::path& path, IndexBytesSource source = IndexBytesSource::Mapped);

    IndexBytes(IndexBytes&& other) noexcept;
    IndexBytes& operator=(IndexBytes&& other) noexcept;
    IndexBytes(const IndexBytes&) = delete;
    IndexBytes& operator=(const IndexBytes&) = delete;
    ~IndexBytes();

    // Valid while this object lives; moving it keeps the address.
    [[nodiscard]] std::span<const std::byte> bytes() const noexcept { return {data_, size_}; }
    [[nodiscard]] bool mapped() const noexcept { return mapping_ != nullptr; }

private:
    IndexBytes() noexcept = default;
    void release() noexcept;

    void* mapping_ = nullptr; // start of the mapping, when mapped
    std::vector<std::byte> copy_; // the content, when copied
    const std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace velk::detail
