#pragma once

// The sealed envelope of flow files.
//
// A sealed flow file holds its whole text encrypted with AES-256-GCM (96-bit
// nonce, 128-bit tag, no associated data) inside a small JSON record, written
// on one line:
//
//   {"alg":"AES-256-GCM","v":1,"type":"flow","key_id":"default",
//    "iv":"<nonce, base64>","data":"<ciphertext and tag, base64>"}
//
// The key comes from a KeyProvider: the application's provider hands out the
// installation's key; nothing here holds or invents one. Keys travel as
// SecretKey, which wipes its bytes when it goes and cannot be printed or
// formatted. No key appears in any error text or log record.
//
// Everything here answers with values: std::expected with CryptoError or
// KeyError (or a JsonError for reading the record); nothing throws. The
// operations keep no state and may run on any thread.

#include "velk/base/json/json_error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace velk {

// The one algorithm that is written and the only one that opens.
inline constexpr std::string_view envelope_algorithm = "AES-256-GCM";
// The format version written into new envelopes.
inline constexpr std::uint8_t envelope_version = 1;
// The key id under which envelopes are sealed.
inline constexpr std::string_view envelope_default_key_id = "default";
// The log target of the envelope's notes.
inline constexpr std::string_view envelope_log_target = "velk_core::crypto";

// ----------------------------------------------------------------- errors

// Why a key provider could not hand out a key.
struct KeyError {
    // No key under this id.
    struct NotFound {
        std::string key_id;
        bool operator==(const NotFound&) const = default;
    };
    // The stored key is unusable (wrong length, not decodable, ...). The
    // detail describes the problem, never the key.
    struct InvalidFormat {
        std::string detail;
        bool operator==(const InvalidFormat&) const = default;
    };
    // Reading the key failed; the I/O error's own message.
    struct Io {
        std::string message;
        bool operator==(const Io&) const = default;
    };

    using Variant = std::variant<NotFound, InvalidFormat, Io>;
    Variant error;

    static KeyError not_found(std::string key_id) { return {NotFound{std::move(key_id)}}; }
    static KeyError invalid_format(std::string detail) {
        return {InvalidFormat{std::move(detail)}};
    }
    static KeyError io(std::string message) { return {Io{std::move(message)}}; }
    // An operating-system error, as "{message} (os error {number})".
    static KeyError io(std::error_code code);

    template <class T>
    [[nodiscard]] const T* get_if() const noexcept {
        return std::get_if<T>(&error);
    }

    // NotFound       "Key nicht gefunden: {key_id}"
    // InvalidFormat  "Ungültiges Key-Format: {detail}"
    // Io             "IO-Fehler: {message}"
    [[nodiscard]] std::string message() const;

    bool operator==(const KeyError&) const = default;
};

[[nodiscard]] std::string to_text(const KeyError& error);

// Why sealing or opening failed.
struct CryptoError {
    struct Key {
        KeyError error;
        bool operator==(const Key&) const = default;
    };
    struct Encrypt {
        bool operator==(const Encrypt&) const = default;
    };
    // A wrong key or altered bytes: GCM cannot tell them apart.
    struct Decrypt {
        bool operator==(const Decrypt&) const = default;
    };
    struct InvalidEnvelope {
        std::string detail;
        bool operator==(const InvalidEnvelope&) const = default;
    };
    // The envelope's `alg`.
    struct UnknownAlgorithm {
        std::string alg;
        bool operator==(const UnknownAlgorithm&) const = default;
    };

    using Variant = std::variant<Key, Encrypt, Decrypt, InvalidEnvelope, UnknownAlgorithm>;
    Variant error;

    static CryptoError key(KeyError error) { return {Key{std::move(error)}}; }
    static CryptoError encrypt() { return {Encrypt{}}; }
    static CryptoError decrypt() { return {Decrypt{}}; }
    static CryptoError invalid_envelope(std::string detail) {
        return {InvalidEnvelope{std::move(detail)}};
    }
    static CryptoError unknown_algorithm(std::string alg) {
        return {UnknownAlgorithm{std::move(alg)}};
    }

    template <class T>
    [[nodiscard]] const T* get_if() const noexcept {
        return std::get_if<T>(&error);
    }

    // Key               "Key-Fehler: {the KeyError's text}"
    // Encrypt           "Verschlüsselung fehlgeschlagen"
    // Decrypt           "Entschlüsselung fehlgeschlagen — falscher Key oder Datei beschädigt"
    // InvalidEnvelope   "Ungültiges Envelope-Format: {detail}"
    // UnknownAlgorithm  "Unbekannter Algorithmus: {alg}"
    [[nodiscard]] std::string message() const;

