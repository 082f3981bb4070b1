#pragma once

// LoadError: why a flow file could not be read, from either reader or the
// load front. Display texts are English; the flow-language reader's messages
// inside them are German and begin with "Zeile " and the line number.

#include <cstdint>
#include <string>
#include <variant>

namespace velk {

struct LoadError {
    // The JSON text itself or the document's top level is wrong.
    struct InvalidJson {
        std::string detail;
        bool operator==(const InvalidJson&) const = default;
    };
    struct UnknownKind {
        std::uint64_t index = 0;
        std::string kind;
        bool operator==(const UnknownKind&) const = default;
    };
    struct MissingField {
        std::uint64_t index = 0;
        std::string kind;
        std::string field;
        bool operator==(const MissingField&) const = default;
    };
    struct InvalidValue {
        std::uint64_t index = 0;
        std::string field;
        std::string message;
        bool operator==(const InvalidValue&) const = default;
    };

    std::variant<InvalidJson, UnknownKind, MissingField, InvalidValue> error;

    static LoadError invalid_json(std::string detail) { return {InvalidJson{std::move(detail)}}; }
    static LoadError unknown_kind(std::uint64_t index, std::string kind) {
        return {UnknownKind{index, std::move(kind)}};
    }
    static LoadError missing_field(std::uint64_t index, std::string kind, std::string field) {
        return {MissingField{index, std::move(kind), std::move(field)}};
    }
    static LoadError invalid_value(std::uint64_t index, std::string field, std::string message) {
        return {InvalidValue{index, std::move(field), std::move(message)}};
    }

    template <class T>
    [[nodiscard]] const T* get_if() const noexcept {
        return std::get_if<T>(&error);
    }

    // "invalid JSON: {}", "element {}: unknown kind '{}'",
    // "element {} ({}): missing field '{}'", "element {}: invalid value for '{}': {}".
    [[nodiscard]] std::string message() const;

    bool operator==(const LoadError&) const = default;
};

} // namespace velk
