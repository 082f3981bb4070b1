// Envelope reading and opening with a fixed test key: arbitrary bytes read as
// an envelope record; a record that reads is written back and must read to
// the same record, and is opened (which must answer, never crash). Its base64
// fields, when they decode, must encode back to the same text (the codec is
// strict: one text per byte sequence).

#include "fuzz_check.hpp"
#include "velk/base/text/base64.hpp"
#include "velk/core/envelope.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// A fixed key for this program only; it protects nothing.
class TestKeys final : public velk::KeyProvider {
public:
    std::expected<velk::SecretKey, velk::KeyError> get_key(std::string_view key_id) const override {
        if (key_id != velk::envelope_default_key_id)
            return std::unexpected(velk::KeyError::not_found(std::string(key_id)));
        std::array<std::uint8_t, velk::SecretKey::size> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
        return velk::SecretKey(bytes);
    }
};

void check_base64(std::string_view text) {
    const auto bytes = velk::base64_decode(text);
    if (!bytes)
        return;
    velk::fuzz::check(velk::base64_encode(*bytes) == text, "base64 text does not encode back",
                      text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const TestKeys keys;

    const auto envelope = velk::read_envelope(text);
    if (!envelope) {
        (void)envelope.error().text();
        return 0;
    }

    const std::string written = velk::write_envelope(*envelope);
    const auto again = velk::read_envelope(written);
    if (!again)
        velk::fuzz::fail("a written envelope does not read", again.error().text());
    velk::fuzz::check(*again == *envelope, "a written envelope reads as another record", written);

    check_base64(envelope->iv);
    check_base64(envelope->data);

    const auto opened = velk::decrypt_envelope(*envelope, keys);
    if (!opened)
        (void)opened.error().message();
    return 0;
}
