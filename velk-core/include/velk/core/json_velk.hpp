#pragma once

// Conversions between JsonValue and VelkValue. None of them recurses, so
// values of any depth convert.
//
// JSON to VelkValue, numbers by class:
//   Unsigned up to 9223372036854775807 and Signed  -> Int
//   Unsigned above                                 -> Double (nearest)
//   Float                                          -> Double
// null, booleans and strings to Null, Bool and String; arrays to Array in
// order; objects to Dict. The two conversions differ only in objects that
// carry "$ref".
//
// VelkValue to JSON (the form in which contexts reach the page and traces):
//   Null, Bool, String                  as such
//   Int                                 an integer
//   Double                              a float; NaN and the infinities null
//   Array, List                         an array of the converted items
//   Dict                                an object (names in byte order)
//   Ref {uri, label}                    {"$ref": uri, "label": label}, without
//                                       "label" when the reference has none
//   CtxRef key                          {"$ctxref": key}
//   Template text                       {"$template": text}

#include "velk/base/json/json_value.hpp"
#include "velk/core/value.hpp"

namespace velk::json {

// A free JSON value as flows and value literals hold it: every object becomes
// a Dict, one with a "$ref" member included.
[[nodiscard]] VelkValue json_to_velk_value(const JsonValue& json);

// A context value coming back from the page: an object whose "$ref" member is
// a string becomes a Ref (label: the "label" member when it is a string, else
// none; other members ignored); every other object becomes a Dict.
[[nodiscard]] VelkValue json_to_context_value(const JsonValue& json);

[[nodiscard]] JsonValue velk_value_to_json(const VelkValue& value);

// A map of keys to values (a run context) as a JSON object.
[[nodiscard]] JsonValue dict_to_json(const Dict& dict);

} // namespace velk::json
