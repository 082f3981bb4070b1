#include "velk/base/json/compact_text.hpp"

#include "json/json_append.hpp"
#include "json/json_float.hpp"
#include "json/json_value_walk.hpp"

#include <algorithm>
#include <functional>
#include <vector>

namespace velk::json {

void CompactText::grow(std::size_t most) {
    const std::size_t used = size();
    // A string that moves copies its size: cut to the text first, the room
    // past it is not worth copying.
    out_.resize(used);
    std::size_t capacity = out_.capacity();
    if (capacity - used < most)
        capacity = std::max({used + most, 2 * capacity, initial_room});
    // The room is not filled: bytes past the text are written before they
    // are part of it.
    out_.resize_and_overwrite(capacity, [](char*, std::size_t n) { return n; });
    at_ = out_.data() + used;
    end_ = out_.data() + out_.size();
}

void CompactText::number(double d) {
    // Rare in records: written by the library's float code into the string
    // cut to the text.
    const bool comma = comma_ != 0;
    finish();
    if (comma)
        out_ += ',';
    append_json_float(out_, d);
    comma_ = depth_ != 0 ? 1 : 0;
}

void CompactText::quoted_escaped(std::string_view text, bool is_key) {
    const std::string_view comma = comma_ != 0 ? "," : "";
    finish();
    append_json_string(out_, comma, text, is_key ? ":" : "");
}

void CompactText::compact_value_long(std::string_view compact) {
    const std::size_t n = compact.size();
    if (static_cast<std::size_t>(end_ - at_) <= n) {
        // Growing may move the text that `compact` is a part of.
        const char* data = out_.data();
        const bool inside = n != 0 && std::less_equal<>{}(data, compact.data()) &&
                            std::less<>{}(compact.data(), data + size());
        const std::size_t offset = inside ? static_cast<std::size_t>(compact.data() - data) : 0;
        grow(n + 1);
        if (inside)
            compact = std::string_view(out_.data() + offset, n);
    }
    char* at = lead(n);
    if (n <= compact_text_detail::short_text)
        compact_text_detail::copy_short(at, compact.data(), n);
    else
        std::memmove(at, compact.data(), n);
    wrote_value(at + n);
}

void CompactText::value(const JsonValue& v) {
    write_value_tokens(*this, v);
}

} // namespace velk::json
