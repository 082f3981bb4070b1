// The envelope key file: reading it strictly, and creating it once, safely
// against a second process doing the same at the same moment.

#include "velk/app/envelope_key.hpp"

#include "velk/base/os/display_text.hpp"
#include "velk/base/os/file_text.hpp"
#include "velk/base/os/unique_fd.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio> // renameat2
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

namespace velk::app {

using velk::detail::os_error_text;
using velk::detail::path_text;
using velk::detail::UniqueFd;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t hex_digits = SecretKey::size * 2;
constexpr std::string_view key_file_name = "envelope.key";
constexpr std::string_view temp_prefix = ".envelope.key.tmp-";

// Bytes that held key material, wiped whatever way the scope is left.
template <std::size_t N>
class WipedBuffer {
public:
    WipedBuffer() noexcept = default;
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;
    ~WipedBuffer() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

    [[nodiscard]] std::uint8_t* data() noexcept { return bytes_.data(); }
    [[nodiscard]] std::span<std::uint8_t, N> span() noexcept { return bytes_; }

private:
    std::array<std::uint8_t, N> bytes_{};
};

std::error_code last_error() {
    return {errno, std::system_category()};
}

KeyError io_error(const fs::path& path, const std::error_code& error) {
    return KeyError::io(fmt::format("{}: {}", path_text(path), os_error_text(error)));
}

int hex_value(std::uint8_t c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Fills `out` from the system's random source, which blocks only until it is
// seeded.
std::expected<void, KeyError> random_bytes(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(
                KeyError::io(fmt::format("Zufallsquelle: {}", os_error_text(last_error()))));
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

// The key of a file's content: 64 hex digits, then nothing or one line feed.
std::expected<SecretKey, KeyError> decode_key_text(std::span<const std::uint8_t> text,
                                                   std::size_t file_size, const fs::path& path) {
    if (!text.empty() && text.back() == '\n')
        text = text.first(text.size() - 1);
    if (text.size() != hex_digits) {
        return std::unexpected(KeyError::invalid_format(
            fmt::format("{}: erwartet werden 64 Hexadezimalziffern, optional gefolgt von einem "
                        "Zeilenvorschub (gefunden: {} Bytes)",
                        path_text(path), file_size)));
    }
    WipedBuffer<SecretKey::size> key;
    for (std::size_t i = 0; i < SecretKey::size; ++i) {
        const int high = hex_value(text[2 * i]);
        const int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            const std::size_t bad = high < 0 ? 2 * i : 2 * i + 1;
            return std::unexpected(KeyError::invalid_format(fmt::format(
                "{}: Zeichen {} ist keine Hexadezimalziffer", path_text(path), bad + 1)));
        }
        key.data()[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return SecretKey(std::span<const std::uint8_t, SecretKey::size>(key.span()));
}

// The key of the file at `path`; none when there is no file there.
std::expected<std::optional<SecretKey>, KeyError> read_key_file(const fs::path& path) {
    // Opened as every whole file is (file_text.hpp): a FIFO put in the
    // key's place cannot hang us. The content is read here, in a buffer that
    // is wiped, and never beyond what a key file can hold.
    const auto not_regular = [&] {
        return KeyError::invalid_format(fmt::format("{}: keine reguläre Datei", path_text(path)));
    };
    auto fd = velk::detail::open_for_reading(path);
    if (!fd) {
        if (fd.error() == std::errc::no_such_file_or_directory)
            return std::nullopt;
        if (fd.error().category() == velk::detail::file_kind_category())
            return std::unexpected(not_regular());
        return std::unexpected(io_error(path, fd.error()));
    }
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0)
        return std::unexpected(io_error(path, last_error()));
    if (velk::detail::not_regular_error(info.st_mode))
        return std::unexpected(not_regular());
    // One byte more than a valid file can hold tells a longer one.
    WipedBuffer<hex_digits + 2> text;
    std::size_t length = 0;
    while (length < hex_digits + 2) {
        const ssize_t got = ::read(fd->get(), text.data() + length, hex_digits + 2 - length);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(io_error(path, last_error()));
        }
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    // A longer file is read only in part; its size comes from the system.
    const std::size_t file_size =
        length > hex_digits + 1 ? std::max(length, static_cast<std::size_t>(info.st_size)) : length;
    auto key = decode_key_text(std::span<const std::uint8_t>(text.data(), length), file_size, path);
    if (!key)
        return std::unexpected(std::move(key.error()));
    return std::optional<SecretKey>(std::move(*key));
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, bytes, size);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// A temporary file of the key folder, removed when it goes unless it was
// given up (after the key file was linked to it and it was unlinked).
class TempKeyFile {
public:
    TempKeyFile(int dir_fd, std::string name) : dir_fd_(dir_fd), name_(std::move(name)) {}
    TempKeyFile(const TempKeyFile&) = delete;
    TempKeyFile& operator=(const TempKeyFile&) = delete;
    ~TempKeyFile() {
        if (!name_.empty())
            ::unlinkat(dir_fd_, name_.c_str(), 0);
    }

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    void forget() noexcept { name_.clear(); }

private:
    int dir_fd_;
    std::string name_;
};

enum class Placed : std::uint8_t { Ours, Theirs };

// Moves the temporary file to the key's name unless that name is taken.
std::expected<Placed, std::error_code> place_key_file(int dir_fd, TempKeyFile& temp) {
    const std::string name(key_file_name);
    if (::renameat2(dir_fd, temp.name().c_str(), dir_fd, name.c_str(), RENAME_NOREPLACE) == 0) {
        temp.forget();
        return Placed::Ours;
    }
    if (errno == EEXIST)
        return Placed::Theirs;
    // File systems without the no-replace rename still refuse to link over
    // an existing name.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return std::unexpected(last_error());
    if (::linkat(dir_fd, temp.name().c_str(), dir_fd, name.c_str(), 0) == 0)
        return Placed::Ours; // the temporary name goes with `temp`
    if (errno == EEXIST)
        return Placed::Theirs;
    return std::unexpected(last_error());
}

// A new key in a new file at `path`; none when another process placed its
// key file there first.
std::expected<std::optional<SecretKey>, KeyError> create_key_file(const fs::path& path) {
    const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(io_error(dir, last_error()));
    const UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd)
        return std::unexpected(io_error(dir, last_error()));

    WipedBuffer<SecretKey::size> key;
    if (auto drawn = random_bytes(key.span()); !drawn)
        return std::unexpected(std::move(drawn.error()));
    WipedBuffer<hex_digits + 1> text;
    constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < SecretKey::size; ++i) {
        text.data()[2 * i] = static_cast<std::uint8_t>(digits[key.data()[i] >> 4]);
        text.data()[2 * i + 1] = static_cast<std::uint8_t>(digits[key.data()[i] & 0x0f]);
    }
    text.data()[hex_digits] = '\n';

    std::array<std::uint8_t, 8> tag{};
    if (auto drawn = random_bytes(tag); !drawn)
        return std::unexpected(std::move(drawn.error()));
    std::string temp_name(temp_prefix);
    for (const std::uint8_t byte : tag)
        temp_name += fmt::format("{:02x}", byte);
    const UniqueFd out(::openat(dir_fd.get(), temp_name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out)
        return std::unexpected(io_error(dir / temp_name, last_error()));
    TempKeyFile temp(dir_fd.get(), temp_name);
    if (!write_all(out.get(), text.data(), hex_digits + 1) || ::fsync(out.get()) != 0)
        return std::unexpected(io_error(dir / temp_name, last_error()));

    auto placed = place_key_file(dir_fd.get(), temp);
    if (!placed)
        return std::unexpected(io_error(path, placed.error()));
    if (*placed == Placed::Theirs)
        return std::nullopt;
    // The name must survive a crash as surely as the bytes behind it.
    ::fsync(dir_fd.get());
    return std::optional<SecretKey>(
        SecretKey(std::span<const std::uint8_t, SecretKey::size>(key.span())));
}

} // namespace

fs::path envelope_key_path(const AppEnv& env) {
    return env.home / ".velk" / key_file_name;
}

BuiltinKeyProvider::BuiltinKeyProvider(const AppEnv& env, KeyUse use)
    : path_(envelope_key_path(env)), use_(use) {}

std::expected<SecretKey, KeyError> BuiltinKeyProvider::get_key(std::string_view key_id) const {
    auto existing = read_key_file(path_);
    if (!existing)
        return std::unexpected(std::move(existing.error()));
    if (*existing)
        return std::move(**existing);
    if (use_ == KeyUse::Open) {
        return std::unexpected(KeyError::not_found(
            fmt::format("{} — diese Installation hat noch keinen Envelope-Schlüssel ({} fehlt)",
                        key_id, path_text(path_))));
    }
    auto created = create_key_file(path_);
    if (!created)
        return std::unexpected(std::move(created.error()));
    if (*created)
        return std::move(**created);
    // Another process placed its key first; that one is the installation's.
    auto theirs = read_key_file(path_);
    if (!theirs)
        return std::unexpected(std::move(theirs.error()));
    if (*theirs)
        return std::move(**theirs);
    // Placed by another process and gone again before it could be read.
    return std::unexpected(
        io_error(path_, std::make_error_code(std::errc::no_such_file_or_directory)));
}

} // namespace velk::app
