/*
 * Finds added tokens in a text and cuts the text into token segments and the stretches between
 * them. The constructor orders the tokens by length and collects their first bytes; next_match
 * uses both to find the leftmost, longest candidate. The split loop then applies each token's word
 * and white space rules to that candidate. It keeps the end of the last segment apart from the
 * place where the search goes on.
 */
#include "embedding/tokenizer_added_tokens.hpp"

#include "embedding/tokenizer_utf8.hpp"

#include <unicode/uchar.h>

#include <algorithm>

namespace velk::embedding::detail {

namespace {

// "\w" of the Rust regex crate: alphabetic, marks, decimal digits, connector
// punctuation and join controls.
bool is_word_character(char32_t cp) {
    const auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL)) {
        return true;
    }
    const auto category = static_cast<UCharCategory>(u_charType(c));
    return category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK ||
           category == U_COMBINING_SPACING_MARK || category == U_DECIMAL_DIGIT_NUMBER ||
           category == U_CONNECTOR_PUNCTUATION;
}

bool is_white_space(char32_t cp) {
    return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0;
}

// The start of the character that ends at `end` (end > 0, valid UTF-8).
std::size_t previous_character_start(std::string_view text, std::size_t end) {
    // Continuation bytes have the form 10xxxxxx. For a two-byte character C3 A9 with `end` 2, the
    // step goes from A9 at 1 back to C3 at 0.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return start;
}

// The start of the text counts as a non-word neighbour, as its end does in word_after.
bool word_before(std::string_view text, std::size_t pos) {
    return pos > 0 &&
           is_word_character(decode_utf8(text, previous_character_start(text, pos)).code_point);
}

bool word_after(std::string_view text, std::size_t pos) {
    return pos < text.size() && is_word_character(decode_utf8(text, pos).code_point);
}

} // namespace

AddedTokenSplitter::AddedTokenSplitter(std::vector<AddedToken> tokens) {
    // An empty token would match everywhere without moving the search on, and front() below needs
    // at least one byte.
    std::erase_if(tokens, [](const AddedToken& t) { return t.content.empty(); });
    // Length is counted in bytes. The sort is stable, so of two tokens with the same text the one
    // listed first wins.
    std::stable_sort(tokens.begin(), tokens.end(), [](const AddedToken& a, const AddedToken& b) {
        return a.content.size() > b.content.size();
    });
    tokens_ = std::move(tokens);
    for (const AddedToken& token : tokens_) {
        if (first_bytes_.find(token.content.front()) == std::string::npos) {
            first_bytes_.push_back(token.content.front());
        }
    }
}

std::optional<AddedTokenSplitter::Match> AddedTokenSplitter::next_match(std::string_view text,
                                                                        std::size_t from) const {
    // One possible first byte (as in "<s>", "</s>", "<mask>"): a memchr scan.
    const auto candidate = [&](std::size_t at) {
        return first_bytes_.size() == 1 ? text.find(first_bytes_.front(), at)
                                        : text.find_first_of(first_bytes_, at);
    };
    for (std::size_t pos = candidate(from); pos != std::string_view::npos;
         pos = candidate(pos + 1)) {
        // Longest first: the first token that fits is the longest.
        for (const AddedToken& token : tokens_) {
            if (text.substr(pos).starts_with(token.content)) {
                return Match{pos, pos + token.content.size(), &token};
            }
        }
    }
    return std::nullopt;
}

void AddedTokenSplitter::split(std::string_view text, std::vector<TextSegment>& out) const {
    std::size_t consumed = 0; // end of the last segment
    std::size_t search_from = 0;
    while (!tokens_.empty()) {
        const auto match = next_match(text, search_from);
        if (!match) {
            break;
        }
        // Set before the word test, so a rejected match is stepped over and the loop moves on.
        // `consumed` stays behind, which leaves the rejected text in the next text segment.
        search_from = match->end;
        const AddedToken& token = *match->token;
        if (token.single_word &&
            (word_before(text, match->begin) || word_after(text, match->end))) {
            continue;
        }
        std::size_t begin = match->begin;
        std::size_t end = match->end;
        if (token.lstrip) {
            // Stopping at `consumed` keeps white space that an earlier token swallowed from being
            // taken twice.
            while (begin > consumed) {
                const std::size_t previous = previous_character_start(text, begin);
                if (!is_white_space(decode_utf8(text, previous).code_point)) {
                    break;
                }
                begin = previous;
            }
        }
        if (token.rstrip) {
            while (end < text.size()) {
                const DecodedChar c = decode_utf8(text, end);
                if (!is_white_space(c.code_point)) {
                    break;
                }
                end += c.length;
            }
            // Without this, a token that itself begins with white space could match inside the
            // swallowed stretch and overlap this segment.
            search_from = end;
        }
        if (begin > consumed) {
            out.push_back({consumed, begin, std::nullopt});
        }
        out.push_back({begin, end, token.id});
        consumed = end;
    }
    // When there are no tokens or no matches, the whole text becomes this one segment; an empty
    // text gives none.
    if (consumed < text.size()) {
        out.push_back({consumed, text.size(), std::nullopt});
    }
}

} // namespace velk::embedding::detail
