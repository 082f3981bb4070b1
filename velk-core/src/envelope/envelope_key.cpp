// SecretKey: key bytes that are wiped when they go.

#include "velk/core/envelope.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <ostream>

namespace velk {

SecretKey::SecretKey(std::span<const std::uint8_t, size> bytes) noexcept {
    std::ranges::copy(bytes, bytes_.begin());
}

std::expected<SecretKey, KeyError> SecretKey::from_bytes(std::span<const std::uint8_t> bytes) {
    // The length is tested first because first<size>() on a shorter span is undefined behaviour.
    // Longer input is refused as well, not cut.
    if (bytes.size() != size) {
        return std::unexpected(KeyError::invalid_format(
            fmt::format("{} Bytes erwartet, erhalten: {}", size, bytes.size())));
    }
    return SecretKey(bytes.first<size>());
}

// The bytes are copied by the delegated constructor before the source is wiped, so a moved-from
// key holds zeros.
SecretKey::SecretKey(SecretKey&& other) noexcept : SecretKey(other.bytes()) {
    OPENSSL_cleanse(other.bytes_.data(), other.bytes_.size());
}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
    // Without this test a self-move would wipe the only copy.
    if (this != &other) {
        bytes_ = other.bytes_;
        OPENSSL_cleanse(other.bytes_.data(), other.bytes_.size());
    }
    return *this;
}

SecretKey::~SecretKey() {
    // OPENSSL_cleanse is used because an optimizer may drop a plain memset on dying storage.
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

void PrintTo(const SecretKey&, std::ostream* out) {
    *out << "SecretKey(32 bytes, not shown)";
}

} // namespace velk
