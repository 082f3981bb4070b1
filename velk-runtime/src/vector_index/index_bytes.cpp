#include "index_bytes.hpp"

#include "display_text.hpp"
#include "unique_fd.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace velk::detail {

namespace {

// The whole index is read on every call anyway: the pages are mapped in one
// go when the file is mapped, rather than one fault at a time during the
// search.
#ifdef MAP_POPULATE
constexpr int kPrefault = MAP_POPULATE;
#else
constexpr int kPrefault = 0;
#endif

std::string os_error(int code) {
    return os_error_text(std::error_code(code, std::system_category()));
}

// Reads `size` bytes (the size the file had when it was examined); a file
// that has shrunk meanwhile ends the copy early.
std::expected<std::vector<std::byte>, std::string> copy_content(int fd, std::size_t size) {
    std::vector<std::byte> content(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, content.data() + done, size - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(os_error(errno));
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    content.resize(done);
    return content;
}

} // namespace

std::expected<IndexBytes, std::string> IndexBytes::read(const std::filesystem::path& path,
                                                        IndexBytesSource source) {
    if (path.native().find('\0') != std::string::npos)
        return std::unexpected(os_error(EINVAL));
    // Non-blocking, so that a FIFO placed where the index should be cannot
    // stall the run; it is refused below as not a regular file.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return std::unexpected(os_error(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(os_error(errno));
    if (S_ISDIR(info.st_mode))
        return std::unexpected(os_error(EISDIR));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(std::string("not a regular file"));

    const auto size = static_cast<std::size_t>(info.st_size);
    IndexBytes bytes;
    if (source == IndexBytesSource::Mapped && size > 0) {
        void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | kPrefault, fd.get(), 0);
        if (mapping != MAP_FAILED) {
            bytes.mapping_ = mapping;
            bytes.data_ = static_cast<const std::byte*>(mapping);
            bytes.size_ = size;
            return bytes;
        }
    }
    auto content = copy_content(fd.get(), size);
    if (!content)
        return std::unexpected(std::move(content.error()));
    bytes.copy_ = std::move(*content);
    bytes.data_ = bytes.copy_.data();
    bytes.size_ = bytes.copy_.size();
    return bytes;
}

IndexBytes::IndexBytes(IndexBytes&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)), copy_(std::move(other.copy_)),
      data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

IndexBytes& IndexBytes::operator=(IndexBytes&& other) noexcept {
    if (this != &other) {
        release();
        mapping_ = std::exchange(other.mapping_, nullptr);
        copy_ = std::move(other.copy_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

IndexBytes::~IndexBytes() {
    release();
}

void IndexBytes::release() noexcept {
    if (mapping_ != nullptr)
        ::munmap(mapping_, size_);
    mapping_ = nullptr;
    copy_.clear();
    data_ = nullptr;
    size_ = 0;
}

} // namespace velk::detail
