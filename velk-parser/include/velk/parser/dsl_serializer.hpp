#pragma once

// The writer of the flow language: turns a flow model back into the text that
// the reader (dsl_parser.hpp) reads. Lines end with a single line feed, the
// last one included; indentation is two blanks per level.
//
// The reader has no escape character: between double quotes it takes the
// text as it stands. So the writer puts texts in those places (descriptions,
// labels, top-level String and Template values, await requests, milestone
// and group titles, tags, rule labels, mapping keys, json_get paths, quoted
// connect fields) unchanged between the quotes. Only strings inside JSON
// literal structures (items of an Array or List, entries of a Dict, the
// object form of a reference) are JSON-escaped, with the double quote as
// \u0022, so that the reader's quote counting never loses step.
//
// Some models have no faithful text: a text with a line break or a double
// quote in the wrong place, a String holding "$" (it reads back as a
// Template), a key with a blank, a get element. The writer still writes
// them (it never fails); serialize_dsl_checked and dsl_round_trips read the
// written text back and say whether it gives the same model, so that a
// caller can refuse to save text that would change the flow.
//
// Elements without a flow-language form (get elements, builtin steps without
// a step form, and groups none of whose children has one) are written as one
// comment line "// [unserializable: ...]", which the reader skips; such an
// element gets no modifier lines, because they would attach to the element
// above it.

#include "velk/core/condition.hpp"
#include "velk/core/model.hpp"
#include "velk/core/value.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

namespace velk {

// The whole flow-language text of the flow: header, description, schema
// version, entry block, the loose elements, each milestone with its members,
// and the exit block. Pure; never fails.
std::string serialize_dsl(const FlowDocument& flow);

// Appends the element (its statement line, its modifier lines label,
// description, when and fault, and its nested lines) at `indent` blanks.
void write_element(const Element& element, std::size_t indent, std::string& out);

// The value as a value literal, without line structure: null, true, 42,
// 3.0 (whole doubles always with ".0"), 0.5, "text" (as it stands), $key,
// [1, "a"], {"k": 1} (entries in byte order of the keys), and a reference as
// {"$ref": "uri", "label": "l"}. NaN and the infinities are written NaN, inf
// and -inf, which no literal reads back.
std::string write_value_literal(const VelkValue& value);

// The condition as one line of text: "key == 5", "and: [a == 1, b > 2]".
std::string write_condition(const Condition& condition);

// The text of serialize_dsl when reading it back gives the same model; else
// why not: the reader's error, or the first difference as "<where>: <what>".
// Compared are the flow's id, version, description (absent and empty are
// the same), entry and exit, the milestones and loose indices, and of every
// element its id, title, label, description, docs, reads, writes, position,
// schemas, when-condition, fault policy, step form and kind with its payload
// (a step's callable is not comparable; its id, title and step form are).
// An http_call method compares without regard to ASCII letter case, as the
// runtime treats it (the writer leaves out every spelling of get).
std::expected<std::string, std::string> serialize_dsl_checked(const FlowDocument& flow);

// The text of serialize_dsl when it loses nothing that the flow language
// carries; else why not: "<where>: no flow-language form" for the first
// element that would become a comment line, the reader's error, or the first
// difference as "<where>: <what>". Unlike serialize_dsl_checked it ignores
// what the flow language does not carry and so cannot keep: element titles,
// docs, positions, read and written keys, entry and exit schemas, element
// ids other than group ids, milestone descriptions, the number of a
// milestone id of the form "milestone-" and digits, an empty group title
// that comes back as the group id, a group's description that comes back on
// its element only, the letter case of an http_call method.
// Every other difference counts as a loss: a changed kind, parameter, value
// or value type (a String that comes back as a Template, a List as an
// Array, a reference as a Dict), a condition whose operands change shape, a
// changed order or nesting.
std::expected<std::string, std::string> serialize_dsl_lossless(const FlowDocument& flow);

// Why the written text does not read back to the same model; none when it does.
std::optional<std::string> dsl_round_trip_problem(const FlowDocument& flow);

// Whether the written text reads back to the same model.
bool dsl_round_trips(const FlowDocument& flow);

} // namespace velk
