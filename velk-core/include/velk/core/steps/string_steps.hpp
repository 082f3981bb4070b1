#pragma once

// The text steps: string-join (an Array to one String), string-split (a
// String to an Array of Strings), string-format (named placeholders filled
// from the context) and string-transform (a list of text operations applied
// in turn). Only the JSON flow form builds them; each constructor copies its
// texts and never fails.

#include "velk/core/model.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace velk {

// A placeholder of string-format: "{name}" is filled with the plain text of
// the value at `key`.
struct FormatBinding {
    std::string name;
    std::string key; // dotted context path
    bool operator==(const FormatBinding&) const = default;
};

// "builtin.string_join.{target}", titled "string-join": the items of the
// Array at `source` as plain texts, with `separator` between neighbours.
Element new_string_join_step(std::string_view source, std::string_view separator,
                             std::string_view target);

// "builtin.string_split.{target}", titled "string-split": the String at
// `source` cut at every `delimiter` (see split_at_delimiter), as an Array of
// Strings.
Element new_string_split_step(std::string_view source, std::string_view delimiter, bool trim,
                              std::string_view target);

// "builtin.string_format.{target}", titled "string-format": `template_text`
// with the bindings applied one after another, in list order, each to the
// text the ones before it left. A value's text may thus hold a placeholder
// that a later binding fills. Braces have no other meaning.
Element new_string_format_step(std::string_view template_text, std::vector<FormatBinding> bindings,
                               std::string_view target);

// "builtin.string_transform.{target}", titled "string-transform": the String
// at `source` passed through `ops` in order (see apply_text_op).
Element new_string_transform_step(std::string_view source, std::vector<std::string> ops,
                                  std::string_view target);

// ------------------------------------------------------------ text rules

// `text` cut at every occurrence of `delimiter`, from the left, without
// overlaps (n occurrences give n + 1 pieces, empty ones included). An empty
// delimiter gives an empty piece, each scalar of `text`, and another empty
// piece. With `trim`, each piece loses its leading and trailing White_Space.
std::vector<std::string> split_at_delimiter(std::string_view text, std::string_view delimiter,
                                            bool trim);

// The slug of `text`: lower-cased, every scalar that is not alphanumeric
// taken as a separator, and the non-empty runs between separators joined
// with "-" ("  Hello, World!  " gives "hello-world").
std::string slug_text(std::string_view text);

// One string-transform operation on `text`:
//   "trim", "lowercase", "uppercase", "capitalize", "slug",
//   "truncate:N"      the first N scalars; N is ASCII digits, optionally led
//                     by one "+", within the unsigned 64-bit range;
//   "replace:F:T"     every F (left to right, no overlaps) replaced by T; an
//                     empty F puts T before, between and after the scalars.
// Any other op text, a malformed N and a replace rest without exactly one
// ":" leave the text unchanged.
std::string apply_text_op(std::string text, std::string_view op);

} // namespace velk
