#include "json/json_float.hpp"

#include "velk/base/json/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velk::json {
namespace {

// to_chars' shortest scientific form ("-1.5e-07", "1e+20") split into sign,
// digits without the point, and the decimal exponent.
struct Scientific {
    bool negative = false;
    std::array<char, 20> digits{};
    int count = 0;
    int exponent = 0;
};

Scientific split(double value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    const std::string_view text(buffer.data(),
                                static_cast<std::size_t>(result.ptr - buffer.data()));
    Scientific out;
    std::size_t pos = 0;
    if (text[pos] == '-') {
        out.negative = true;
        ++pos;
    }
    for (; pos < text.size() && text[pos] != 'e'; ++pos) {
        if (text[pos] != '.') {
            out.digits[static_cast<std::size_t>(out.count++)] = text[pos];
        }
    }
    ++pos; // 'e'
    const bool negative_exponent = text[pos] == '-';
    ++pos; // sign
    for (; pos < text.size(); ++pos) {
        out.exponent = out.exponent * 10 + (text[pos] - '0');
    }
    if (negative_exponent) {
        out.exponent = -out.exponent;
    }
    return out;
}

void append_exponent(std::string& out, int exponent) {
    std::array<char, 8> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), exponent);
    out.append(buffer.data(), result.ptr);
}

} // namespace

void append_json_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Whole numbers below 2^53 (sums, counts, amounts without cents): every
    // integer there is a double of its own, so the shortest digits are the
    // integer's, and the positional form is its decimal text and ".0". Zero
    // takes the long way for the sign of -0.0.
    if (constexpr double exact_below = 9007199254740992.0;
        value != 0.0 && value > -exact_below && value < exact_below &&
        value == static_cast<double>(static_cast<std::int64_t>(value))) {
        std::array<char, 24> buffer{};
        char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                  static_cast<std::int64_t>(value))
                        .ptr;
        *end++ = '.';
        *end++ = '0';
        out.append(buffer.data(), end);
        return;
    }
    const Scientific s = split(value);
    const std::string_view digits(s.digits.data(), static_cast<std::size_t>(s.count));
    const int length = s.count;
    const int point = s.exponent + 1; // digits before the decimal point
    if (s.negative) {
        out += '-';
    }
    if (point >= length && point <= 16) {
        // 1234e7 -> 12340000000.0
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        // 1234e-2 -> 12.34
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        // 1234e-6 -> 0.001234
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        // 1e30, 1234e30 -> 1.234e33
        out += digits.front();
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        append_exponent(out, point - 1);
    }
}

std::string json_float_text(double value) {
    std::string out;
    append_json_float(out, value);
    return out;
}

} // namespace velk::json
