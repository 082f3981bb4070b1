// The texts of KeyError and CryptoError.

#include "velk/base/os/display_text.hpp"
#include "velk/core/envelope.hpp"

#include <fmt/format.h>

namespace velk {

namespace {

// One overload per alternative of KeyError; an alternative without one would stop std::visit from
// compiling.
struct RenderKeyError {
    std::string operator()(const KeyError::NotFound& e) const {
        return fmt::format("Key nicht gefunden: {}", e.key_id);
    }
    std::string operator()(const KeyError::InvalidFormat& e) const {
        return fmt::format("Ungültiges Key-Format: {}", e.detail);
    }
    std::string operator()(const KeyError::Io& e) const {
        return fmt::format("IO-Fehler: {}", e.message);
    }
};

struct RenderCryptoError {
    // Nests the text of the inner error: a missing key k reads "Key-Fehler: Key nicht gefunden:
    // k".
    std::string operator()(const CryptoError::Key& e) const {
        return fmt::format("Key-Fehler: {}", e.error.message());
    }
    std::string operator()(const CryptoError::Encrypt&) const {
        return "Verschlüsselung fehlgeschlagen";
    }
    // Names both causes in one text, because a failed GCM tag check cannot tell a wrong key from
    // changed data.
    std::string operator()(const CryptoError::Decrypt&) const {
        return "Entschlüsselung fehlgeschlagen — falscher Key oder Datei beschädigt";
    }
    std::string operator()(const CryptoError::InvalidEnvelope& e) const {
        return fmt::format("Ungültiges Envelope-Format: {}", e.detail);
    }
    std::string operator()(const CryptoError::UnknownAlgorithm& e) const {
        return fmt::format("Unbekannter Algorithmus: {}", e.alg);
    }
};

} // namespace

// The code is turned into text here and passed to the overload that takes text, so the error keeps
// a readable message and not the number.
KeyError KeyError::io(std::error_code code) {
    return io(detail::os_error_text(code));
}

std::string KeyError::message() const {
    return std::visit(RenderKeyError{}, error);
}

std::string to_text(const KeyError& error) {
    return error.message();
}

std::string CryptoError::message() const {
    return std::visit(RenderCryptoError{}, error);
}

// The free-function form of message(), matching the one for KeyError.
std::string to_text(const CryptoError& error) {
    return error.message();
}

} // namespace velk