    bool operator==(const CryptoError&) const = default;
};

[[nodiscard]] std::string to_text(const CryptoError& error);

// -------------------------------------------------------------------- keys

// A 32-byte AES-256 key. Move-only (copies are explicit, through clone());
// the bytes are wiped when the key is destroyed and in a key moved from.
// There is deliberately no stream output, formatter or comparison.
class SecretKey {
public:
    static constexpr std::size_t size = 32;

    explicit SecretKey(std::span<const std::uint8_t, size> bytes) noexcept;
    // The key made of `bytes`, which must be exactly 32 long; otherwise
    // InvalidFormat naming the length found.
    [[nodiscard]] static std::expected<SecretKey, KeyError>
    from_bytes(std::span<const std::uint8_t> bytes);

    SecretKey(SecretKey&& other) noexcept;
    SecretKey& operator=(SecretKey&& other) noexcept;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey();

    [[nodiscard]] SecretKey clone() const noexcept { return SecretKey(bytes()); }
    [[nodiscard]] std::span<const std::uint8_t, size> bytes() const noexcept { return bytes_; }

    // Test frameworks print values they compare; a key prints as a mark only.
    friend void PrintTo(const SecretKey& key, std::ostream* out);

private:
    std::array<std::uint8_t, size> bytes_;
};

// Hands out the key for a key id.
class KeyProvider {
public:
    virtual ~KeyProvider() = default;

    [[nodiscard]] virtual std::expected<SecretKey, KeyError>
    get_key(std::string_view key_id) const = 0;

protected:
    KeyProvider() = default;
    KeyProvider(const KeyProvider&) = default;
    KeyProvider& operator=(const KeyProvider&) = default;
};

// --------------------------------------------------------------- envelope

struct VelkEnvelope {
    std::string alg;    // "AES-256-GCM"
    std::uint8_t v = 0; // format version; not examined when opening
    std::string type;   // what it holds ("flow"); not examined when opening
    std::string key_id; // the name the key provider is asked for
    std::string iv;     // the 12-byte nonce, base64
    std::string data;   // ciphertext followed by the 16-byte tag, base64

    bool operator==(const VelkEnvelope&) const = default;
};

// Seals `plaintext` under the provider's key "default" with a fresh random
// nonce: alg "AES-256-GCM", v 1, the given type, key_id "default".
// A KeyError becomes CryptoError::Key; a failure of the cipher or the random
// source, or a plaintext beyond the GCM limit (2^36 - 32 bytes), is Encrypt.
[[nodiscard]] std::expected<VelkEnvelope, CryptoError>
encrypt_envelope(std::span<const std::uint8_t> plaintext, std::string_view type,
                 const KeyProvider& keys);
// The same for the bytes of a text.
[[nodiscard]] std::expected<VelkEnvelope, CryptoError>
encrypt_envelope(std::string_view plaintext, std::string_view type, const KeyProvider& keys);

// Opens an envelope. The checks run in this order, the first failure ending
// the operation:
//   1. alg must be exactly "AES-256-GCM", else UnknownAlgorithm (after an info
//      note under the target "velk_core::crypto"); the provider is not asked;
//   2. the provider's key for key_id, else Key;
//   3. the cipher set up with the key, else Decrypt;
//   4. iv must be base64, else InvalidEnvelope "IV ist kein gültiges Base64";
//   5. data must be base64, else InvalidEnvelope "data ist kein gültiges Base64";
//   6. the nonce must be 12 bytes, else InvalidEnvelope
//      "IV muss 12 Bytes sein, erhalten: {length}";
//   7. decryption with the tag check, else Decrypt (wrong key, any changed
//      bit, data shorter than a tag).
// Neither v nor type is looked at.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, CryptoError>
decrypt_envelope(const VelkEnvelope& envelope, const KeyProvider& keys);

// ------------------------------------------------------------- JSON form

// Reads the record from the whole of `text`: either an object with the six
// members "alg", "v", "type", "key_id", "iv" and "data" in any order (each
// exactly once; other members are skipped whatever they hold), or an array of
// exactly these six values in this order. "v" is an integer from 0 to 255
// without fraction or exponent; the others are strings (null is refused).
// Space, tab, line feed and carriage return may surround the value; anything
// else after it is refused. The error says why the text is no envelope.
[[nodiscard]] json::JsonResult<VelkEnvelope> read_envelope(std::string_view text);

// The record as compact JSON on one line, no white space and no line end,
// members in the order alg, v, type, key_id, iv, data.
[[nodiscard]] std::string write_envelope(const VelkEnvelope& envelope);

} // namespace velk
