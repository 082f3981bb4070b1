// The strict base64 codec.

#include "velk/base/text/base64.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// RFC 4648, section 10, and the two characters beyond the letters and digits.
const std::vector<std::pair<std::string, std::string>> known_pairs{
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"\xfb\xff", "+/8="},
    {std::string("\0\0\0", 3), "AAAA"},
};

TEST(Base64, EncodesWithPadding) {
    for (const auto& [plain, encoded] : known_pairs) {
        EXPECT_EQ(base64_encode(plain), encoded) << "plain of " << plain.size() << " bytes";
    }
}

TEST(Base64, DecodesWhatItEncodes) {
    for (const auto& [plain, encoded] : known_pairs) {
        const auto decoded = base64_decode(encoded);
        ASSERT_TRUE(decoded.has_value()) << encoded;
        EXPECT_EQ(*decoded, bytes_of(plain)) << encoded;
    }
}

TEST(Base64, EveryByteValueSurvivesARoundTrip) {
    // Three shifted copies put every byte value at each of the three positions
    // of a group; the lengths 256..258 end in each kind of final group.
    for (std::size_t length = 256; length <= 258; ++length) {
        std::vector<std::uint8_t> bytes(length);
        for (std::size_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 7 + length);
        }
        const auto decoded = base64_decode(base64_encode(bytes));
        ASSERT_TRUE(decoded.has_value()) << length;
        EXPECT_EQ(*decoded, bytes) << length;
    }
}

TEST(Base64, RefusesEverythingButTheOneCanonicalText) {
    const std::vector<std::pair<std::string, Base64Error>> cases{
        {"Zg", Base64Error::Length},              // padding missing
        {"Zg=", Base64Error::Length},             // padding incomplete
        {"Zm9vYmFyZm9vYmE", Base64Error::Length}, // 15 characters
        {"Zh==", Base64Error::Padding},           // non-zero bits after the last byte
        {"Zm9=", Base64Error::Padding},           // the same with one padding character
        {"Zg==Zg==", Base64Error::Padding},       // padding inside the text
        {"Z===", Base64Error::Padding},           // a group of one character
        {"====", Base64Error::Padding},
        {"Zm\n9", Base64Error::Character},      // a line break
        {"Zm\r\nYg==", Base64Error::Character}, // a line break of two characters
        {" Zg=", Base64Error::Character},       // white space
        {"-_8=", Base64Error::Character},       // the URL-safe alphabet
        {"\xc3\xa4Zg", Base64Error::Character}, // a byte above ASCII
        {std::string("Zg\0=", 4), Base64Error::Character},
    };
    for (const auto& [text, error] : cases) {
        const auto decoded = base64_decode(text);
        ASSERT_FALSE(decoded.has_value()) << '"' << text << '"';
        EXPECT_EQ(decoded.error(), error) << '"' << text << '"';
    }
}

} // namespace
} // namespace velk
