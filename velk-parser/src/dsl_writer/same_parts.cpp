/*
 * Decides whether two parts of a flow model are equal: values, conditions, schemas, step forms and
 * effects. Variants are compared by index first, so that the same alternative can then be taken
 * from both sides. Step forms go to their same_form() overload, which hands operands, conditions
 * and values on to same_operand(), same_condition() and same_value(); the last two call themselves
 * again for nested content. Sequences are matched position by position, so a changed order is a
 * difference. Doubles in values, weights and rule bounds go through same_double() instead of ==.
 */
#include "dsl_writer/same_parts.hpp"

#include "velk/base/text/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <variant>
#include <vector>

namespace velk::dsl {

namespace {

template <class T, class Same>
bool same_each(const std::vector<T>& a, const std::vector<T>& b, Same same) {
    // The size test must come first: std::equal gets no end for b and would read past a shorter
    // one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

template <class Items>
bool same_items(const Items& a, const Items& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_value);
}

bool same_dict(const Dict& a, const Dict& b) {
    if (a.size() != b.size())
        return false;
    // Walks both dicts in iteration order, with the sizes already equal so that other stays in
    // range. The same entries met in another order count as different.
    auto other = b.begin();
    for (const DictEntry entry : a) {
        const DictEntry theirs = *other;
        if (entry.key != theirs.key || !same_value(entry.value, theirs.value))
            return false;
        ++other;
    }
    return true;
}

bool same_operand(const Operand& a, const Operand& b) {
    const Operand::Key* key_a = a.as_key();
    const Operand::Key* key_b = b.as_key();
    // If either side is a key, both must be: a key with path "x" is not equal to the literal text
    // "x". Past this test neither is a key, which is why the literals are dereferenced without a
    // check.
    if (key_a != nullptr || key_b != nullptr)
        return key_a != nullptr && key_b != nullptr && key_a->path == key_b->path;
    return same_value(*a.as_literal(), *b.as_literal());
}

bool same_optional_double(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || same_double(*a, *b);
}

bool same_field_rule(const FieldRule& a, const FieldRule& b) {
    return a.key == b.key && a.required == b.required && a.type == b.type &&
           same_optional_double(a.min, b.min) && same_optional_double(a.max, b.max) &&
           a.min_len == b.min_len && a.contains == b.contains;
}

// ------------------------------------------------------------ step forms

using namespace step_form;

// The same_form() overloads are picked by type in same_step_form(), so a new step form needs its
// own overload here.
bool same_form(const AggregateList& a, const AggregateList& b) {
    return a.op == b.op && a.source == b.source && a.target == b.target;
}

bool same_form(const Arithmetic& a, const Arithmetic& b) {
    return a.op == b.op && a.target == b.target && same_operand(a.left, b.left) &&
           same_operand(a.right, b.right);
}

bool same_form(const WeightedScore& a, const WeightedScore& b) {
    return a.target == b.target && same_each(a.items, b.items, [](const auto& x, const auto& y) {
               return same_double(x.weight, y.weight) && same_condition(x.condition, y.condition);
           });
}

// Rules are compared in list order, even when their priorities would rank them the same way.
bool same_form(const PriorityClassify& a, const PriorityClassify& b) {
    return a.target == b.target && a.fallback == b.fallback &&
           same_each(a.rules, b.rules, [](const auto& x, const auto& y) {
               return x.priority == y.priority && x.label == y.label &&
                      same_condition(x.condition, y.condition);
           });
}

bool same_form(const MappingByKey& a, const MappingByKey& b) {
    // An absent fallback differs from a fallback that is a null value, so presence is compared
    // before content.
    if (a.source != b.source || a.target != b.target ||
        a.fallback.has_value() != b.fallback.has_value())
        return false;
    if (a.fallback && !same_value(*a.fallback, *b.fallback))
        return false;
    return a.mappings.size() == b.mappings.size() &&
           std::equal(a.mappings.begin(), a.mappings.end(), b.mappings.begin(),
                      [](const auto& x, const auto& y) {
                          return x.first == y.first && same_value(x.second, y.second);
                      });
}

bool same_form(const RulesToTags& a, const RulesToTags& b) {
    return a.target == b.target && same_each(a.rules, b.rules, [](const auto& x, const auto& y) {
               return x.tag == y.tag && same_condition(x.condition, y.condition);
           });
}

bool same_form(const RulesToObjects& a, const RulesToObjects& b) {
    return a.target == b.target && same_each(a.rules, b.rules, [](const auto& x, const auto& y) {
               return same_value(x.object, y.object) && same_condition(x.condition, y.condition);
           });
}

bool same_form(const ComposeDict& a, const ComposeDict& b) {
    return a.target == b.target && same_each(a.fields, b.fields, [](const auto& x, const auto& y) {
               return x.from == y.from && x.as == y.as;
           });
}

bool same_form(const ComposeArray& a, const ComposeArray& b) {
    return a.target == b.target && a.keys == b.keys;
}

bool same_form(const JsonGet& a, const JsonGet& b) {
    return a.source == b.source && a.path == b.path && a.target == b.target;
}

} // namespace

bool same_double(double a, double b) {
    // NaN is not equal to itself under ==, so it is handled first: two NaNs agree, one NaN does
    // not. The sign test then separates 0.0 from -0.0, which == treats as equal. There is no
    // tolerance: 0.1 + 0.2 and 0.3 differ.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

bool same_value(const VelkValue& a, const VelkValue& b) {
    // No conversion between kinds: an int 1 differs from a double 1.0, and an array from a list
    // with the same items. The dereferences below rely on this test.
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case ValueKind::Null:
        return true;
    case ValueKind::Bool:
        return *a.as_bool() == *b.as_bool();
    case ValueKind::Int:
        return *a.as_int() == *b.as_int();
    case ValueKind::Double:
        return same_double(*a.as_double(), *b.as_double());
    case ValueKind::String:
        return *a.as_string() == *b.as_string();
    case ValueKind::Array:
        return same_items(*a.as_array(), *b.as_array());
    case ValueKind::Dict:
        return same_dict(*a.as_dict(), *b.as_dict());
    case ValueKind::List:
        return same_items(*a.as_list(), *b.as_list());
    case ValueKind::Ref:
        return *a.as_ref() == *b.as_ref();
    case ValueKind::CtxRef:
        return a.as_ctx_ref()->path == b.as_ctx_ref()->path;
    case ValueKind::Template:
        return a.as_template()->text == b.as_template()->text;
    }
    // Reached only for a kind without a case above; a new kind needs its case, else its values
    // never compare equal.
    return false;
}

bool same_condition(const Condition& a, const Condition& b) {
    if (a.node.index() != b.node.index())
        return false;
    if (const auto* compare = std::get_if<Compare>(&a.node)) {
        const Compare& other = std::get<Compare>(b.node);
        return compare->op == other.op && same_operand(compare->left, other.left) &&
               same_operand(compare->right, other.right);
    }
    // Not a Compare, so both nodes are And or both are Or, as the indices match. Items are
    // compared in order and nesting counts: "x and y" differs from "y and x", though both give the
    // same truth value.
    const auto& items_a = std::holds_alternative<And>(a.node) ? std::get<And>(a.node).conditions
                                                              : std::get<Or>(a.node).conditions;
    const auto& items_b = std::holds_alternative<And>(b.node) ? std::get<And>(b.node).conditions
                                                              : std::get<Or>(b.node).conditions;
    return same_each(items_a, items_b, same_condition);
}

bool same_schema(const BoxedOptional<ValidationSchema>& a,
                 const BoxedOptional<ValidationSchema>& b) {
    // An absent schema differs from a present one without fields.
    if (a.has_value() != b.has_value())
        return false;
    return !a || same_each(a->fields, b->fields, same_field_rule);
}

bool same_step_form(const DslStepForm& a, const DslStepForm& b) {
    if (a.index() != b.index())
        return false;
    // Visits a alone; the equal indices guarantee that std::get finds the same form in b instead
    // of throwing.
    return std::visit(
        [&](const auto& form) {
            using Form = std::decay_t<decltype(form)>;
            return same_form(form, std::get<Form>(b));
        },
        a);
}

bool same_effect(const EffectCall& a, const EffectCall& b) {
    if (a.index() != b.index())
        return false;
    // Handled apart from the other effects for the method's sake: "get" equals "GET", while url,
    // target, body and content type must match exactly.
    if (const auto* http = std::get_if<effect::HttpCall>(&a)) {
        const auto& other = std::get<effect::HttpCall>(b);
        return http->url == other.url && http->target == other.target &&
               equals_ignoring_ascii_case(http->method, other.method) && http->body == other.body &&
               http->content_type == other.content_type;
    }
    return a == b;
}

} // namespace velk::dsl
