#pragma once

// The cipher under the sealed envelope: AES-256-GCM with a 96-bit nonce, the
// 128-bit tag after the ciphertext and no associated data (OpenSSL EVP). Kept
// apart from the envelope's record and its checks so that the cipher alone
// can be held against the published known-answer vectors.

#include "velk/core/envelope.hpp"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

namespace velk::detail {

inline constexpr std::size_t gcm_nonce_size = 12;
inline constexpr std::size_t gcm_tag_size = 16;

struct GcmContextFree {
    // Freeing the context also wipes the key schedule it holds.
    void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using GcmContext = std::unique_ptr<EVP_CIPHER_CTX, GcmContextFree>;

enum class GcmDirection : int { Open = 0, Seal = 1 };

// An AES-256-GCM context set up with `key` and a 12-byte nonce length, for
// one sealing or one opening; null when OpenSSL refuses any part of it.
[[nodiscard]] GcmContext gcm_context(const SecretKey& key, GcmDirection direction);

// `plaintext` encrypted under `nonce`, followed by the tag. `ctx` comes from
// gcm_context(key, GcmDirection::Seal). Failure: CryptoError::encrypt() (a
// plaintext beyond GCM's limit for one nonce, or OpenSSL refused).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, CryptoError>
gcm_seal(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t, gcm_nonce_size> nonce,
         std::span<const std::uint8_t> plaintext);

// The plaintext of `sealed` (ciphertext followed by the tag) under `nonce`.
// `ctx` comes from gcm_context(key, GcmDirection::Open). Failure:
// CryptoError::decrypt() (another key, any changed byte, fewer bytes than a
// tag); nothing decrypted before the tag check failed is kept.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, CryptoError>
gcm_open(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t, gcm_nonce_size> nonce,
         std::span<const std::uint8_t> sealed);

} // namespace velk::detail
