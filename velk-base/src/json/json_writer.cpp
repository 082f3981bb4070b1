/*
 * Builds JSON text in one string from a sequence of calls, either compact or indented. A stack
 * with one byte per open container records whether it already has an item, and a flag records that
 * a key is waiting for its value; together they decide which separator comes next. Asking for the
 * slot also updates this state, so each value must ask exactly once. The order of calls is up to
 * the caller: inside an object, one value follows each key.
 */
#include "velk/base/json/json_writer.hpp"

#include "json/json_append.hpp"
#include "json/json_float.hpp"
#include "json/json_reindent.hpp"
#include "json/json_value_walk.hpp"

#include <charconv>
#include <cstring>
#include <functional>

namespace velk::json {
namespace {

// A writer's first container takes this much room at once, so a small
// answer is written without the string growing step by step.
constexpr std::size_t initial_capacity = 256;
constexpr std::size_t initial_depth = 8;
// The longest 64-bit integer: "-9223372036854775808", "18446744073709551615".
constexpr std::size_t integer_room = 20;

} // namespace

std::string write_json(const JsonValue& value, JsonStyle style) {
    JsonWriter writer(style);
    writer.value(value);
    return writer.take();
}

// Indents by two spaces per open container, so at depth 3 the line starts with six. Compact style
// adds nothing.
void JsonWriter::new_line() {
    if (style_ == JsonStyle::Pretty) {
        out_ += '\n';
        out_.append(2 * has_items_.size(), ' ');
    }
}

// In [1,2] the 1 gets First and sets the byte, so the 2 gets Later. A value after a key leaves the
// byte alone, because key_text has already set it.
JsonWriter::Slot JsonWriter::next_slot() noexcept {
    if (after_key_) {
        after_key_ = false;
        return Slot::AfterKey;
    }
    if (has_items_.empty())
        return Slot::Top;
    std::uint8_t& has_items = has_items_.back();
    const Slot slot = has_items != 0 ? Slot::Later : Slot::First;
    has_items = 1;
    return slot;
}

void JsonWriter::separator(Slot slot) {
    if (slot == Slot::Later)
        out_ += ',';
    if (style_ == JsonStyle::Pretty && (slot == Slot::First || slot == Slot::Later))
        new_line();
}

// A value of at most `most` bytes that `write(at)` puts at `at`, returning its
// end. In compact form the separator goes in with it.
template <class Write>
void JsonWriter::item(std::size_t most, Write write) {
    const Slot slot = next_slot();
    if (style_ == JsonStyle::Pretty) {
        separator(slot);
        append_at_most(out_, most, write);
        return;
    }
    // The comma is stored every time, but unless the slot is Later the value starts at the same
    // byte and overwrites it. This needs one byte of extra room and a `write` that puts down at
    // least one byte.
    append_at_most(out_, most + 1, [&](char* at) {
        *at = ',';
        return write(at + (slot == Slot::Later ? 1 : 0));
    });
}

void JsonWriter::open(char bracket) {
    // Only an outermost container reserves, and only while the string is still small.
    if (has_items_.empty() && out_.capacity() < initial_capacity) {
        out_.reserve(initial_capacity);
        has_items_.reserve(initial_depth);
    }
    item(1, [bracket](char* at) {
        *at = bracket;
        return at + 1;
    });
    // Pushed after the bracket is written, since the bracket counts as an item of the parent and
    // is indented at the parent's depth.
    has_items_.push_back(0);
}

void JsonWriter::close(char bracket) {
    // Read before the pop, while new_line runs after it: the closing bracket then lines up with
    // the parent's depth. An empty container stays on one line as [].
    const bool had_items = !has_items_.empty() && has_items_.back() != 0;
    if (!has_items_.empty()) {
        has_items_.pop_back();
    }
    if (had_items) {
        new_line();
    }
    out_ += bracket;
}

void JsonWriter::null() {
    item(4, [](char* at) {
        std::memcpy(at, "null", 4);
        return at + 4;
    });
}

void JsonWriter::boolean(bool b) {
    item(5, [b](char* at) {
        if (b) {
            std::memcpy(at, "true", 4);
            return at + 4;
        }
        std::memcpy(at, "false", 5);
        return at + 5;
    });
}

void JsonWriter::integer(std::int64_t i) {
    item(integer_room, [i](char* at) { return std::to_chars(at, at + integer_room, i).ptr; });
}

void JsonWriter::unsigned_integer(std::uint64_t u) {
    item(integer_room, [u](char* at) { return std::to_chars(at, at + integer_room, u).ptr; });
}

void JsonWriter::number(double d) {
    separator(next_slot());
    append_json_float(out_, d);
}

void JsonWriter::string(std::string_view text) {
    const Slot slot = next_slot();
    if (style_ == JsonStyle::Pretty) {
        separator(slot);
        append_json_string(out_, text);
        return;
    }
    append_json_string(out_, slot == Slot::Later ? "," : "", text, {});
}

void JsonWriter::begin_array() {
    open('[');
}
void JsonWriter::end_array() {
    close(']');
}
void JsonWriter::begin_object() {
    open('{');
}
void JsonWriter::end_object() {
    close('}');
}

void JsonWriter::key(std::string_view name) {
    key_text(name, false);
}

void JsonWriter::literal_key(JsonLiteralKey name) {
    key_text(name.name(), true);
}

// A clean name needs no escape: it goes in with its separator and colon.
void JsonWriter::key_text(std::string_view name, bool clean) {
    bool comma = false;
    if (!has_items_.empty()) {
        comma = has_items_.back() != 0;
        // The key takes the comma on behalf of its member, and after_key_ keeps the value from
        // adding another.
        has_items_.back() = 1;
    }
    after_key_ = true;
    if (style_ == JsonStyle::Pretty) {
        if (comma)
            out_ += ',';
        new_line();
        append_json_string(out_, {}, name, ": ");
        return;
    }
    if (!clean) {
        append_json_string(out_, comma ? "," : "", name, ":");
        return;
    }
    // Four extra bytes hold the comma, two quotes and the colon: a later key ab becomes ,"ab":
    // with six bytes. For a first key the opening quote overwrites the comma.
    append_at_most(out_, name.size() + 4, [&](char* at) {
        *at = ',';
        at += comma ? 1 : 0;
        *at++ = '"';
        std::memcpy(at, name.data(), name.size());
        at += name.size();
        *at++ = '"';
        *at++ = ':';
        return at;
    });
}

void JsonWriter::reserve(std::size_t bytes) {
    out_.reserve(out_.size() + bytes);
}

// `from` is an offset into the text written so far, so it still holds if the separator makes the
// string reallocate.
void JsonWriter::repeat(std::size_t from, std::size_t length) {
    separator(next_slot());
    // A string appending part of itself copies before it lets go of its old
    // room.
    out_.append(out_, from, length);
}

void JsonWriter::compact_value(std::string_view compact) {
    // The separator and the layout's rounds of room may move the text: a
    // part of it is copied first.
    const std::less_equal<const char*> at_most;
    // std::less_equal orders even pointers into unrelated buffers, which the built-in operator
    // does not promise.
    if (!compact.empty() && at_most(out_.data(), compact.data()) &&
        at_most(compact.data(), out_.data() + out_.size())) {
        // The copy lies outside out_, so the second call passes the test and goes on to write.
        compact_value(std::string(compact));
        return;
    }
    separator(next_slot());
    if (style_ == JsonStyle::Compact) {
        out_.append(compact);
        return;
    }
    append_reindented(out_, compact, has_items_.size());
}

void JsonWriter::raw_members(std::string_view members) {
    // Returning before next_slot keeps an empty text from marking the container as filled, which
    // would give the next member a stray comma.
    if (members.empty())
        return;
    separator(next_slot());
    // Only one separator is written for the whole text, so it must bring its own keys and inner
    // commas.
    out_.append(members);
}

void JsonWriter::value(const JsonValue& v) {
    // The walk calls back into this writer, so a tree can also be written after a key or inside an
    // open array.
    write_value_tokens(*this, v);
}

} // namespace velk::json
