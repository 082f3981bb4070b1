#include "velk/base/json/json_writer.hpp"

#include "json/json_float.hpp"

#include <array>
#include <charconv>

namespace velk::json {
namespace {

// A writer's first container takes this much room at once, so a small
// answer is written without the string growing step by step.
constexpr std::size_t initial_capacity = 256;
constexpr std::size_t initial_depth = 8;

template <class Integer>
void append_integer(std::string& out, Integer value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

} // namespace

std::string write_json(const JsonValue& value, JsonStyle style) {
    JsonWriter writer(style);
    writer.value(value);
    return writer.take();
}

void JsonWriter::new_line() {
    if (style_ == JsonStyle::Pretty) {
        out_ += '\n';
        out_.append(2 * has_items_.size(), ' ');
    }
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_items_.empty()) {
        return;
    }
    if (has_items_.back()) {
        out_ += ',';
    }
    has_items_.back() = 1;
    new_line();
}

void JsonWriter::open(char bracket) {
    before_value();
    if (has_items_.empty() && out_.capacity() < initial_capacity) {
        out_.reserve(initial_capacity);
        has_items_.reserve(initial_depth);
    }
    out_ += bracket;
    has_items_.push_back(0);
}

void JsonWriter::close(char bracket) {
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
    before_value();
    out_ += "null";
}

void JsonWriter::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void JsonWriter::integer(std::int64_t i) {
    before_value();
    append_integer(out_, i);
}

void JsonWriter::unsigned_integer(std::uint64_t u) {
    before_value();
    append_integer(out_, u);
}

void JsonWriter::number(double d) {
    before_value();
    append_json_float(out_, d);
}

void JsonWriter::string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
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
    if (!has_items_.empty()) {
        if (has_items_.back()) {
            out_ += ',';
        }
        has_items_.back() = 1;
    }
    if (style_ == JsonStyle::Pretty) {
        new_line();
        append_json_string(out_, name);
        out_.append(": ", 2);
    } else {
        append_json_string(out_, name);
        out_ += ':';
    }
    after_key_ = true;
}

// Iterative: one frame per open array or object of `v`.
void JsonWriter::value(const JsonValue& v) {
    struct Frame {
        const JsonValue* container;
        std::size_t next;
    };
    std::vector<Frame> frames;
    const auto start = [&](const JsonValue& item) {
        const auto& storage = item.storage();
        switch (item.kind()) {
        case JsonKind::Null:
            null();
            break;
        case JsonKind::Bool:
            boolean(*std::get_if<bool>(&storage));
            break;
        case JsonKind::Unsigned:
            unsigned_integer(*std::get_if<std::uint64_t>(&storage));
            break;
        case JsonKind::Signed:
            integer(*std::get_if<std::int64_t>(&storage));
            break;
        case JsonKind::Float:
            number(*std::get_if<double>(&storage));
            break;
        case JsonKind::String:
            string(*std::get_if<std::string>(&storage));
            break;
        case JsonKind::Array:
            begin_array();
            frames.push_back({&item, 0});
            break;
        case JsonKind::Object:
            begin_object();
            frames.push_back({&item, 0});
            break;
        }
    };

    start(v);
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (const JsonArray* items = top.container->as_array()) {
            if (top.next < items->size()) {
                start((*items)[top.next++]);
            } else {
                frames.pop_back();
                end_array();
            }
        } else {
            const JsonObject& members = *top.container->as_object();
            if (top.next < members.size()) {
                const JsonMember& member = members.members()[top.next++];
                key(member.name);
                start(member.value);
            } else {
                frames.pop_back();
                end_object();
            }
        }
    }
}

} // namespace velk::json
