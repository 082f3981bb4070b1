#include "velk/base/json/json_writer.hpp"
#include "velk/base/text/text.hpp"

namespace velk::json {
namespace {

constexpr std::string_view replacement_utf8 = "\xEF\xBF\xBD";
constexpr char hex_digits[] = "0123456789abcdef";

void append_escape(std::string& out, unsigned char byte) {
    switch (byte) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        out += "\\u00";
        out += hex_digits[byte >> 4];
        out += hex_digits[byte & 0x0F];
        return;
    }
}

} // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t copied = 0; // bytes of `text` already in `out`
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') {
            ++pos;
            continue;
        }
        if (byte >= 0x80) {
            const DecodedScalar scalar = decode_scalar(text, pos);
            if (scalar.valid) {
                pos += scalar.length;
                continue;
            }
            out.append(text, copied, pos - copied);
            out += replacement_utf8;
            pos += scalar.length;
            copied = pos;
            continue;
        }
        out.append(text, copied, pos - copied);
        append_escape(out, byte);
        ++pos;
        copied = pos;
    }
    out.append(text, copied, pos - copied);
    out += '"';
}

} // namespace velk::json
