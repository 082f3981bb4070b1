#pragma once

// "Precompiled": sentencepiece's compiled normalisation rules applied the way
// the Hugging Face tokenizers library applies them. The text is read one
// extended grapheme cluster at a time:
//   - a cluster of fewer than 6 bytes that starts with some key of the
//     charsmap is replaced whole by the replacement of the shortest such key;
//   - any other cluster is mapped character by character (a character that is
//     a key is replaced, any other is kept).
// sentencepiece's own normaliser differs from this: it takes the longest key
// at each position, whatever the clusters. Both agree on ordinary text; they
// part on rare decomposed sequences, e.g. "e" + U+0302 + U+0301 gives "ê"
// here (the model was used with this) and "ế" in sentencepiece.

#include "embedding/normalizers.hpp"
#include "embedding/precompiled_charsmap.hpp"

#include <memory>

namespace velk::embedding::detail {

[[nodiscard]] std::unique_ptr<Normalizer> make_precompiled_normalizer(PrecompiledCharsmap charsmap);

} // namespace velk::embedding::detail
