#pragma once

// The normalisers of a tokenizer.json ("normalizer"): each rewrites a text of
// valid UTF-8 into valid UTF-8, with the meaning the Hugging Face tokenizers
// library gives the type of the same name. Immutable once built; normalize
// may run on several threads at once.

#include <memory>
#include <string>
#include <vector>

namespace velk::embedding::detail {

class Normalizer {
public:
    Normalizer() = default;
    Normalizer(const Normalizer&) = delete;
    Normalizer& operator=(const Normalizer&) = delete;
    virtual ~Normalizer() = default;

    // Rewrites `text` in place. `scratch` is a buffer of the caller that the
    // normaliser may use and leaves in any state.
    virtual void normalize(std::string& text, std::string& scratch) const = 0;

    // True when a text may be normalised in parts cut before a space that
    // stands between two ASCII letters or digits ("a b"): the parts'
    // results, joined, are the whole text's result, and the cut still falls
    // before a space between two ASCII letters or digits. This lets a long
    // text be tokenized part by part and stop once the limit is reached.
    [[nodiscard]] virtual bool cuttable_at_spaces() const = 0;
};

// "Sequence": the normalisers one after another.
[[nodiscard]] std::unique_ptr<Normalizer>
make_sequence_normalizer(std::vector<std::unique_ptr<Normalizer>> steps);

enum class UnicodeForm : unsigned char { NFC, NFKC };
// "NFC", "NFKC" (ICU's normalisers).
[[nodiscard]] std::unique_ptr<Normalizer> make_unicode_normalizer(UnicodeForm form);

// "Strip": removes white space (the Unicode White_Space property) at the
// start and/or the end.
[[nodiscard]] std::unique_ptr<Normalizer> make_strip_normalizer(bool left, bool right);

// "Lowercase": the full lower-case mapping of each character on its own.
[[nodiscard]] std::unique_ptr<Normalizer> make_lowercase_normalizer();

} // namespace velk::embedding::detail
