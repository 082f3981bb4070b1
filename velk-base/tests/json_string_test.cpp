#include "velk/base/json/json_writer.hpp"
#include "velk/base/text/text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace velk::json {
namespace {

// The writer's escaping done the slow, obvious way: one byte or one UTF-8
// sequence at a time.
std::string escaped_byte_by_byte(std::string_view text) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte >= 0x80) {
            const DecodedScalar scalar = decode_scalar(text, pos);
            out += scalar.valid ? text.substr(pos, scalar.length) : "\xEF\xBF\xBD";
            pos += scalar.length;
            continue;
        }
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                std::array<char, 8> escape{};
                std::snprintf(escape.data(), escape.size(), "\\u%04x", byte);
                out += escape.data();
            } else {
                out += static_cast<char>(byte);
            }
        }
        ++pos;
    }
    out += '"';
    return out;
}

// Appended after other text, as the writer does.
testing::AssertionResult same_as_byte_by_byte(std::string_view text) {
    std::string written = "prefix";
    append_json_string(written, text);
    const std::string expected = "prefix" + escaped_byte_by_byte(text);
    if (written == expected)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "text of " << text.size() << " bytes written as "
                                       << written << ", expected " << expected;
}

// Every byte value at every offset, as the last byte and inside a longer
// text: covers the block scan, the overlapping last block and short texts.
TEST(JsonStringTest, EveryByteAtEveryOffsetIsWrittenAsByteByByte) {
    for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t offset = 0; offset <= 40; ++offset) {
            std::string text(offset, 'a');
            text += static_cast<char>(byte);
            ASSERT_TRUE(same_as_byte_by_byte(text)) << "byte " << byte << " at " << offset;
            text.append(47 - offset, 'z');
            ASSERT_TRUE(same_as_byte_by_byte(text)) << "byte " << byte << " at " << offset;
        }
    }
}

// Every pair of bytes around the block edges: sequences cut by the end of
// the text or split across two blocks.
TEST(JsonStringTest, EveryBytePairAroundBlockEdgesIsWrittenAsByteByByte) {
    for (const std::size_t offset : {0u, 14u, 15u, 31u}) {
        for (int first = 0; first < 256; ++first) {
            for (int second = 0; second < 256; ++second) {
                std::string text(offset, 'a');
                text += static_cast<char>(first);
                text += static_cast<char>(second);
                ASSERT_TRUE(same_as_byte_by_byte(text))
                    << "bytes " << first << " " << second << " at " << offset;
                text += "\xE2\x82\xAC tail";
                ASSERT_TRUE(same_as_byte_by_byte(text))
                    << "bytes " << first << " " << second << " at " << offset;
            }
        }
    }
}

// Random texts mostly of the bytes that matter: quotes, backslashes,
// control characters, lead and continuation bytes, with plain runs between.
TEST(JsonStringTest, RandomTextsAreWrittenAsByteByByte) {
    constexpr std::string_view alphabet = "\"\\\b\f\n\r\t\x01\x1f\x7f /aZ09"
                                          "\x80\x9f\xa0\xbf\xc0\xc1\xc2\xdf\xe0\xed\xef"
                                          "\xf0\xf4\xf5\xff";
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> length(0, 80);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> plain_run(0, 3);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t size = length(random);
        while (text.size() < size) {
            if (plain_run(random) == 0)
                text.append(pick(random), 'p');
            else
                text += alphabet[pick(random)];
        }
        ASSERT_TRUE(same_as_byte_by_byte(text)) << "round " << round;
    }
}

} // namespace
} // namespace velk::json
