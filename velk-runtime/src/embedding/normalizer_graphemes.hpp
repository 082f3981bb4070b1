#pragma once

// Extended grapheme clusters (Unicode Standard Annex #29, rules GB3 to GB13),
// with the character properties of ICU. The Precompiled normaliser works
// cluster by cluster, as the Hugging Face one does.

#include <cstddef>
#include <string_view>

namespace velk::embedding::detail {

// The end (exclusive byte offset) of the grapheme cluster that starts at
// `begin`; `text` is valid UTF-8 and begin < text.size().
[[nodiscard]] std::size_t grapheme_cluster_end(std::string_view text, std::size_t begin);

} // namespace velk::embedding::detail
