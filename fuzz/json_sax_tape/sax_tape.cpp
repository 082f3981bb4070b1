#include "json_sax_tape/sax_tape.hpp"

#include "json_sax_tape/sax_syntax.hpp"

#include <nlohmann/json.hpp>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <new>
#include <string>
#include <utility>

namespace velk::json::sax_tape {

using detail::Token;
using detail::TokenKind;
namespace {

bool is_separator(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':';
}

// Bytes of the decimal form of `value`.
std::size_t decimal_length(std::uint64_t value) noexcept {
    std::size_t length = 1;
    while (value >= 10) {
        value /= 10;
        ++length;
    }
    return length;
}

// Input iterator over the text that publishes how far the parser has read, so
// that every SAX event knows where its token ends.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator(const char* at, const char** progress) noexcept
        : at_(at), progress_(progress) {}

    reference operator*() const noexcept { return *at_; }
    TrackingIterator& operator++() noexcept {
        ++at_;
        *progress_ = at_;
        return *this;
    }
    TrackingIterator operator++(int) noexcept {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackingIterator& other) const noexcept { return at_ == other.at_; }

private:
    const char* at_;
    const char** progress_;
};

// Turns nlohmann's SAX events into tokens and keeps what is needed to name a
// syntax error: where the last good token ended and what had to follow it.
class TapeHandler {
public:
    using Json = nlohmann::json;

    TapeHandler(std::string_view text, const char* const& progress, std::vector<Token>& tokens,
                std::vector<std::string>& texts) noexcept
        : text_(text), progress_(progress), tokens_(tokens), texts_(texts) {}

    bool null() { return scalar(TokenKind::Null, 0, consumed()); }
    bool boolean(bool b) { return scalar(b ? TokenKind::True : TokenKind::False, 0, consumed()); }
    // Only literals with a minus sign arrive here, so all are Signed: "-0"
    // too, which a member wanting a count must refuse like any negative.
    bool number_integer(Json::number_integer_t value) {
        const std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(value);
        return scalar(TokenKind::Signed, std::bit_cast<std::uint64_t>(value),
                      number_end(1 + decimal_length(magnitude)));
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        return scalar(TokenKind::Unsigned, value, number_end(decimal_length(value)));
    }
    // Finite: the parser refuses overflowing literals itself.
    bool number_float(Json::number_float_t value, const Json::string_t& literal) {
        return scalar(TokenKind::Float, std::bit_cast<std::uint64_t>(value),
                      number_end(literal.size()));
    }
    bool string(Json::string_t& value) {
        tokens_.push_back(Token{TokenKind::String, consumed(), texts_.size()});
        texts_.push_back(std::move(value));
        after_value(consumed(), false);
        return true;
    }
    bool binary(Json::binary_t& /*value*/) { return false; } // not part of JSON text
    bool key(Json::string_t& name) {
        tokens_.push_back(Token{TokenKind::Key, consumed(), texts_.size()});
        texts_.push_back(std::move(name));
        last_end_ = consumed();
        after_number_ = false;
        expect_ = Expect::ObjectColon;
        return true;
    }
    bool start_object(std::size_t /*size*/) {
        return open(TokenKind::BeginObject, Expect::ObjectFirst);
    }
    bool end_object() { return close(TokenKind::EndObject); }
    bool start_array(std::size_t /*size*/) {
        return open(TokenKind::BeginArray, Expect::ArrayFirst);
    }
    bool end_array() { return close(TokenKind::EndArray); }
    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& error) {
        parser_message_ = error.what();
        return false;
    }

    [[nodiscard]] std::size_t consumed() const noexcept {
        return static_cast<std::size_t>(progress_ - text_.data());
    }
    [[nodiscard]] std::size_t last_end() const noexcept { return last_end_; }
    [[nodiscard]] Expect expect() const noexcept { return expect_; }
    [[nodiscard]] bool after_number() const noexcept { return after_number_; }
    [[nodiscard]] const std::string& parser_message() const noexcept { return parser_message_; }
    [[nodiscard]] const std::vector<std::size_t>& open_tokens() const noexcept { return open_; }

private:
    // Where a number of `length` bytes ends. The parser reads a byte past a
    // number to see that it ended, and that byte may even be a digit (after a
    // leading zero), so the end is counted from the number's start instead.
    [[nodiscard]] std::size_t number_end(std::size_t length) const noexcept {
        std::size_t start = last_end_;
        while (start < text_.size() && is_separator(text_[start])) {
            ++start;
        }
        return start + length;
    }

    bool scalar(TokenKind kind, std::uint64_t bits, std::size_t end) {
        tokens_.push_back(Token{kind, end, bits});
        after_value(end, kind == TokenKind::Unsigned || kind == TokenKind::Signed ||
                             kind == TokenKind::Float);
        return true;
    }

    bool open(TokenKind kind, Expect next) {
        open_.push_back(tokens_.size());
        tokens_.push_back(Token{kind, consumed(), 0});
        last_end_ = consumed();
        after_number_ = false;
        expect_ = next;
        return true;
    }

    bool close(TokenKind kind) {
        tokens_[open_.back()].bits = tokens_.size();
        open_.pop_back();
        tokens_.push_back(Token{kind, consumed(), 0});
        after_value(consumed(), false);
        return true;
    }

    void after_value(std::size_t end, bool number) noexcept {
        last_end_ = end;
        after_number_ = number;
        if (open_.empty()) {
            expect_ = Expect::Done;
        } else if (tokens_[open_.back()].kind() == TokenKind::BeginArray) {
            expect_ = Expect::ArrayNext;
        } else {
            expect_ = Expect::ObjectNext;
        }
    }

