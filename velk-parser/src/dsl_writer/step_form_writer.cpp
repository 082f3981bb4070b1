// The statements of builtin steps, written back from their step forms:
// the computed statements (arithmetic, aggregate-list, compose-dict,
// compose-array, json_get) and the rule blocks (weighted-score,
// priority-classify, mapping-by-key, rules-to-tags, rules-to-objects).
// Keys stand as they are; quoted texts stand between quotes unchanged.

#include "dsl_writer/writer_parts.hpp"
#include "velk/base/text/number_text.hpp"

#include <string_view>
#include <variant>

namespace velk::dsl {

namespace {

// Turns a step form into the text of its statement in two separate passes over the same variant:
// append_step_form_head visits it with HeadWriter for the head line, append_step_form_body with
// BodyWriter for the lines below. Both visitors hold a reference to the caller's string and only
// append to it, so the order of the calls is the order of the text. The forms whose head ends in a
// colon are those that can own body lines; the others have empty overloads in BodyWriter.
std::string_view arith_word(ArithOp op) {
    switch (op) {
    case ArithOp::Add:
        return "add";
    case ArithOp::Sub:
        return "sub";
    case ArithOp::Mul:
        return "mul";
    case ArithOp::Div:
        return "div";
    }
    // The switch has no default label, so a compiler that checks enum switches can point out an
    // enumerator without a case. This return keeps a value without a case from running off the end
    // of the function.
    return "add";
}

// The four words equal those the JSON reader accepts as `operation.op`, so a form read there is
// written with the word it came with.
std::string_view aggregate_word(AggregateOp op) {
    switch (op) {
    case AggregateOp::Sum:
        return "sum";
    case AggregateOp::Count:
        return "count";
    case AggregateOp::Min:
        return "min";
    case AggregateOp::Max:
        return "max";
    }
    return "sum";
}

// The start of one line owned by a step statement.
void begin_line(std::string& out, std::size_t indent) {
    // `indent` is the depth of the statement itself: a statement at 4 gets its lines at 6.
    append_indent(out, indent + 2);
}

// " if <condition>" and the line feed that end a rule line.
void end_rule(std::string& out, const Condition& condition) {
    // This closes the line, so the weight, label, tag or object of a rule has to be appended
    // before the call.
    out += " if ";
    append_condition(out, condition);
    out += '\n';
}

// std::visit picks the overload by the type the form holds. There is no catch-all overload, so a
// new alternative of DslStepForm does not compile until both visitors handle it.
struct HeadWriter {
    std::string& out;

    void operator()(const step_form::AggregateList& form) const {
        out += "aggregate-list ";
        out += form.source;
        out += ' ';
        out += aggregate_word(form.op);
        out += " -> ";
        out += form.target;
    }
    void operator()(const step_form::Arithmetic& form) const {
        out += "arithmetic ";
        append_operand(out, form.left);
        out += ' ';
        out += arith_word(form.op);
        out += ' ';
        append_operand(out, form.right);
        out += " -> ";
        out += form.target;
    }
    void operator()(const step_form::WeightedScore& form) const {
        out += "weighted-score ";
        out += form.target;
        out += ':';
    }
    void operator()(const step_form::PriorityClassify& form) const {
        out += "priority-classify ";
        out += form.target;
        out += " fallback ";
        // The fallback label is part of the head here, whereas mapping-by-key has an optional
        // fallback and writes it as a body line.
        append_quoted(out, form.fallback);
        out += ':';
    }
    void operator()(const step_form::MappingByKey& form) const {
        out += "mapping-by-key ";
        out += form.source;
        out += " -> ";
        out += form.target;
        out += ':';
    }
    void operator()(const step_form::RulesToTags& form) const {
        out += "rules-to-tags ";
        out += form.target;
        out += ':';
    }
    void operator()(const step_form::RulesToObjects& form) const {
        out += "rules-to-objects ";
        out += form.target;
        out += ':';
    }
    void operator()(const step_form::ComposeDict& form) const {
        out += "compose-dict ";
        out += form.target;
        out += ':';
    }
    void operator()(const step_form::ComposeArray& form) const {
        out += "compose-array ";
        out += form.target;
        // Target `all` with the keys `a` and `b` gives `compose-array all a b`; without keys the
        // line ends after the target.
        for (const std::string& key : form.keys) {
            out += ' ';
            out += key;
        }
    }
    void operator()(const step_form::JsonGet& form) const {
        // The dollar sign is added here, so the form holds the source without it: source `resp`,
        // path `a.b` and target `x` give `json_get $resp "a.b" -> x`.
        out += "json_get $";
        out += form.source;
        out += ' ';
        append_quoted(out, form.path);
        out += " -> ";
        out += form.target;
    }
};

// Each line is written whole, its line feed included, so a body ends at the start of a fresh line,
// and a form with empty lists and no fallback adds nothing.
struct BodyWriter {
    std::string& out;
    std::size_t indent;

    // One-line statements own no lines.
    void operator()(const step_form::AggregateList&) const {}
    void operator()(const step_form::Arithmetic&) const {}
    void operator()(const step_form::ComposeArray&) const {}
    void operator()(const step_form::JsonGet&) const {}

    void operator()(const step_form::WeightedScore& form) const {
        for (const auto& item : form.items) {
            begin_line(out, indent);
            // Whole weights without a fraction: the weight is always a double.
            out += plain_number_text(item.weight);
            end_rule(out, item.condition);
        }
    }
    void operator()(const step_form::PriorityClassify& form) const {
        // Rules keep the order of the form and are not sorted by priority: 5, 9, 5 is written as
        // 5, 9, 5.
        for (const auto& rule : form.rules) {
            begin_line(out, indent);
            out += "priority ";
            out += int_text(rule.priority);
            out += ' ';
            append_quoted(out, rule.label);
            end_rule(out, rule.condition);
        }
    }
    void operator()(const step_form::MappingByKey& form) const {
        // A std::map of std::string is ordered by the unsigned bytes of the keys.
        for (const auto& [key, value] : form.mappings) {
            begin_line(out, indent);
            append_quoted(out, key);
            out += ": ";
            append_value_literal(out, value);
            out += '\n';
        }
        // The word stands without quotes, which tells this line from a mapping whose key happens
        // to be `fallback`; that one is written as `"fallback": ...`.
        if (form.fallback) {
            begin_line(out, indent);
            out += "fallback: ";
            append_value_literal(out, *form.fallback);
            out += '\n';
        }
    }
    void operator()(const step_form::RulesToTags& form) const {
        for (const auto& rule : form.rules) {
            begin_line(out, indent);
            append_quoted(out, rule.tag);
            end_rule(out, rule.condition);
        }
    }
    void operator()(const step_form::RulesToObjects& form) const {
        for (const auto& rule : form.rules) {
            begin_line(out, indent);
            // A dictionary is written on one line with `, ` between its entries, so the condition
            // that follows stays on the line of its object.
            append_value_literal(out, rule.object);
            end_rule(out, rule.condition);
        }
    }
    void operator()(const step_form::ComposeDict& form) const {
        for (const auto& field : form.fields) {
            begin_line(out, indent);
            out += field.from;
            out += " as ";
            out += field.as;
            out += '\n';
        }
    }
};

} // namespace

void append_step_form_head(std::string& out, const DslStepForm& form) {
    std::visit(HeadWriter{out}, form);
}

void append_step_form_body(std::string& out, const DslStepForm& form, std::size_t indent) {
    // `indent` is the one used for the head line, since begin_line adds the two spaces.
    std::visit(BodyWriter{out, indent}, form);
}

} // namespace velk::dsl
