/*
 * Fetches step inputs from the context and checks each lookup before using it. Array and operand
 * lookups report a failure as an EngineError, while numeric_field falls back to 0.0. Results are
 * returned by value, so callers can move the context afterwards.
 */
#include "steps/step_support.hpp"

namespace velk {

std::expected<Array, EngineError> get_array_at(const VelkValue& context, std::string_view path) {
    const VelkValue* found = get_path(context, path);
    if (found == nullptr)
        return std::unexpected(EngineError::key_not_found(std::string(path)));
    const Array* items = found->as_array();
    if (items == nullptr)
        return std::unexpected(wrong_type("Array"));
    return *items;
}

std::expected<VelkValue, EngineError> resolve_operand(const Operand& operand,
                                                      const VelkValue& context) {
    if (const VelkValue* literal = operand.as_literal())
        return *literal;
    // Relies on an operand being either a literal or a key: as_literal gave null, so as_key is
    // dereferenced directly.
    const std::string& path = operand.as_key()->path;
    const VelkValue* found = get_path(context, path);
    if (found == nullptr)
        return std::unexpected(EngineError::key_not_found(path));
    return *found;
}

double numeric_field(const VelkValue& item, std::optional<std::string_view> field) noexcept {
    const VelkValue* taken = &item;
    if (field) {
        // With the field "score", {score: 7} gives 7.0, a Dict without that entry gives 0.0, and a
        // plain 7 ignores the field and gives 7.0.
        if (const Dict* map = item.as_dict()) {
            taken = map->find(*field);
            if (taken == nullptr)
                return 0.0;
        }
    }
    return taken->as_number().value_or(0.0);
}

} // namespace velk
