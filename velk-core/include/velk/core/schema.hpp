#pragma once

// Validation schemas: the entry and exit contracts of an element.

#include "velk/core/value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

enum class FieldType : std::uint8_t { String, Number, Bool, Array, Dict, Any };

// "string", "number", "bool", "array", "dict", "any".
std::string_view field_type_word(FieldType type) noexcept;

struct FieldRule {
    std::string key;
    bool required = false;
    std::optional<FieldType> type;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<std::uint64_t> min_len;
    std::optional<std::string> contains;
};

struct ValidationSchema {
    std::vector<FieldRule> fields;
};

// The failure texts of the context against the schema, in the order they
// arose; empty when the context satisfies it.
std::vector<std::string> validate_schema(const ValidationSchema& schema, const VelkValue& context);

} // namespace velk
