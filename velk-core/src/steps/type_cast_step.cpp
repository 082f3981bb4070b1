/*
 * Builds a step that reads the value at one context path, converts it to a target kind and writes
 * the result to another path. cast_value picks the conversion for the target; a kind the
 * conversion does not handle passes through unchanged. A missing source or an unreadable text
 * returns an error before set_path runs, so a failed cast writes nothing.
 */
#include "velk/base/text/number_parse.hpp"
#include "velk/base/text/text.hpp"
#include "velk/core/steps/numeric_steps.hpp"

#include <fmt/format.h>

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace velk {
namespace {

using CastResult = std::expected<VelkValue, EngineError>;

// Bool, Null and containers come back as they are, so the result is not guaranteed to be an Int.
CastResult cast_to_int(VelkValue value) {
    if (const double* number = value.as_double()) {
        return VelkValue::integer(truncate_to_int_saturating(*number));
    }
    if (const std::string* text = value.as_string()) {
        if (const std::optional<std::int64_t> parsed = parse_decimal_int(*text)) {
            return VelkValue::integer(*parsed);
        }
        return std::unexpected(
            EngineError::execution_failed(fmt::format("Cannot cast '{}' to int", *text)));
    }
    return value;
}

CastResult cast_to_double(VelkValue value) {
    if (const std::int64_t* number = value.as_int()) {
        return VelkValue::number(static_cast<double>(*number));
    }
    if (const std::string* text = value.as_string()) {
        if (const std::optional<double> parsed = parse_decimal_float(*text)) {
            return VelkValue::number(*parsed);
        }
        return std::unexpected(
            EngineError::execution_failed(fmt::format("Cannot cast '{}' to double", *text)));
    }
    return value;
}

struct BoolWord {
    std::string_view word;
    bool value;
};

// Entries must be in lower case, because cast_to_bool compares them with lowered text.
constexpr std::array<BoolWord, 8> kBoolWords{{
    {"true", true},
    {"1", true},
    {"yes", true},
    {"ja", true},
    {"false", false},
    {"0", false},
    {"no", false},
    {"nein", false},
}};

// Converts Strings only: the String "1" becomes true, while the Int 1 stays an Int.
CastResult cast_to_bool(VelkValue value) {
    const std::string* text = value.as_string();
    if (text == nullptr)
        return value;
    // The error below quotes this lowered form, not the spelling found in the context.
    std::string lowered = to_lower_full(*text);
    for (const BoolWord& entry : kBoolWords) {
        if (lowered == entry.word)
            return VelkValue::boolean(entry.value);
    }
    return std::unexpected(
        EngineError::execution_failed(fmt::format("Cannot cast '{}' to bool", lowered)));
}

// Null becomes an empty String, and containers become their diagnostic text.
CastResult cast_to_string(VelkValue value) {
    if (value.as_string() != nullptr)
        return value;
    return VelkValue::string(value_to_text(value));
}

CastResult cast_value(CastTarget to, VelkValue value) {
    switch (to) {
    case CastTarget::Int:
        return cast_to_int(std::move(value));
    case CastTarget::Double:
        return cast_to_double(std::move(value));
    case CastTarget::Bool:
        return cast_to_bool(std::move(value));
    case CastTarget::String:
        return cast_to_string(std::move(value));
    }
    return value; // not reached: every target is handled above
}

} // namespace

Element new_type_cast_step(std::string_view source, CastTarget to, std::string_view target) {
    std::string id = fmt::format("builtin.type_cast.{}", target);
    // The step owns copies of both paths, since the views passed in may end before it runs.
    StepFn step = make_step_fn([source = std::string(source), to,
                                target = std::string(target)](VelkValue context) -> StepResult {
        const VelkValue* found = get_path(context, source);
        if (found == nullptr)
            return std::unexpected(EngineError::key_not_found(source));
        // found points into context, so the value is copied here, before context is moved into
        // set_path.
        CastResult result = cast_value(to, *found);
        if (!result)
            return std::unexpected(std::move(result.error()));
        return set_path(std::move(context), target, std::move(*result));
    });
    return new_step_element(std::move(id), "type-cast", std::move(step));
}

} // namespace velk
