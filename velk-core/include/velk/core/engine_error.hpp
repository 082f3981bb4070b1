#pragma once

// EngineError: what executing an element or a builtin step can fail with.
// Every variant renders one fixed text; the contract failures are German, the
// others English.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velk {

struct EngineError {
    // A key (dotted path) that had to hold a value holds none.
    struct KeyNotFound {
        std::string key;
        bool operator==(const KeyNotFound&) const = default;
    };
    // A value of the wrong variant. Both words are constants with static
    // storage (string literals), never texts built at run time.
    struct TypeMismatch {
        std::string_view expected;
        std::string_view got;
        bool operator==(const TypeMismatch&) const = default;
    };
    // Part of the error vocabulary; nothing in the engine produces it.
    struct Registry {
        std::string detail;
        bool operator==(const Registry&) const = default;
    };
    struct ExecutionFailed {
        std::string detail;
        bool operator==(const ExecutionFailed&) const = default;
    };
    // An entry or exit contract that the context does not satisfy.
    struct Validation {
        std::string element_id;
        std::string phase; // "Entry" or "Exit"
        std::vector<std::string> failures;
        bool operator==(const Validation&) const = default;
    };

    using Variant = std::variant<KeyNotFound, TypeMismatch, Registry, ExecutionFailed, Validation>;
    Variant error;

    static EngineError key_not_found(std::string key) { return {KeyNotFound{std::move(key)}}; }
    static EngineError type_mismatch(std::string_view expected, std::string_view got) {
        return {TypeMismatch{expected, got}};
    }
    static EngineError registry(std::string detail) { return {Registry{std::move(detail)}}; }
    static EngineError execution_failed(std::string detail) {
        return {ExecutionFailed{std::move(detail)}};
    }
    static EngineError validation(std::string element_id, std::string phase,
                                  std::vector<std::string> failures) {
        return {Validation{std::move(element_id), std::move(phase), std::move(failures)}};
    }

    template <class T>
    [[nodiscard]] const T* get_if() const noexcept {
        return std::get_if<T>(&error);
    }

    // The rendered text, e.g. "key not found: order.id".
    [[nodiscard]] std::string message() const;

    bool operator==(const EngineError&) const = default;
};

// The rendered text of the error (the same as error.message()):
//   KeyNotFound      "key not found: {key}"
//   TypeMismatch     "type mismatch: expected {expected}, got {got}"
//   Registry         "registry error: {detail}"
//   ExecutionFailed  "execution failed: {detail}"
//   Validation       "{phase}-Validation fehlgeschlagen für '{element_id}': {failures joined by ";
//   "}"
std::string to_text(const EngineError& error);

} // namespace velk