    std::string_view text_;
    const char* const& progress_;
    std::vector<Token>& tokens_;
    std::vector<std::string>& texts_;
    std::vector<std::size_t> open_;
    std::size_t last_end_ = 0;
    Expect expect_ = Expect::RootValue;
    bool after_number_ = false;
    std::string parser_message_;
};

// nlohmann's message without its "[json.exception...] parse error at line 1,
// column 2: " prefix; only used where the scanner finds nothing to name.
std::string parser_detail(const std::string& message) {
    const std::size_t column = message.find("column ");
    if (column != std::string::npos) {
        const std::size_t colon = message.find(": ", column);
        if (colon != std::string::npos) {
            return message.substr(colon + 2);
        }
    }
    const std::size_t bracket = message.find("] ");
    return bracket == std::string::npos ? message : message.substr(bracket + 2);
}

void end_with_error(std::vector<Token>& tokens, const std::vector<std::size_t>& open) {
    const std::size_t error_index = tokens.size();
    for (const std::size_t index : open) {
        tokens[index].bits = error_index;
    }
    tokens.push_back(Token{TokenKind::Error, 0, 0});
}

} // namespace

void tokenize_text(std::string_view text, std::vector<Token>& tokens,
                   std::vector<std::string>& texts, JsonError& error) {
    tokens.clear();
    texts.clear();
    // The parser would skip a byte-order mark; here it is text before the value.
    if (!text.empty() && static_cast<unsigned char>(text.front()) == 0xEF) {
        error = json_error_at(text, 1, "expected value");
        end_with_error(tokens, {});
        return;
    }

    const char* progress = text.data();
    TapeHandler handler(text, progress, tokens, texts);
    bool ok = false;
    std::string failure;
    try {
        ok = nlohmann::json::sax_parse(TrackingIterator(text.data(), &progress),
                                       TrackingIterator(text.data() + text.size(), &progress),
                                       &handler, nlohmann::json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (ok) {
        // The parser takes a NUL byte for the end of its input, so a value
        // followed by one and anything at all would pass as the whole text.
        if (const auto fault =
                find_syntax_fault(text, handler.last_end(), Expect::Done, handler.after_number())) {
            error = json_error_at(text, fault->index, std::string(fault->message));
            end_with_error(tokens, {});
            return;
        }
        tokens.push_back(Token{TokenKind::End, text.size(), 0});
        return;
    }

    if (!failure.empty()) {
        error = json_error_at(text, handler.consumed(), std::move(failure));
    } else if (const auto fault = find_syntax_fault(text, handler.last_end(), handler.expect(),
                                                    handler.after_number())) {
        error = json_error_at(text, fault->index, std::string(fault->message));
    } else {
        error = json_error_at(text, handler.consumed(), parser_detail(handler.parser_message()));
    }
    end_with_error(tokens, handler.open_tokens());
}

void tokenize_value(const JsonValue& value, std::vector<Token>& tokens,
                    std::vector<std::string>& texts) {
    tokens.clear();
    texts.clear();
    struct Frame {
        const JsonValue* container;
        std::size_t next;
        std::size_t open_token;
        bool replayed = false; // the member at `next` was given once already
    };
    std::vector<Frame> frames;

    const auto emit = [&](const JsonValue& v) {
        const auto& storage = v.storage();
        switch (v.kind()) {
        case JsonKind::Null:
            tokens.push_back(Token{TokenKind::Null, 0, 0});
            break;
        case JsonKind::Bool:
            tokens.push_back(
                Token{std::get<bool>(storage) ? TokenKind::True : TokenKind::False, 0, 0});
            break;
        case JsonKind::Unsigned:
            tokens.push_back(Token{TokenKind::Unsigned, 0, std::get<std::uint64_t>(storage)});
            break;
        case JsonKind::Signed:
            tokens.push_back(Token{TokenKind::Signed, 0,
                                   std::bit_cast<std::uint64_t>(std::get<std::int64_t>(storage))});
            break;
        case JsonKind::Float:
            tokens.push_back(Token{TokenKind::Float, 0,
                                   std::bit_cast<std::uint64_t>(std::get<double>(storage))});
            break;
        case JsonKind::String:
            tokens.push_back(Token{TokenKind::String, 0, texts.size()});
            texts.push_back(std::get<std::string>(storage));
            break;
        case JsonKind::Array:
        case JsonKind::Object:
            frames.push_back(Frame{&v, 0, tokens.size(), false});
            tokens.push_back(Token{
                v.is(JsonKind::Array) ? TokenKind::BeginArray : TokenKind::BeginObject, 0, 0});
            break;
        }
    };

    emit(value);
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (const JsonArray* items = top.container->as_array()) {
            if (top.next < items->size()) {
                emit((*items)[top.next++]);
                continue;
            }
        } else if (const JsonObject* members = top.container->as_object()) {
            if (top.next < members->size()) {
                const JsonMember& member = members->members()[top.next];
                // A name the text gave more than once comes twice, with the
                // value that stayed, so that a record refuses it here too.
                if (!top.replayed && members->repeats(member.name)) {
                    top.replayed = true;
                } else {
                    top.replayed = false;
                    ++top.next;
                }
                tokens.push_back(Token{TokenKind::Key, 0, texts.size()});
                texts.push_back(member.name);
                emit(member.value);
                continue;
            }
        }
        const bool array = top.container->is(JsonKind::Array);
        tokens[top.open_token].bits = tokens.size();
        tokens.push_back(Token{array ? TokenKind::EndArray : TokenKind::EndObject, 0, 0});
        frames.pop_back();
    }
    tokens.push_back(Token{TokenKind::End, 0, 0});
}

} // namespace velk::json::sax_tape
