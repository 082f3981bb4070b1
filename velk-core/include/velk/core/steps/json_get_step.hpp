#pragma once

// The json_get step: takes one value out of a JSON text held in the context.
// Only the flow-language reader builds it.

#include "velk/core/model.hpp"

#include <string>

namespace velk {

// "json_get", id "builtin.json_get.{target}". Reads the String at `source`,
// parses it as exactly one JSON document (white space around it allowed,
// nesting at most 127 levels deep), follows `path` into it with
// json::json_path_get and writes the node found, as json::json_leaf_value
// gives it, at `target`: scalars as values, arrays and objects as a String
// holding their compact JSON text (members in byte order of their names).
//
// Failures (ExecutionFailed texts with the source key or the path in quotes):
//   source absent          KeyNotFound with the source key
//   source not a String    "json_get: '{source}' ist kein JSON-String"
//   not one JSON document  "json_get: '{source}' ist kein gültiges JSON: {why}",
//                          {why} being the JSON reader's error text
//   path finds nothing     "json_get: Pfad '{path}' nicht gefunden"
//
// The element carries the three texts as its dsl_form (step_form::JsonGet),
// so that the statement can be written back.
Element new_json_get_step(std::string source, std::string path, std::string target);

} // namespace velk
