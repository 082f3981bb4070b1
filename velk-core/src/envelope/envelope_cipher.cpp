// Sealing and opening envelopes with AES-256-GCM (OpenSSL EVP).

#include "envelope/envelope_gcm.hpp"
#include "velk/base/os/log.hpp"
#include "velk/base/text/base64.hpp"
#include "velk/core/envelope.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace velk {

namespace detail {

namespace {

// GCM encrypts at most 2^39 - 256 bits under one nonce.
constexpr std::uint64_t max_plaintext_size = (std::uint64_t{1} << 36) - 32;
// EVP takes lengths as int: longer inputs go through in chunks.
constexpr std::size_t max_update_size = std::size_t{1} << 30;

// EVP_CIPHER_fetch returns a counted reference that has to be given back.
struct CipherFree {
    void operator()(EVP_CIPHER* cipher) const noexcept { EVP_CIPHER_free(cipher); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER, CipherFree>;

// The null cipher and key and the -1 for the direction tell OpenSSL to keep what gcm_context set
// up; the nonce alone changes.
bool set_nonce(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t, gcm_nonce_size> nonce) {
    return EVP_CipherInit_ex2(ctx, nullptr, nullptr, nonce.data(), -1, nullptr) == 1;
}

// Runs all of `in` through the cipher into `out` (GCM gives one byte out per
// byte in).
bool update_all(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t> in, std::uint8_t* out) {
    std::size_t done = 0;
    while (done < in.size()) {
        // The chunk limit of 2^30 fits an int. An input of 2.5 GiB goes through as 1, 1 and 0.5
        // GiB, and an empty one skips the loop and succeeds.
        const int chunk = static_cast<int>(std::min(max_update_size, in.size() - done));
        int written = 0;
        if (EVP_CipherUpdate(ctx, out + done, &written, in.data() + done, chunk) != 1 ||
            written != chunk) {
            return false;
        }
        done += static_cast<std::size_t>(chunk);
    }
    return true;
}

// Ends the message; GCM has nothing left to write at this point, so `out` only
// has to be a valid place.
bool finish(EVP_CIPHER_CTX* ctx, std::uint8_t* out) {
    int written = 0;
    // When opening, this is the call that compares the tag, so its result decides whether the
    // plaintext may be handed out.
    return EVP_CipherFinal_ex(ctx, out, &written) == 1 && written == 0;
}

} // namespace

GcmContext gcm_context(const SecretKey& key, GcmDirection direction) {
    // Released when the function returns; the context holds its own reference to the cipher by
    // then.
    const CipherPtr cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
    GcmContext ctx(EVP_CIPHER_CTX_new());
    if (!cipher || !ctx) {
        return nullptr;
    }
    const int enc = static_cast<int>(direction);
    // Three steps in a fixed order: choose cipher and direction, set the nonce length, then load
    // the key. The nonce itself is left out here and comes from set_nonce when a message is sealed
    // or opened.
    if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, enc, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(gcm_nonce_size),
                            nullptr) != 1 ||
        EVP_CipherInit_ex2(ctx.get(), nullptr, key.bytes().data(), nullptr, enc, nullptr) != 1) {
        return nullptr;
    }
    return ctx;
}

std::expected<std::vector<std::uint8_t>, CryptoError>
gcm_seal(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t, gcm_nonce_size> nonce,
         std::span<const std::uint8_t> plaintext) {
    // Checked before the output is allocated and before the cipher sees any data.
    if (plaintext.size() > max_plaintext_size) {
        return std::unexpected(CryptoError::encrypt());
    }
    // Ciphertext and tag share one buffer: 100 bytes of plaintext give 116 bytes, with the tag
    // starting at offset 100.
    std::vector<std::uint8_t> sealed(plaintext.size() + gcm_tag_size);
    std::uint8_t* const tag = sealed.data() + plaintext.size();
    // The chain stops at the first step that fails, and its order matters: the tag can be read
    // only after the message has been finished. `tag` also serves as the valid output place that
    // finish needs, even when the plaintext is empty.
    if (!set_nonce(ctx, nonce) || !update_all(ctx, plaintext, sealed.data()) || !finish(ctx, tag) ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(gcm_tag_size), tag) != 1) {
        return std::unexpected(CryptoError::encrypt());
    }
    return sealed;
}

