#pragma once

// The "added_tokens" of a tokenizer.json (<s>, </s>, <mask> ...). As in the
// Hugging Face tokenizers library, their texts are found in the input before
// it is normalised and become their ids directly; the text between them is
// tokenized piece by piece. Tokens marked "normalized" are looked for in the
// normalised text instead. Matching takes the leftmost, then the longest
// token, without overlaps; "single_word" tokens count only between non-word
// characters; "lstrip"/"rstrip" tokens swallow the white space before/after.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::embedding::detail {

struct AddedToken {
    std::string content;
    std::int64_t id = 0;
    bool single_word = false;
    bool lstrip = false;
    bool rstrip = false;
    bool normalized = false;
    bool special = false;
};

// A part of a text: an added token, or text to tokenize.
struct TextSegment {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::optional<std::int64_t> token_id; // set: the part is this added token
};

class AddedTokenSplitter {
public:
    AddedTokenSplitter() = default;
    // Tokens with empty content are left out.
    explicit AddedTokenSplitter(std::vector<AddedToken> tokens);

    [[nodiscard]] bool empty() const { return tokens_.empty(); }

    // Cuts `text` into segments covering it in order; text segments are never
    // empty. Appends to `out`.
    void split(std::string_view text, std::vector<TextSegment>& out) const;

private:
    struct Match {
        std::size_t begin;
        std::size_t end;
        const AddedToken* token;
    };
    [[nodiscard]] std::optional<Match> next_match(std::string_view text, std::size_t from) const;

    std::vector<AddedToken> tokens_; // longest first
    std::string first_bytes_;        // the bytes that start some token
};

} // namespace velk::embedding::detail
