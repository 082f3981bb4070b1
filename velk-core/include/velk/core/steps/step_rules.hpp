#pragma once

// The rule records that the flow readers build for the rule-driven steps.

#include "velk/core/condition.hpp"
#include "velk/core/value.hpp"

#include <cstdint>
#include <string>

namespace velk {

struct TagRule {
    Condition condition;
    std::string tag;
};

struct ObjectRule {
    Condition condition;
    VelkValue object;
};

struct WeightedItem {
    Condition condition;
    double weight = 0.0;
};

struct PriorityRule {
    Condition condition;
    std::uint32_t priority = 0;
    std::string label;
};

struct ValidateRule {
    std::string message;
    Operand right;
    CompareOp op = CompareOp::Eq;
};

} // namespace velk
