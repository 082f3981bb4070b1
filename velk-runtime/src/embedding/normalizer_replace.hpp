#pragma once

// "Replace": every match of a pattern, taken left to right without overlap,
// is replaced by a fixed text. The pattern is a literal text ({"String": ...})
// or a regular expression ({"Regex": ...}, ICU's syntax, which agrees with the
// Oniguruma syntax of the Hugging Face library on ordinary patterns).
//
// A regex that is one literal character repeated ("c+", "c{n,}", such as the
// " {2,}" of the XLM-RoBERTa files) is run as a scan for runs of that
// character, which finds the same matches in one linear pass.

#include "embedding/normalizers.hpp"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace velk::embedding::detail {

enum class ReplacePatternKind : unsigned char { String, Regex };

// Refuses an empty pattern and a regex that does not compile.
[[nodiscard]] std::expected<std::unique_ptr<Normalizer>, std::string>
make_replace_normalizer(ReplacePatternKind kind, std::string_view pattern, std::string content);

} // namespace velk::embedding::detail
