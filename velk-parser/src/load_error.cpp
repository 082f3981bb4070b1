/*
 * Turns a LoadError into one line of text by visiting its variant with a local visitor that has
 * one overload for each kind of error. A new alternative needs its own overload here, or
 * std::visit will not compile.
 */
#include "velk/parser/load_error.hpp"

#include <fmt/format.h>

namespace velk {

std::string LoadError::message() const {
    struct Render {
        std::string operator()(const InvalidJson& e) const {
            return fmt::format("invalid JSON: {}", e.detail);
        }
        std::string operator()(const UnknownKind& e) const {
            return fmt::format("element {}: unknown kind '{}'", e.index, e.kind);
        }
        std::string operator()(const MissingField& e) const {
            return fmt::format("element {} ({}): missing field '{}'", e.index, e.kind, e.field);
        }
        std::string operator()(const InvalidValue& e) const {
            return fmt::format("element {}: invalid value for '{}': {}", e.index, e.field,
                               e.message);
        }
    };
    return std::visit(Render{}, error);
}

} // namespace velk
