#pragma once

// Internals of the flow-language writer. Every part appends to the one text
// that serialize_dsl grows; nothing builds a line apart.
//
// A statement with lines of its own is written in two parts, its head line
// and its body, so that the element's modifier lines can go between them,
// where the reader looks for them.

#include "velk/core/condition.hpp"
#include "velk/core/effect.hpp"
#include "velk/core/model.hpp"
#include "velk/core/value.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace velk::dsl {

inline void append_indent(std::string& out, std::size_t indent) {
    out.append(indent, ' ');
}

// `text` between double quotes, as it stands.
inline void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    out += text;
    out += '"';
}

// ------------------------------------------------------------- literals

// A value literal at the top of a value: Strings and Templates between
// quotes as they stand, every other variant as inside a JSON structure.
void append_value_literal(std::string& out, const VelkValue& value);

// A Double as the shortest positional decimal that reads back as the same
// double, whole ones with ".0"; NaN, inf and -inf.
void append_double_literal(std::string& out, double value);

// -------------------------------------------------------------- conditions

// A key operand as its path, a literal operand as its value literal.
void append_operand(std::string& out, const Operand& operand);

void append_condition(std::string& out, const Condition& condition);

// ------------------------------------------------------------- statements

// Whether the element has a statement: get elements, builtin steps without a
// step form and groups none of whose children has one are written as a
// comment line instead, which the reader skips.
bool has_statement(const Element& element);

// The head line of a step form (without indentation and line feed).
void append_step_form_head(std::string& out, const DslStepForm& form);

// The lines of a step form that follow its head, at `indent` + 2.
void append_step_form_body(std::string& out, const DslStepForm& form, std::size_t indent);

// "connect <effect>" (without indentation and line feed).
void append_connect_head(std::string& out, const EffectCall& call);

// The field lines and the target line of a connect block, at `indent` + 2.
void append_connect_body(std::string& out, const EffectCall& call, std::size_t indent);

} // namespace velk::dsl
