#pragma once

// Naming a syntax error for the nlohmann-based tokenizer (sax_tape.hpp). That
// tokenizer leaves the grammar to nlohmann's SAX parser; when the parser gives
// up, the tokenizer knows where the last good token ended and what the grammar
// expected next, and this scanner walks on from there to the offending byte
// and says what is wrong with it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velk::json::sax_tape {

// What the grammar expects after the last good token.
enum class Expect : std::uint8_t {
    RootValue,   // the document's value
    ArrayFirst,  // after "[": a value or "]"
    ArrayValue,  // after "," in an array: a value
    ArrayNext,   // after an array item: "," or "]"
    ObjectFirst, // after "{": a name or "}"
    ObjectKey,   // after "," in an object: a name
    ObjectColon, // after a name: ":"
    ObjectValue, // after ":": a value
    ObjectNext,  // after a member's value: "," or "}"
    Done,        // after the document's value: only white space
};

struct SyntaxFault {
    std::string_view message;
    // Bytes consumed up to and including the offending byte (the length of
    // the text when the problem is its end).
    std::size_t index = 0;
};

// The first fault at or after byte `from`, given what is expected there.
// `after_number` says that the last good token was a number ending at `from`
// (a digit right after it is then an invalid number, as in 01). None when the
// scanner finds nothing wrong.
[[nodiscard]] std::optional<SyntaxFault> find_syntax_fault(std::string_view text, std::size_t from,
                                                           Expect expect, bool after_number);

} // namespace velk::json::sax_tape