std::expected<std::vector<std::uint8_t>, CryptoError>
gcm_open(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t, gcm_nonce_size> nonce,
         std::span<const std::uint8_t> sealed) {
    // Has to come before the subtraction below, which would wrap around for a shorter input.
    // Exactly 16 bytes pass: that is a tag alone and opens to an empty plaintext.
    if (sealed.size() < gcm_tag_size) {
        return std::unexpected(CryptoError::decrypt());
    }
    const std::span<const std::uint8_t> ciphertext = sealed.first(sealed.size() - gcm_tag_size);
    // A copy, because the control call takes a pointer to non-const while `sealed` is read-only.
    std::array<std::uint8_t, gcm_tag_size> tag{};
    std::ranges::copy(sealed.last<gcm_tag_size>(), tag.begin());
    std::vector<std::uint8_t> plaintext(ciphertext.size());
    // The expected tag has to be set before finish, which checks it. By then `plaintext` is
    // already filled, so every failure in this chain goes through the wipe below.
    if (!set_nonce(ctx, nonce) || !update_all(ctx, ciphertext, plaintext.data()) ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(gcm_tag_size),
                            tag.data()) != 1 ||
        !finish(ctx, plaintext.data() + plaintext.size())) {
        // What was decrypted before the tag check failed is not to be trusted
        // or kept.
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return std::unexpected(CryptoError::decrypt());
    }
    return plaintext;
}

} // namespace detail

namespace {

void note_unknown_algorithm(std::string_view alg) {
    // Spares the formatting when nobody listens.
    if (!log_receiver_installed()) {
        return;
    }
    log(LogLevel::Info, envelope_log_target,
        fmt::format("Envelope nutzt Algorithmus '{}' — beim nächsten Save Migration auf '{}'", alg,
                    envelope_algorithm));
}

} // namespace

std::expected<VelkEnvelope, CryptoError> encrypt_envelope(std::span<const std::uint8_t> plaintext,
                                                          std::string_view type,
                                                          const KeyProvider& keys) {
    // New envelopes are sealed under the default key id, which is also written into the record so
    // that opening can ask for the same key.
    const auto key = keys.get_key(envelope_default_key_id);
    if (!key) {
        return std::unexpected(CryptoError::key(key.error()));
    }
    const detail::GcmContext ctx = detail::gcm_context(*key, detail::GcmDirection::Seal);
    if (!ctx) {
        return std::unexpected(CryptoError::encrypt());
    }
    // A fresh random nonce for each envelope: GCM loses its protection when a nonce repeats under
    // one key. If the random source fails there is no envelope, since the zeros in the array must
    // not be used as a nonce.
    std::array<std::uint8_t, detail::gcm_nonce_size> nonce{};
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
        return std::unexpected(CryptoError::encrypt());
    }
    auto sealed = detail::gcm_seal(ctx.get(), nonce, plaintext);
    if (!sealed) {
        return std::unexpected(std::move(sealed.error()));
    }

    // The nonce is not secret and travels with the data, as opening needs it. `data` holds
    // ciphertext and tag together, in the layout gcm_open expects.
    return VelkEnvelope{
        .alg = std::string(envelope_algorithm),
        .v = envelope_version,
        .type = std::string(type),
        .key_id = std::string(envelope_default_key_id),
        .iv = base64_encode(nonce),
        .data = base64_encode(*sealed),
    };
}

std::expected<VelkEnvelope, CryptoError>
encrypt_envelope(std::string_view plaintext, std::string_view type, const KeyProvider& keys) {
    // Views the characters as bytes without converting or copying them, then seals them through
    // the overload above.
    return encrypt_envelope(
        std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()), type,
        keys);
}

std::expected<std::vector<std::uint8_t>, CryptoError> decrypt_envelope(const VelkEnvelope& envelope,
                                                                       const KeyProvider& keys) {
    // Decided before any key is looked up, so an envelope with a foreign algorithm reports that
    // and not a missing key.
    if (envelope.alg != envelope_algorithm) {
        note_unknown_algorithm(envelope.alg);
        return std::unexpected(CryptoError::unknown_algorithm(envelope.alg));
    }
    // The key named in the envelope is used, not the default one, so envelopes sealed under
    // another id open as long as the provider has that key.
    const auto key = keys.get_key(envelope.key_id);
    if (!key) {
        return std::unexpected(CryptoError::key(key.error()));
    }
    const detail::GcmContext ctx = detail::gcm_context(*key, detail::GcmDirection::Open);
    if (!ctx) {
        return std::unexpected(CryptoError::decrypt());
    }
    const auto nonce = base64_decode(envelope.iv);
    if (!nonce) {
        return std::unexpected(CryptoError::invalid_envelope("IV ist kein gültiges Base64"));
    }
    const auto sealed = base64_decode(envelope.data);
    if (!sealed) {
        return std::unexpected(CryptoError::invalid_envelope("data ist kein gültiges Base64"));
    }
    // first<12>() below requires at least 12 elements, so this check has to come before it. A
    // longer nonce is refused too, not cut down.
    if (nonce->size() != detail::gcm_nonce_size) {
        return std::unexpected(CryptoError::invalid_envelope(
            fmt::format("IV muss 12 Bytes sein, erhalten: {}", nonce->size())));
    }
    // A wrong key and altered data both come back from here as the same decrypt error.
    return detail::gcm_open(ctx.get(), std::span(*nonce).first<detail::gcm_nonce_size>(), *sealed);
}

} // namespace velk
