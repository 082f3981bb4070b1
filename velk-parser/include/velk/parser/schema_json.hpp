#pragma once

// The JSON form of an element's entry and exit contracts (ValidationSchema).
//
// Written form: {"fields": [rule, ...]} with one object per rule, in the
// schema's order, each with all seven keys in this order:
//   "key"       string
//   "required"  true or false
//   "type"      "string", "number", "bool", "array", "dict", "any", or null
//   "min"       number or null
//   "max"       number or null
//   "min_len"   non-negative integer or null
//   "contains"  string or null
// A bound that is NaN or infinite is written as null, as the JSON writer
// writes such numbers, and so reads back as absent.
//
// Read form: everything the written form holds, and in addition
//   - a schema object with other keys besides "fields" (ignored), or an array
//     of exactly one element, the array of rules;
//   - a rule object that lacks any key but "key" ("required" then false, the
//     others absent), with other keys ignored;
//   - a rule array of exactly seven positions in the order above, the last
//     five each possibly null;
//   - "type" as an object of exactly one member named by one of the six words
//     and holding null ({"bool": null});
//   - "min" and "max" as any number (integers as the nearest double).
// Everything else does not read: a wrong JSON type anywhere ("required" null
// included), an unknown type word (the words are case-sensitive), a
// "min_len" that is negative or has a fraction or exponent (2.0 included), a
// rule array of another length, a rule object without "key", and "fields" or
// a rule key given twice (in a text, or in a value read from one: its objects
// remember the names they repeated, json_value.hpp).

#include "velk/base/json/json_value.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/core/schema.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velk {

// The schema a JSON value holds, or none when it does not read.
std::optional<ValidationSchema> read_schema_json(const json::JsonValue& value);

// The same for a JSON text, which must hold exactly one value.
std::optional<ValidationSchema> read_schema_json_text(std::string_view text);

// The written form as a JSON value. Its objects keep their members in name
// order, as every JsonValue does; write_schema_json_text keeps the order of
// the written form.
json::JsonValue write_schema_json(const ValidationSchema& schema);

// The written form as JSON text, the rule keys in their written order.
std::string write_schema_json_text(const ValidationSchema& schema, json::JsonStyle style);

} // namespace velk
