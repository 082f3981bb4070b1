#pragma once

// The pre-tokenizers of a tokenizer.json ("pre_tokenizer"): they cut a
// normalised text into the pieces that the model segments one by one, with
// the meaning of the Hugging Face tokenizers library. Immutable once built;
// several threads may use one at once.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace velk::embedding::detail {

// A piece of PreTokens::text.
struct PreTokenSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    // The piece starts where the input text starts (what Metaspace's
    // "prepend_scheme": "first" asks for).
    bool at_text_start = false;
};

// A text with its pieces, in order. Text outside every piece is dropped.
struct PreTokens {
    std::string text;
    std::vector<PreTokenSpan> spans;

    // The whole of `whole` as one piece.
    void reset(std::string whole, bool at_text_start);
};

class PreTokenizer {
public:
    PreTokenizer() = default;
    PreTokenizer(const PreTokenizer&) = delete;
    PreTokenizer& operator=(const PreTokenizer&) = delete;
    virtual ~PreTokenizer() = default;

    // Rewrites `tokens`; `scratch` is a buffer of the caller, left in any state.
    virtual void pre_tokenize(PreTokens& tokens, PreTokens& scratch) const = 0;

    // True when every piece ends before a space (" ") that follows a
    // character other than a space, so that a text cut there gives the same
    // pieces in its parts as whole (see Normalizer::cuttable_at_spaces).
    [[nodiscard]] virtual bool cuttable_at_spaces() const = 0;
};

enum class PrependScheme : unsigned char { Always, First, Never };

struct MetaspaceOptions {
    std::string replacement = "\xE2\x96\x81"; // "▁", one character
    PrependScheme prepend_scheme = PrependScheme::Always;
    bool split = true;
};

// "Metaspace": each " " becomes the replacement character, the replacement is
// put in front of a piece that does not start with it (per prepend_scheme),
// and with split, each piece is cut before every replacement character.
[[nodiscard]] std::unique_ptr<PreTokenizer> make_metaspace(MetaspaceOptions options);

// "WhitespaceSplit": pieces are the runs of characters other than white space.
[[nodiscard]] std::unique_ptr<PreTokenizer> make_whitespace_split();

// "Sequence": the pre-tokenizers one after another.
[[nodiscard]] std::unique_ptr<PreTokenizer>
make_pre_tokenizer_sequence(std::vector<std::unique_ptr<PreTokenizer>> steps);

} // namespace velk::embedding::detail
