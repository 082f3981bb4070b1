#pragma once

// The installation's envelope key: the one 32-byte AES-256 key with which
// this installation seals flow files and opens sealed ones.
//
// It lives in ".velk/envelope.key" under the home directory, as 64
// hexadecimal digits (either letter case), optionally followed by one line
// feed, readable by its owner only (0600). The first seal of an installation
// creates it from 32 fresh bytes of the system's random source; nothing ever
// overwrites it. An installation that must open files sealed elsewhere is
// given that installation's key file before it first seals anything.
//
// There is no built-in or fallback key. The key never appears in a message,
// log or file other than its own, and every buffer that held it is wiped.

#include "velk/app/app_env.hpp"
#include "velk/core/envelope.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

namespace velk::app {

// The home directory joined with ".velk" and "envelope.key".
[[nodiscard]] std::filesystem::path envelope_key_path(const AppEnv& env);

// What the key is wanted for: opening never creates a key file, sealing
// creates one when there is none.
enum class KeyUse : std::uint8_t { Open, Seal };

// The application's KeyProvider: hands out the installation's key for every
// key id (the id is not looked at). Holds nothing but where the key file is;
// the file is read at every call, so it may be used from any thread.
//
// get_key fails with
//   KeyError::NotFound   (KeyUse::Open) no key file:
//       "{key id} — diese Installation hat noch keinen Envelope-Schlüssel
//       ({path} fehlt)"
//   KeyError::InvalidFormat   the file is there but unusable, naming the file
//       and the fault, never its content:
//       "{path}: keine reguläre Datei"
//       "{path}: erwartet werden 64 Hexadezimalziffern, optional gefolgt von
//       einem Zeilenvorschub (gefunden: {n} Bytes)"
//       "{path}: Zeichen {n} ist keine Hexadezimalziffer" (n counted from 1)
//   KeyError::Io   the file, or (KeyUse::Seal) its folder, cannot be read or
//       created: "{path}: {message} (os error {number})"; the random source
//       failing: "Zufallsquelle: {message} (os error {number})".
//
// Creating (KeyUse::Seal, no key file): the folder ".velk" is made (0700)
// when missing; the new key is written with its line feed into a temporary
// file of that folder, created exclusively with mode 0600, flushed to the
// disk, and then linked into place under its name only if that name is still
// free, so no reader ever sees half a key. When another process got there
// first, its key is read and used instead. A process killed while creating
// may leave a temporary file ".envelope.key.tmp-{hex}" behind; it was never
// used.
class BuiltinKeyProvider final : public KeyProvider {
public:
    BuiltinKeyProvider(const AppEnv& env, KeyUse use);

    [[nodiscard]] std::expected<SecretKey, KeyError>
    get_key(std::string_view key_id) const override;

private:
    std::filesystem::path path_;
    KeyUse use_;
};

} // namespace velk::app
