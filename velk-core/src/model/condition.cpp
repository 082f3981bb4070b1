/*
 * Decides whether a condition tree holds for a context. eval_condition recurses through And and Or
 * nodes and passes each Compare leaf to eval_compare, which resolves both operands to pointers and
 * then applies the operator. The pointers refer to the context, the condition or a local scratch
 * value, so they are used only within that one comparison. There is no error result: a missing key
 * or a pair without an order simply makes the comparison false.
 */
#include "velk/core/condition.hpp"

#include <compare>
#include <cstring>
#include <optional>
#include <string>

namespace velk {

std::string_view compare_op_text(CompareOp op) noexcept {
    switch (op) {
    case CompareOp::Eq:
        return "==";
    case CompareOp::Ne:
        return "!=";
    case CompareOp::Gt:
        return ">";
    case CompareOp::Lt:
        return "<";
    case CompareOp::Ge:
        return ">=";
    case CompareOp::Le:
        return "<=";
    case CompareOp::In:
        return "in";
    }
    // Reached only for a value outside the enumerators. Leaving out a default label lets the
    // compiler warn when a new operator has no case.
    return "==";
}

namespace {

// The value an operand stands for, or nullptr when its key is absent.
// A key operand and a literal CtxRef are both looked up in the context; a
// literal Template stands for the String of its raw text, which is built in
// `scratch`. Every other literal is read in place.
const VelkValue* resolve_operand(const Operand& operand, const VelkValue& context,
                                 VelkValue& scratch) {
    if (const Operand::Key* key = operand.as_key())
        return get_path(context, key->path);

    const VelkValue& literal = *operand.as_literal();
    if (const CtxRef* ref = literal.as_ctx_ref())
        return get_path(context, ref->path);
    if (const Template* tmpl = literal.as_template()) {
        // The text is not rendered: a template "$name" compares as those five characters. The
        // result points into `scratch`, so the caller must keep it alive.
        scratch = VelkValue::string(tmpl->text);
        return &scratch;
    }
    return &literal;
}

std::partial_ordering compare_bytes(const std::string& a, const std::string& b) noexcept {
    // The shared prefix decides first, then the length: "ab" and "abc" tie on 2 bytes, and 2 <=> 3
    // makes "ab" the lesser.
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    // memcmp compares as unsigned char.
    const int by_bytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    if (by_bytes != 0)
        return by_bytes < 0 ? std::partial_ordering::less : std::partial_ordering::greater;
    return a.size() <=> b.size();
}

// The order of two values; unordered for pairs that have none and for NaN.
std::partial_ordering order_values(const VelkValue& left, const VelkValue& right) noexcept {
    if (const std::string* a = left.as_string()) {
        if (const std::string* b = right.as_string())
            return compare_bytes(*a, *b);
        return std::partial_ordering::unordered;
    }
    // Two Ints are compared as integers because a double has only 53 bits of precision:
    // 9007199254740993 and 9007199254740992 would become equal.
    const std::int64_t* left_int = left.as_int();
    const std::int64_t* right_int = right.as_int();
    if (left_int != nullptr && right_int != nullptr)
        return *left_int <=> *right_int;

    const std::optional<double> a = left.as_number();
    const std::optional<double> b = right.as_number();
    if (!a || !b)
        return std::partial_ordering::unordered;
    return *a <=> *b;
}

// A dict is searched by key, not by value, and an array by values_equal. Any other haystack
// contains nothing, so "b" is not in the string "abc".
bool value_in(const VelkValue& needle, const VelkValue& haystack) {
    if (const Dict* dict = haystack.as_dict()) {
        const std::string* key = needle.as_string();
        return key != nullptr && dict->contains(*key);
    }
    if (const Array* array = haystack.as_array()) {
        for (const VelkValue& item : *array) {
            if (values_equal(needle, item))
                return true;
        }
    }
    return false;
}

bool eval_compare(const Compare& compare, const VelkValue& context) {
    // One scratch per side, since both operands may be templates and both pointers must stay valid
    // until the comparison is done.
    VelkValue left_scratch;
    VelkValue right_scratch;
    const VelkValue* left = resolve_operand(compare.left, context, left_scratch);
    const VelkValue* right = resolve_operand(compare.right, context, right_scratch);
    // This comes before the switch, so it covers Ne too: an absent key != 5 is false, and Ne is
    // therefore not the plain negation of Eq.
    if (left == nullptr || right == nullptr)
        return false;

    switch (compare.op) {
    case CompareOp::Eq:
        return values_equal(*left, *right);
    case CompareOp::Ne:
        return !values_equal(*left, *right);
    // An unordered result compared with 0 is false for all four order operators. With NaN both >
    // and <= are false, so neither can be written as the negation of the other.
    case CompareOp::Gt:
        return order_values(*left, *right) > 0;
    case CompareOp::Lt:
        return order_values(*left, *right) < 0;
    case CompareOp::Ge:
        return order_values(*left, *right) >= 0;
    case CompareOp::Le:
        return order_values(*left, *right) <= 0;
    case CompareOp::In:
        return value_in(*left, *right);
    }
    return false;
}

} // namespace

bool eval_condition(const Condition& condition, const VelkValue& context) {
    if (const Compare* compare = std::get_if<Compare>(&condition.node)) {
        return eval_compare(*compare, context);
    }
    // Stops at the first false member. An empty And is true.
    if (const And* all = std::get_if<And>(&condition.node)) {
        for (const Condition& member : all->conditions) {
            if (!eval_condition(member, context))
                return false;
        }
        return true;
    }
    // Stops at the first true member. An empty Or falls through to false.
    if (const Or* any = std::get_if<Or>(&condition.node)) {
        for (const Condition& member : any->conditions) {
            if (eval_condition(member, context))
                return true;
        }
    }
    return false;
}

} // namespace velk
