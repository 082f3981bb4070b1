/*
 * Turns each kind of EngineError into one line of text. message() visits the error variant with
 * Render, which has one overload per alternative, and to_text() gives the same text as a free
 * function.
 */
#include "velk/core/engine_error.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace velk {

namespace {

struct Render {
    std::string operator()(const EngineError::KeyNotFound& e) const {
        return fmt::format("key not found: {}", e.key);
    }
    std::string operator()(const EngineError::TypeMismatch& e) const {
        return fmt::format("type mismatch: expected {}, got {}", e.expected, e.got);
    }
    std::string operator()(const EngineError::Registry& e) const {
        return fmt::format("registry error: {}", e.detail);
    }
    std::string operator()(const EngineError::ExecutionFailed& e) const {
        return fmt::format("execution failed: {}", e.detail);
    }
    // The failures are joined into one line: phase Exit, element a and failures x and y give
    // "Exit-Validation fehlgeschlagen für 'a': x; y".
    std::string operator()(const EngineError::Validation& e) const {
        return fmt::format("{}-Validation fehlgeschlagen für '{}': {}", e.phase, e.element_id,
                           fmt::join(e.failures, "; "));
    }
};

} // namespace

std::string EngineError::message() const {
    return std::visit(Render{}, error);
}

std::string to_text(const EngineError& error) {
    return error.message();
}

} // namespace velk
