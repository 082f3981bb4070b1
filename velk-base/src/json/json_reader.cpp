/*
 * Tokenizes the whole input in the constructor, from JSON text or from an existing JsonValue, then
 * serves typed reads by moving pos_ along tokens_. A scalar read checks the token at pos_ and
 * steps past it on success, leaving pos_ in place on a mismatch. Malformed text does not fail
 * construction: the error is kept in syntax_error_ and returned once a read reaches the Error
 * token. Line and column are worked out from token ends when an error is made. Call finish() last
 * to refuse leftover input.
 */
#include "velk/base/json/json_reader.hpp"

#include "json/json_tape.hpp"
#include "velk/base/json/json_writer.hpp"

#include <fmt/format.h>

#include <bit>
#include <utility>

namespace velk::json {
namespace {

using detail::TokenKind;

constexpr std::string_view recursion_limit = "recursion limit exceeded";

// Commas and colons count too, because error_before walks from the end of one token to the start
// of the next and these characters lie between them.
bool is_blank_or_separator(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':';
}

} // namespace

JsonResult<JsonValue> parse_json(std::string_view text) {
    JsonReader reader(text);
    auto value = reader.read_value();
    if (!value) {
        return value;
    }
    if (auto end = reader.finish(); !end) {
        return std::unexpected(std::move(end.error()));
    }
    return value;
}

JsonReader::JsonReader(std::string_view text) : text_(text) {
    detail::tokenize_text(text, tokens_, decoded_, syntax_error_);
}

// Tokens made from a value have no place in a text, so a false from_text_ makes the error helpers
// return the message without line and column.
JsonReader::JsonReader(const JsonValue& value) : from_text_(false) {
    detail::tokenize_value(value, tokens_);
}

std::string_view JsonReader::text_of(const Token& t) const noexcept {
    return detail::token_text(t, text_, decoded_, from_text_);
}

// ------------------------------------------------------------------ errors

JsonError JsonReader::error_after(std::size_t token, std::string message) const {
    if (!from_text_) {
        return JsonError{std::move(message)};
    }
    // The index just past the token gives the 1-based column of its last byte: a token covering
    // the first four bytes of a text ends at index 4 and is reported at column 4.
    return json_error_at(text_, tokens_[token].end(), std::move(message));
}

JsonError JsonReader::error_before(std::size_t token, std::string message) const {
    if (!from_text_) {
        return JsonError{std::move(message)};
    }
    std::size_t start = token == 0 ? 0 : tokens_[token - 1].end();
    while (start < text_.size() && is_blank_or_separator(text_[start])) {
        ++start;
    }
    // Adding 1 makes the column name the first byte of the token instead of the gap before it. In
    // "1 2" token 0 ends at index 1, the blank moves start to 2, and the column is 3.
    return json_error_at(text_, start + 1, std::move(message));
}

JsonError JsonReader::error_here(std::string message) const {
    if (pos_ == 0) {
        return from_text_ ? json_error_at(text_, 0, std::move(message))
                          : JsonError{std::move(message)};
    }
    return error_after(pos_ - 1, std::move(message));
}

JsonError JsonReader::syntax_error() const {
    return syntax_error_;
}

std::string JsonReader::unexpected_text(std::size_t token) const {
    const Token& t = tokens_[token];
    switch (t.kind()) {
    case TokenKind::Null:
        return "null";
    case TokenKind::False:
        return "boolean `false`";
    case TokenKind::True:
        return "boolean `true`";
    case TokenKind::Unsigned:
        return fmt::format("integer `{}`", t.bits);
    case TokenKind::Signed:
        // A Signed 0 was written "-0"; "integer `0`" would not say why a
        // count refuses it.
        if (t.bits == 0) {
            return "integer `-0`";
        }
        return fmt::format("integer `{}`", std::bit_cast<std::int64_t>(t.bits));
    case TokenKind::Float:
        return fmt::format("floating point `{}`", json_float_text(std::bit_cast<double>(t.bits)));
    case TokenKind::String: {
        std::string quoted = "string ";
        append_json_string(quoted, text_of(t));
        return quoted;
    }
    case TokenKind::BeginArray:
        return "sequence";
    case TokenKind::BeginObject:
        return "map";
    // Keys and closing tokens land here, so asking for a value at a closing bracket gives "invalid
    // type: nothing, expected a value".
    default:
        return "nothing";
    }
}

JsonError JsonReader::invalid_type(std::string_view expecting) const {
    const Token& t = next();
    if (t.kind() == TokenKind::Error) {
        return syntax_error();
    }
    if (t.kind() == TokenKind::End) {
        return error_after(pos_, "EOF while parsing a value");
    }
    return error_after(
        pos_, fmt::format("invalid type: {}, expected {}", unexpected_text(pos_), expecting));
}

// ------------------------------------------------------------------- moves

JsonResult<void> JsonReader::enter(std::size_t token) {
    // The count rises only after the check passes, so a refused container leaves depth_ as it was.
    // read_value adds its own open containers to this same count.
    if (depth_ >= max_json_depth) {
        return std::unexpected(error_after(token, std::string(recursion_limit)));
    }
    ++depth_;
    return {};
}

void JsonReader::skip_to_after(std::size_t start) noexcept {
    std::size_t end = start + 1;
    const Token& t = tokens_[start];
    if (t.kind() == TokenKind::BeginArray || t.kind() == TokenKind::BeginObject) {
        // The opening token holds the index of its closing token, so a container is passed without
        // visiting its content. If the text broke off inside, that index names the Error token,
        // and stopping on it keeps the error in front of the next read.
        const auto close = static_cast<std::size_t>(t.bits);
        end = tokens_[close].kind() == TokenKind::Error ? close : close + 1;
    } else if (t.kind() == TokenKind::Error || t.kind() == TokenKind::End) {
        end = start;
    }
    // Moves forward only: if the caller has already read past this value, pos_ is not pulled back.
    if (pos_ < end) {
        pos_ = end;
    }
}

std::optional<JsonKind> JsonReader::peek() const noexcept {
    switch (next().kind()) {
    case TokenKind::Null:
        return JsonKind::Null;
    case TokenKind::False:
    case TokenKind::True:
        return JsonKind::Bool;
    case TokenKind::Unsigned:
        return JsonKind::Unsigned;
    case TokenKind::Signed:
        return JsonKind::Signed;
    case TokenKind::Float:
        return JsonKind::Float;
    case TokenKind::String:
        return JsonKind::String;
    case TokenKind::BeginArray:
        return JsonKind::Array;
    case TokenKind::BeginObject:
        return JsonKind::Object;
    default:
        // No value starts at this token: it is a key, a closing token, the end or an error. The
        // next read tells which through its own error.
        return std::nullopt;
    }
}

JsonResult<void> JsonReader::skip_value() {
    const std::size_t start = pos_;
    const Token& t = tokens_[start];
    switch (t.kind()) {
    case TokenKind::Error:
        return std::unexpected(syntax_error());
    case TokenKind::End:
    case TokenKind::Key:
    case TokenKind::EndArray:
    case TokenKind::EndObject:
        return std::unexpected(invalid_type("a value"));
    default:
        break;
    }
    skip_to_after(start);
    // A container that the text breaks off inside ends at the Error token.
    if (next().kind() == TokenKind::Error) {
        return std::unexpected(syntax_error());
    }
    return {};
}

bool JsonReader::take_null() noexcept {
    if (next().kind() == TokenKind::Null) {
        ++pos_;
        return true;
    }
    // Any other token, Error included, stays in place for the read that follows.
    return false;
}

// ------------------------------------------------------------------ values

JsonResult<JsonValue> JsonReader::read_value() {
    // One frame per array or object being built.
    struct Frame {
        bool object;
        JsonArray items;
        std::vector<JsonMember> members;
        std::string_view name; // of the member whose value comes next
    };
    // Open containers are kept in this vector instead of in recursive calls, so nested input does
    // not use up the call stack.
    std::vector<Frame> frames;

    const TokenKind first = next().kind();
    // The loop uses frames.back() for keys and closing tokens, which needs an open container;
    // starting on one of them would access an empty vector.
    if (first == TokenKind::Key || first == TokenKind::EndArray || first == TokenKind::EndObject) {
        return std::unexpected(invalid_type("a value"));
    }
    // Each value is made once and moved once, into its container or out.
    const auto scalar = [this](const Token& t) {
        switch (t.kind()) {
        case TokenKind::False:
        case TokenKind::True:
            return JsonValue::boolean(t.kind() == TokenKind::True);
        case TokenKind::Unsigned:
            return JsonValue::unsigned_integer(t.bits);
        case TokenKind::Signed:
            return JsonValue::signed_integer(std::bit_cast<std::int64_t>(t.bits));
        case TokenKind::Float:
            return JsonValue::number(std::bit_cast<double>(t.bits));
        case TokenKind::String:
            return JsonValue::string(std::string(text_of(t)));
        // The loop handles containers, keys, End and Error itself, which leaves Null for this
        // case.
        default:
            return JsonValue::null();
        }
    };
    const auto place = [&frames](JsonValue&& value) {
        // The value belongs to the innermost open container. For an object, name was set by the
        // Key token just before the value.
        Frame& parent = frames.back();
        if (parent.object) {
            parent.members.push_back(JsonMember{std::string(parent.name), std::move(value)});
        } else {
            parent.items.push_back(std::move(value));
        }
    };
    // For {"a":[1]} the object and then the array are pushed, 1 goes into the array, the array's
    // end pops it and places it under "a", and the object's end empties frames and returns the
    // result.
    while (true) {
        const Token& t = tokens_[pos_];
        switch (t.kind()) {
        case TokenKind::Error:
            return std::unexpected(syntax_error());
        case TokenKind::End:
            return std::unexpected(invalid_type("a value"));
        case TokenKind::Key:
            frames.back().name = text_of(t);
            ++pos_;
            continue;
        case TokenKind::BeginArray:
        case TokenKind::BeginObject: {
            // Containers entered through enter() and those open here share one limit: with depth_
            // at 3 and two frames, another container is accepted only if 5 is below
            // max_json_depth.
            if (depth_ + frames.size() >= max_json_depth) {
                return std::unexpected(error_after(pos_, std::string(recursion_limit)));
            }
            frames.push_back(Frame{t.kind() == TokenKind::BeginObject, {}, {}, {}});
            // A container the text closes knows its size.
            const Token& close = tokens_[static_cast<std::size_t>(t.bits)];
            // The closing token's bits hold the element or member count, so the vector is
            // allocated once. A container cut short leads to the Error token instead and reserves
            // nothing.
            if (close.kind() == TokenKind::EndArray) {
                frames.back().items.reserve(static_cast<std::size_t>(close.bits));
            } else if (close.kind() == TokenKind::EndObject) {
                frames.back().members.reserve(static_cast<std::size_t>(close.bits));
            }
            ++pos_;
            continue;
        }
        case TokenKind::EndArray:
        case TokenKind::EndObject: {
            ++pos_;
            JsonValue done =
                t.kind() == TokenKind::EndArray
                    ? JsonValue::array(std::move(frames.back().items))
                    : JsonValue::object(JsonObject::from_members(std::move(frames.back().members)));
            // The finished frame must go before place() runs, since place() takes the last frame
            // as the parent.
            frames.pop_back();
            if (frames.empty()) {
                return done;
            }
            place(std::move(done));
            continue;
        }
        default:
            ++pos_;
            if (frames.empty()) {
                return scalar(t);
            }
            place(scalar(t));
            continue;
        }
    }
}

JsonResult<std::string> JsonReader::read_string() {
    const Token& t = tokens_[pos_];
    if (t.kind() != TokenKind::String) {
        return std::unexpected(invalid_type("a string"));
    }
    ++pos_;
    return std::string(text_of(t));
}

JsonResult<std::optional<std::string>> JsonReader::read_optional_string() {
    if (take_null()) {
        // Null is a success holding an empty optional; the error state is kept for a wrong type or
        // broken input.
        return std::optional<std::string>();
    }
    auto text = read_string();
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    return std::optional<std::string>(std::move(*text));
}

JsonResult<bool> JsonReader::read_bool() {
    const TokenKind kind = next().kind();
    if (kind != TokenKind::True && kind != TokenKind::False) {
        return std::unexpected(invalid_type("a boolean"));
    }
    ++pos_;
    return kind == TokenKind::True;
}

JsonResult<std::uint64_t> JsonReader::read_u64(std::uint64_t max, std::string_view expecting) {
    const Token& t = next();
    if (t.kind() == TokenKind::Unsigned && t.bits <= max) {
        ++pos_;
        return t.bits;
    }
    // An integer of the wrong size or sign is an "invalid value", anything else an "invalid type".
    // With max 255, 300 and -1 give the former and 1.0 the latter. A Signed token is refused even
    // when it is -0.
    if (t.kind() == TokenKind::Unsigned || t.kind() == TokenKind::Signed) {
        return std::unexpected(error_after(
            pos_, fmt::format("invalid value: {}, expected {}", unexpected_text(pos_), expecting)));
    }
    return std::unexpected(invalid_type(expecting));
}

JsonResult<std::int64_t> JsonReader::read_i64(std::int64_t min, std::int64_t max,
                                              std::string_view expecting) {
    const Token& t = next();
    bool fits = false;
    std::int64_t value = 0;
    if (t.kind() == TokenKind::Unsigned) {
        // The bounds are compared as unsigned numbers, so their signs are tested first: a negative
        // max cast to unsigned would become huge and let everything through, and a min of zero or
        // less admits every unsigned value.
        fits = max >= 0 && t.bits <= static_cast<std::uint64_t>(max) &&
               (min <= 0 || t.bits >= static_cast<std::uint64_t>(min));
        // Above the signed range this wraps, 18446744073709551615 becoming -1, but fits is then
        // false because max cannot exceed the signed maximum, so the wrapped value is never
        // returned.
        value = static_cast<std::int64_t>(t.bits);
    } else if (t.kind() == TokenKind::Signed) {
        value = std::bit_cast<std::int64_t>(t.bits);
        fits = value >= min && value <= max;
    } else {
        return std::unexpected(invalid_type(expecting));
    }
    if (!fits) {
        return std::unexpected(error_after(
            pos_, fmt::format("invalid value: {}, expected {}", unexpected_text(pos_), expecting)));
    }
    ++pos_;
    return value;
}

JsonResult<double> JsonReader::read_f64() {
    const Token& t = next();
    double value = 0;
    switch (t.kind()) {
    case TokenKind::Unsigned:
        // Integers are accepted as floating point but may round above 2^53: 9007199254740993
        // becomes 9007199254740992.
        value = static_cast<double>(t.bits);
        break;
    case TokenKind::Signed:
        value = static_cast<double>(std::bit_cast<std::int64_t>(t.bits));
        break;
    case TokenKind::Float:
        value = std::bit_cast<double>(t.bits);
        break;
    default:
        return std::unexpected(invalid_type("f64"));
    }
    ++pos_;
    return value;
}

JsonResult<void> JsonReader::finish() {
    switch (next().kind()) {
    case TokenKind::End:
        return {};
    case TokenKind::Error:
        return std::unexpected(syntax_error());
    default:
        // Points at the first byte of the extra token, since the value before it was read without
        // fault.
        return std::unexpected(error_before(pos_, "trailing characters"));
    }
}

} // namespace velk::json
