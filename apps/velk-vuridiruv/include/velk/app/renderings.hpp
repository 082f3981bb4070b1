#pragma once

// How model data reaches the page: values and contexts as JSON, entry and
// exit contracts as JSON, conditions as one line of text. Every run, resume
// and step-run answer, trace record and flow view goes through these, so the
// page sees one form of each.
//
// All four are pure: they read their argument, return a new result and never
// fail. They hold no state and may run on any thread at the same time.

#include "velk/base/json/json_value.hpp"
#include "velk/core/condition.hpp"
#include "velk/core/schema.hpp"
#include "velk/core/value.hpp"

#include <string>

namespace velk::app {

// A value as JSON:
//   Null, Bool, String    as such
//   Int                   an integer
//   Double                a float (written 2.0, never 2); NaN and the
//                         infinities null
//   Array, List           an array of the converted items, in order
//   Dict                  an object, keys in ascending byte order
//   Ref {uri, label}      {"$ref": uri, "label": label}; no "label" member
//                         when the reference has none
//   CtxRef key            {"$ctxref": key}
//   Template text         {"$template": text}
// Values of any depth convert.
[[nodiscard]] json::JsonValue value_to_json(const VelkValue& value);

// A map of keys to values (a run context) as a JSON object, one member per
// entry, keys in ascending byte order, values by value_to_json. An empty map
// gives {}.
[[nodiscard]] json::JsonValue dict_to_json(const Dict& dict);

// A contract as {"fields": [rule, ...]}, one object per rule in the schema's
// order, each with all seven members (written in byte order):
//   "contains"  text or null
//   "key"       text
//   "max"       number or null (a bound that is not finite is written null)
//   "min"       number or null, likewise
//   "min_len"   unsigned integer or null
//   "required"  true or false
//   "type"      "string", "number", "bool", "array", "dict", "any" or null
[[nodiscard]] json::JsonValue schema_to_json(const ValidationSchema& schema);

// A condition as one line:
//   comparison   "{left} {op} {right}": a key operand as its path unchanged
//                (a.b), a literal as the compact JSON of value_to_json (a
//                text in double quotes with JSON escapes, a list as [1,2]);
//                op one of "==", "!=", ">", "<", ">=", "<=", "in"
//   And          each member as "({member})" joined by " AND "; "true" when
//                empty
//   Or           each member as "({member})" joined by " OR "; "false" when
//                empty
// so And [Or [c1, c2], c3] reads "((c1) OR (c2)) AND (c3)".
[[nodiscard]] std::string condition_text(const Condition& condition);

} // namespace velk::app
