// Sealing and opening flow texts: the envelope record, its JSON form, the
// order of the checks when opening, and the error texts.

#include "envelope/envelope_gcm.hpp"
#include "velk/base/os/log.hpp"
#include "velk/base/text/base64.hpp"
#include "velk/core/envelope.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace velk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Seals texts and bytes into envelopes, opens them again and checks the steps between. Sealing
// asks a KeyProvider for a key, encrypts with AES-256-GCM and keeps nonce and ciphertext with tag
// as Base64; opening goes the other way and stops at the first check that fails. TestKeys and
// RefusingKeys take the provider's place and note the ids they are asked for, which shows whether
// a check came before or after the key lookup. Other tests hold the cipher against published
// vectors, read and write the JSON form, and compare error texts and the handling of key bytes.
constexpr std::string_view decrypt_failed =
    "Entschlüsselung fehlgeschlagen — falscher Key oder Datei beschädigt";

using KeyBytes = std::array<std::uint8_t, SecretKey::size>;

// Draws a new key from OpenSSL on each call. RAND_bytes returns 1 on success; with any other value
// the test is marked as failed.
KeyBytes generated_key_bytes() {
    KeyBytes bytes{};
    EXPECT_EQ(RAND_bytes(bytes.data(), static_cast<int>(bytes.size())), 1);
    return bytes;
}

// Hands out one key for every key id and notes the ids it was asked for.
class TestKeys final : public KeyProvider {
public:
    // Keeps a copy of its own, and that copy is what the destructor wipes; the caller's array
    // stays as it is.
    explicit TestKeys(const KeyBytes& bytes) : bytes_(bytes) {}
    // Draws a random key, so two providers made this way don't share one. AnotherKeyFailsToDecrypt
    // relies on that.
    TestKeys() : TestKeys(generated_key_bytes()) {}
    // A plain memset on memory about to be freed may be dropped by the optimizer; OPENSSL_cleanse
    // is not.
    ~TestKeys() override { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    // A copy would be a second holder of the key bytes, so the tests pass the provider by
    // reference.
    TestKeys(const TestKeys&) = delete;
    TestKeys& operator=(const TestKeys&) = delete;

    [[nodiscard]] std::expected<SecretKey, KeyError>
    get_key(std::string_view key_id) const override {
        asked.emplace_back(key_id);
        // The span has a fixed size, so an array of the wrong length wouldn't compile and no
        // length error can arise here.
        return SecretKey(std::span<const std::uint8_t, SecretKey::size>(bytes_));
    }

    // A provider whose key differs from this one's in a single bit.
    [[nodiscard]] KeyBytes bytes_with_flipped_bit(std::size_t bit) const {
        // Example: bit 77 lies in byte 77 / 8 = 9 at place 77 % 8 = 5, so byte 9 is changed with
        // the mask 32. For a key of 32 bytes, bit must stay below 256.
        KeyBytes other = bytes_;
        other[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
        return other;
    }

    // Mutable because get_key is const. The list grows over the provider's whole life, so a test
    // that looks at one call alone clears it first.
    mutable std::vector<std::string> asked;

private:
    KeyBytes bytes_;
};

// Refuses every key id with the given error.
class RefusingKeys final : public KeyProvider {
public:
    explicit RefusingKeys(KeyError error) : error_(std::move(error)) {}

    [[nodiscard]] std::expected<SecretKey, KeyError>
    get_key(std::string_view key_id) const override {
        // Noted before the refusal, so a test can tell a refused key from a check that failed
        // before the key was asked for.
        asked.emplace_back(key_id);
        return std::unexpected(error_);
    }

    mutable std::vector<std::string> asked;

private:
    KeyError error_;
};

// Text that isn't valid Base64 marks the test as failed and gives an empty vector, so the size
// checks of the caller go on without reading a value that isn't there.
std::vector<std::uint8_t> decoded(std::string_view base64) {
    auto bytes = base64_decode(base64);
    EXPECT_TRUE(bytes.has_value()) << base64;
    return bytes.value_or(std::vector<std::uint8_t>{});
}

// Seals with the type flow. A failure is recorded and an empty envelope returned, so the calling
// test goes on and may report further failures that follow from the first.
VelkEnvelope sealed(std::string_view text, const KeyProvider& keys) {
    auto envelope = encrypt_envelope(text, "flow", keys);
    EXPECT_TRUE(envelope.has_value()) << (envelope ? "" : envelope.error().message());
    return envelope.value_or(VelkEnvelope{});
}

// The plaintext as text, or the error's text behind "error: ".
std::string opened(const VelkEnvelope& envelope, const KeyProvider& keys) {
    auto plain = decrypt_envelope(envelope, keys);
    // The prefix keeps an error apart from a plaintext, so a single comparison can check either
    // outcome.
    if (!plain) {
        return "error: " + plain.error().message();
    }
    // Built from a pair of iterators, so the length comes from the bytes and a zero byte inside
    // the text is kept.
    return {plain->begin(), plain->end()};
}

// Holds line breaks and letters of more than one byte, so its size() counts bytes and not
// characters.
const std::string flow_text = "flow demo 1\n\nset greeting = \"Grüß dich\"\n";

// ------------------------------------------------------------ sealing

TEST(EnvelopeSeal, OpensToTheSealedText) {
    const TestKeys keys;
    // The 1000 letters fill 62 blocks of 16 bytes and 8 bytes of another. The last text needs its
    // length given, since without it the string would end at the zero byte.
    for (const std::string& text : {flow_text, std::string(1000, 'x'), std::string("a\0b", 3)}) {
        EXPECT_EQ(opened(sealed(text, keys), keys), text);
    }
}

TEST(EnvelopeSeal, OpensToTheSealedBytes) {
    const TestKeys keys;
    // Takes the overload for bytes through each of the 256 byte values, from 255 down to 0, many
    // of which can't occur in UTF-8 text.
    std::vector<std::uint8_t> bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(255 - i);
    }
    const auto envelope = encrypt_envelope(bytes, "blob", keys);
    ASSERT_TRUE(envelope.has_value());
    const auto plain = decrypt_envelope(*envelope, keys);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, bytes);
}

// A nonce of 12 bytes makes 12 / 3 * 4 = 16 Base64 characters without padding. GCM ciphertext is
// as long as the plaintext, and the tag adds 16 bytes to it.
TEST(EnvelopeSeal, WritesTheFixedFieldsAndAsksForTheDefaultKey) {
    const TestKeys keys;
    const VelkEnvelope envelope = sealed(flow_text, keys);
    EXPECT_EQ(envelope.alg, "AES-256-GCM");
    EXPECT_EQ(envelope.v, 1);
    EXPECT_EQ(envelope.type, "flow");
    EXPECT_EQ(envelope.key_id, "default");
    EXPECT_EQ(envelope.iv.size(), 16U);
    EXPECT_EQ(decoded(envelope.iv).size(), 12U);
    EXPECT_EQ(decoded(envelope.data).size(), flow_text.size() + 16);
    EXPECT_THAT(keys.asked, ElementsAre("default"));
}

// The type is stored as passed in; sealing doesn't hold it against a list of known ones.
TEST(EnvelopeSeal, KeepsTheCallersType) {
    const TestKeys keys;
    const auto envelope = encrypt_envelope(flow_text, "notiz", keys);
    ASSERT_TRUE(envelope.has_value());
    EXPECT_EQ(envelope->type, "notiz");
}

// GCM must never use a nonce twice with the same key, so each seal has to draw a new one. Text and
// key are the same here, so the data can differ only through the nonce.
TEST(EnvelopeSeal, TwoSealsOfOneTextDifferInNonceAndData) {
    const TestKeys keys;
    const VelkEnvelope first = sealed(flow_text, keys);
    const VelkEnvelope second = sealed(flow_text, keys);
    EXPECT_NE(first.iv, second.iv);
    EXPECT_NE(first.data, second.data);
    EXPECT_EQ(opened(first, keys), flow_text);
    EXPECT_EQ(opened(second, keys), flow_text);
}

// GCM adds no padding, so nothing to encrypt means 0 bytes of ciphertext and 16 of tag. Opening
// must give the empty text back and not an error.
TEST(EnvelopeSeal, EmptyTextGivesTheTagAlone) {
    const TestKeys keys;
    const VelkEnvelope envelope = sealed("", keys);
    EXPECT_EQ(decoded(envelope.data).size(), 16U);
    EXPECT_EQ(opened(envelope, keys), "");
}

// The provider's error is wrapped, not replaced: Key-Fehler comes from the outer error, IO-Fehler
// from the inner one, and the provider's own words stand last.
TEST(EnvelopeSeal, KeyErrorBecomesCryptoKeyError) {
    const RefusingKeys keys(KeyError::io("Gerät nicht bereit"));
    const auto envelope = encrypt_envelope(flow_text, "flow", keys);
    ASSERT_FALSE(envelope.has_value());
    EXPECT_EQ(envelope.error(), CryptoError::key(KeyError::io("Gerät nicht bereit")));
    EXPECT_EQ(envelope.error().message(), "Key-Fehler: IO-Fehler: Gerät nicht bereit");
}

// ------------------------------------------------------------ known answers

// Published AES-256-GCM vectors with a 96-bit IV and no associated data (the
// envelope uses none): McGrew and Viega, "The Galois/Counter Mode of
// Operation", test cases 13 to 15, and NIST CAVP gcmEncryptExtIV256.rsp.
struct GcmVector {
    const char* name;
    // This and the fields after it are hex text, two digits to a byte. Ciphertext and tag are
    // separate here, while the cipher functions handle them as one run of bytes, so the tests join
    // them.
    std::string_view key;
    std::string_view iv;
    std::string_view plaintext;
    std::string_view ciphertext;
    std::string_view tag;
};

// The first row has no plaintext, so its sealed form is the tag alone. The last has 408 bits or 51
// bytes, that is three blocks of 16 and 3 bytes more.
const GcmVector gcm_vectors[] = {
    {"McGrew-Viega 13", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"McGrew-Viega 14", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "00000000000000000000000000000000",
     "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"McGrew-Viega 15", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"CAVP PTlen 128 AADlen 0 Count 0",
     "31bdadd96698c204aa9ce1448ea94ae1fb4a9a0b3c9d773b51bb1822666b8f22", "0d18e06c7c725ac9e362e1ce",
     "2db5168e932556f8089a0622981d017d", "fa4362189661d163fcd6a56d8bf0405a",
     "d636ac1bbedd5cc3ee727dc2ab4a9489"},
    // A plaintext that ends inside a block.
    {"CAVP PTlen 408 AADlen 0 Count 0",
     "1fded32d5999de4a76e0f8082108823aef60417e1896cf4218a2fa90f632ec8a", "1f3afa4711e9474f32e70462",
     "06b2c75853df9aeb17befd33cea81c630b0fc53667ff45199c629c8e15dce41e530aa792f796b8138eeab2e8"
     "6c7b7bee1d40b0",
     "91fbd061ddc5a7fcc9513fcdfdc9c3a7c5d4d64cedf6a9c24ab8a77c36eefbf1c5dc00bc50121b96456c8cd8"
     "b6ff1f8b3e480f",
     "30096d340f3d5c42d82a6f475def23eb"},
};

std::vector<std::uint8_t> from_hex(std::string_view hex) {
    // An odd length is recorded as a failure, but the function goes on; the loop bound then leaves
    // out the single last digit instead of reading past the end.
    EXPECT_EQ(hex.size() % 2, 0U) << hex;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

KeyBytes key_from_hex(std::string_view hex) {
    const std::vector<std::uint8_t> bytes = from_hex(hex);
    KeyBytes key{};
    EXPECT_EQ(bytes.size(), key.size());
    // A wrong length is only recorded above, so the copy is cut to the smaller size: a short text
    // leaves zeros at the end of the key, a long one loses its tail, and neither writes outside
    // the array.
    std::ranges::copy(std::span(bytes).first(std::min(bytes.size(), key.size())), key.begin());
    return key;
}

// Follows key_from_hex with the length of a nonce, and treats a wrong length in the same way.
std::array<std::uint8_t, detail::gcm_nonce_size> nonce_from_hex(std::string_view hex) {
    const std::vector<std::uint8_t> bytes = from_hex(hex);
    std::array<std::uint8_t, detail::gcm_nonce_size> nonce{};
    EXPECT_EQ(bytes.size(), nonce.size());
    std::ranges::copy(std::span(bytes).first(std::min(bytes.size(), nonce.size())), nonce.begin());
    return nonce;
}

SecretKey secret_key(const KeyBytes& bytes) {
    return SecretKey(std::span<const std::uint8_t, SecretKey::size>(bytes));
}

// gcm_seal takes its nonce from the caller, which is what makes a comparison with fixed results
// possible; encrypt_envelope draws its own.
TEST(EnvelopeCipher, SealsToThePublishedCiphertextAndTag) {
    for (const GcmVector& v : gcm_vectors) {
        SCOPED_TRACE(v.name);
        // A context belongs to one key and one direction. ctx owns it and must outlive the call
        // below, which gets only the bare pointer.
        const detail::GcmContext ctx =
            detail::gcm_context(secret_key(key_from_hex(v.key)), detail::GcmDirection::Seal);
        ASSERT_NE(ctx, nullptr);
        const auto sealed =
            detail::gcm_seal(ctx.get(), nonce_from_hex(v.iv), from_hex(v.plaintext));
        ASSERT_TRUE(sealed.has_value());
        std::vector<std::uint8_t> expected = from_hex(v.ciphertext);
        // The tag goes directly behind the ciphertext, the order in which gcm_seal returns them
        // and gcm_open expects them.
        std::ranges::copy(from_hex(v.tag), std::back_inserter(expected));
        EXPECT_EQ(*sealed, expected);
    }
}

TEST(EnvelopeCipher, OpensThePublishedCiphertextAndRefusesAChangedTag) {
    for (const GcmVector& v : gcm_vectors) {
        SCOPED_TRACE(v.name);
        const KeyBytes key = key_from_hex(v.key);
        std::vector<std::uint8_t> sealed = from_hex(v.ciphertext);
        std::ranges::copy(from_hex(v.tag), std::back_inserter(sealed));
        // The context is a temporary that lives to the end of this whole statement, so the pointer
        // from get() stays valid for the call.
        const auto opened_bytes =
            detail::gcm_open(detail::gcm_context(secret_key(key), detail::GcmDirection::Open).get(),
                             nonce_from_hex(v.iv), sealed);
        ASSERT_TRUE(opened_bytes.has_value());
        EXPECT_EQ(*opened_bytes, from_hex(v.plaintext));

        // The last byte belongs to the tag, so key, nonce and ciphertext are still right and only
        // the tag comparison can refuse. The XOR changes the byte whatever its value.
        sealed.back() ^= 0x80;
        const auto refused =
            detail::gcm_open(detail::gcm_context(secret_key(key), detail::GcmDirection::Open).get(),
                             nonce_from_hex(v.iv), sealed);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), CryptoError::decrypt());
    }
}

// The same vectors through the envelope itself: an envelope made of a
// vector's IV, ciphertext and tag opens to its plaintext.
TEST(EnvelopeCipher, EnvelopeOfAPublishedVectorOpens) {
    for (const GcmVector& v : gcm_vectors) {
        SCOPED_TRACE(v.name);
        // The vector's key reaches the cipher through a provider, as it does for any envelope.
        const TestKeys keys(key_from_hex(v.key));
        std::vector<std::uint8_t> sealed = from_hex(v.ciphertext);
        std::ranges::copy(from_hex(v.tag), std::back_inserter(sealed));
        // Filled by position: alg, v, type, key_id, iv, data. A change to the order of the fields
        // in VelkEnvelope has to be followed here.
        const VelkEnvelope envelope{std::string(envelope_algorithm),
                                    1,
                                    "flow",
                                    "default",
                                    base64_encode(from_hex(v.iv)),
                                    base64_encode(sealed)};
        const auto plain = decrypt_envelope(envelope, keys);
        ASSERT_TRUE(plain.has_value()) << plain.error().message();
        EXPECT_EQ(*plain, from_hex(v.plaintext));
    }
}

// ------------------------------------------------------------ opening

TEST(EnvelopeOpen, IgnoresVersionAndTypeAndAsksForTheEnvelopesKeyId) {
    const TestKeys keys;
    VelkEnvelope envelope = sealed(flow_text, keys);
    // Version and type are no input to the cipher, which gets no associated data, so the tag
    // doesn't depend on them. The new key_id still works because TestKeys hands out the same key
    // for each id.
    envelope.v = 7;
    envelope.type = "etwas anderes";
    envelope.key_id = "produktion";
    // Sealing has already left default in the list; after clearing, it shows only the id asked for
    // on opening.
    keys.asked.clear();
    EXPECT_EQ(opened(envelope, keys), flow_text);
    EXPECT_THAT(keys.asked, ElementsAre("produktion"));
}

TEST(EnvelopeOpen, AnotherKeyFailsToDecrypt) {
    const TestKeys keys;
    const VelkEnvelope envelope = sealed(flow_text, keys);
    // These bits lie in the first, the tenth and the last byte of the key. GCM can't tell a wrong
    // key from damaged data, so both give the same error.
    for (const std::size_t bit : {0U, 77U, 255U}) {
        const TestKeys other(keys.bytes_with_flipped_bit(bit));
        EXPECT_EQ(opened(envelope, other), "error: " + std::string(decrypt_failed)) << bit;
    }
    const TestKeys unrelated;
    const auto plain = decrypt_envelope(envelope, unrelated);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error(), CryptoError::decrypt());
}

// Flips every bit of the decoded nonce, ciphertext and tag in turn; each
// changed envelope must be refused with the decryption error.
TEST(EnvelopeOpen, EverySingleBitFlipFailsToDecrypt) {
    const TestKeys keys;
    const VelkEnvelope envelope = sealed(flow_text, keys);
    // Pairs a pointer to a member with a name for the messages, so one loop can change either
    // field.
    struct Part {
        std::string VelkEnvelope::*field;
        const char* name;
    };
    for (const Part part : {Part{&VelkEnvelope::iv, "iv"}, Part{&VelkEnvelope::data, "data"}}) {
        const std::vector<std::uint8_t> original = decoded(envelope.*part.field);
        // The nonce gives 12 * 8 = 96 rounds, the data eight for each byte of text and tag.
        for (std::size_t bit = 0; bit < original.size() * 8; ++bit) {
            // Each round starts again from the original bytes, so exactly one bit differs and
            // changes don't add up.
            std::vector<std::uint8_t> changed = original;
            changed[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
            VelkEnvelope tampered = envelope;
            // Encoded anew after the change, so the Base64 and length checks pass and decryption
            // alone can refuse.
            tampered.*part.field = base64_encode(changed);
            const auto plain = decrypt_envelope(tampered, keys);
            ASSERT_FALSE(plain.has_value()) << part.name << " bit " << bit;
            EXPECT_EQ(plain.error().message(), decrypt_failed) << part.name << " bit " << bit;
        }
    }
}

// A tag takes 16 bytes, so 15 can't hold one, and neither can the empty text, which is still valid
// Base64. Both give the decryption error and not a format error.
TEST(EnvelopeOpen, DataShorterThanATagFailsToDecrypt) {
    const TestKeys keys;
    VelkEnvelope envelope = sealed(flow_text, keys);
    const std::vector<std::uint8_t> data = decoded(envelope.data);
    envelope.data = base64_encode(std::span(data).first(15));
    EXPECT_EQ(opened(envelope, keys), "error: " + std::string(decrypt_failed));
    envelope.data = "";
    EXPECT_EQ(opened(envelope, keys), "error: " + std::string(decrypt_failed));
}

// Each row breaks an envelope in one or more ways; only the first check in
// the order alg, key, iv base64, data base64, iv length, decryption may speak.
TEST(EnvelopeOpen, ChecksRunInTheirOrder) {
    const TestKeys good_keys;
    const VelkEnvelope good = sealed(flow_text, good_keys);
    // Valid Base64 for 6 bytes instead of 12: it passes the Base64 check and fails the length
    // check.
    const std::string six_bytes = base64_encode(std::string_view("123456"));

    struct Row {
        const char* what;
        // Some of the rows capture six_bytes, so a plain function pointer couldn't hold them all.
        std::function<void(VelkEnvelope&)> change;
        bool refuse_key;
        std::string error;
        // False only in the two algorithm rows, since that check comes before the key lookup; the
        // others must have asked, even when they fail on the iv or the data.
        bool key_asked;
    };
    // The rows named after the iv start from its 16 valid characters. Dropping one leaves 15, no
    // multiple of four, and a line break is refused, not passed over. An iv of 16 bytes decodes
    // well and fails on its length alone.
    const std::vector<Row> rows{
        {"other algorithm before key and iv",
         [](VelkEnvelope& e) {
             e.alg = "AES-128-GCM";
             e.iv = "kaputt";
         },
         true, "Unbekannter Algorithmus: AES-128-GCM", false},
        {"algorithm compared exactly", [](VelkEnvelope& e) { e.alg = "aes-256-gcm"; }, false,
         "Unbekannter Algorithmus: aes-256-gcm", false},
        {"key before iv",
         [](VelkEnvelope& e) {
             e.key_id = "fehlt";
             e.iv = "kaputt";
         },
         true, "Key-Fehler: Key nicht gefunden: fehlt", true},
        {"iv base64 before data base64",
         [](VelkEnvelope& e) {
             e.iv = "kaputt";
             e.data = "auch kaputt";
         },
         false, "Ungültiges Envelope-Format: IV ist kein gültiges Base64", true},
        {"data base64 before iv length",
         [&](VelkEnvelope& e) {
             e.iv = six_bytes;
             e.data = "kaputt";
         },
         false, "Ungültiges Envelope-Format: data ist kein gültiges Base64", true},
        {"iv length before decryption",
         [&](VelkEnvelope& e) {
             e.iv = six_bytes;
             // Empty data would fail in decryption, so the length error in this row shows that the
             // length is checked first.
             e.data = "";
         },
         false, "Ungültiges Envelope-Format: IV muss 12 Bytes sein, erhalten: 6", true},
        {"iv of 15 characters", [](VelkEnvelope& e) { e.iv.pop_back(); }, false,
         "Ungültiges Envelope-Format: IV ist kein gültiges Base64", true},
        {"iv with a line break", [](VelkEnvelope& e) { e.iv.insert(8, "\n"); }, false,
         "Ungültiges Envelope-Format: IV ist kein gültiges Base64", true},
        {"iv of 16 bytes", [](VelkEnvelope& e) { e.iv = base64_encode(std::string(16, 'n')); },
         false, "Ungültiges Envelope-Format: IV muss 12 Bytes sein, erhalten: 16", true},
        {"data with a trailing line break", [](VelkEnvelope& e) { e.data += "\n"; }, false,
         "Ungültiges Envelope-Format: data ist kein gültiges Base64", true},
    };
    for (const Row& row : rows) {
        VelkEnvelope envelope = good;
        row.change(envelope);
        // Made after the change, so the error names the id the row has put in, such as fehlt.
        const RefusingKeys refusing(KeyError::not_found(envelope.key_id));
        const TestKeys& accepting = good_keys;
        // One provider serves all rows and was already asked during sealing, so its list is
        // emptied before each row.
        accepting.asked.clear();
        // The cast gives the conditional operator a common type; from two different derived
        // classes it wouldn't find their base by itself.
        const KeyProvider& keys =
            row.refuse_key ? static_cast<const KeyProvider&>(refusing) : accepting;

        EXPECT_EQ(opened(envelope, keys), "error: " + row.error) << row.what;
        const bool asked = row.refuse_key ? !refusing.asked.empty() : !accepting.asked.empty();
        EXPECT_EQ(asked, row.key_asked) << row.what;
    }
}

TEST(EnvelopeOpen, OtherAlgorithmLeavesOneInfoNote) {
    std::vector<LogRecord> notes;
    // Gives back the receiver it replaces, which is kept so that it can be put in again.
    LogReceiver previous =
        set_log_receiver([&](const LogRecord& record) { notes.push_back(record); });
    const TestKeys keys;
    VelkEnvelope envelope = sealed(flow_text, keys);
    envelope.alg = "ChaCha20-Poly1305";
    const auto plain = decrypt_envelope(envelope, keys);
    // The same envelope under its own algorithm opens and leaves no note, so the count of one
    // below covers both calls.
    envelope.alg = "AES-256-GCM";
    const auto fine = decrypt_envelope(envelope, keys);
    // The receiver refers to notes, so it has to go before that list does. It is replaced ahead of
    // the first ASSERT, which could leave the test early.
    set_log_receiver(std::move(previous));

    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error(), CryptoError::unknown_algorithm("ChaCha20-Poly1305"));
    EXPECT_TRUE(fine.has_value());
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_EQ(notes[0].level, LogLevel::Info);
    EXPECT_EQ(notes[0].target, "velk_core::crypto");
    EXPECT_EQ(notes[0].message, "Envelope nutzt Algorithmus 'ChaCha20-Poly1305' — beim nächsten "
                                "Save Migration auf 'AES-256-GCM'");
}

// Covers a seal, an opening that succeeds and one that fails on its iv. The failure counts as
// well: its error belongs in the result and not in the log.
TEST(EnvelopeOpen, NothingSealedOrOpenedIsLogged) {
    std::vector<std::string> messages;
    LogReceiver previous =
        set_log_receiver([&](const LogRecord& record) { messages.push_back(record.message); });
    const TestKeys keys;
    VelkEnvelope envelope = sealed(flow_text, keys);
    EXPECT_EQ(opened(envelope, keys), flow_text);
    envelope.iv = "kaputt";
    EXPECT_NE(opened(envelope, keys), flow_text);
    set_log_receiver(std::move(previous));
    EXPECT_THAT(messages, IsEmpty());
}

// ------------------------------------------------------------ JSON form

TEST(EnvelopeJson, WritesOneCompactLineInFieldOrder) {
    const TestKeys keys;
    const VelkEnvelope envelope = sealed(flow_text, keys);
    // The fixed fields and Base64 text hold no quotes or backslashes, so nothing needs escaping
    // and the expected line can be put together from the raw fields.
    EXPECT_EQ(write_envelope(envelope), R"({"alg":"AES-256-GCM","v":1,"type":"flow",)"
                                        R"("key_id":"default","iv":")" +
                                            envelope.iv + R"(","data":")" + envelope.data +
                                            R"("})");
}

TEST(EnvelopeJson, WrittenEnvelopeReadsBackAndOpens) {
    const TestKeys keys;
    const VelkEnvelope envelope = sealed(flow_text, keys);
    const auto read = read_envelope(write_envelope(envelope));
    ASSERT_TRUE(read.has_value()) << read.error().text();
    // Compares the whole record first; opening it afterwards shows that it is still usable and not
    // merely equal.
    EXPECT_EQ(*read, envelope);
    EXPECT_EQ(opened(*read, keys), flow_text);
}

TEST(EnvelopeJson, ReadsObjectAndArrayForms) {
    const VelkEnvelope expected{"AES-256-GCM", 1, "flow", "default", "AAAAAAAAAAAAAAAA", "QUJD"};
    // The object form may have its fields in any order and skips keys it doesn't know, whatever
    // their value. White space is allowed between tokens and around the whole. The array form has
    // no names, so its order is fixed.
    const std::vector<std::string> texts{
        R"({"alg":"AES-256-GCM","v":1,"type":"flow","key_id":"default","iv":"AAAAAAAAAAAAAAAA","data":"QUJD"})",
        R"({"data":"QUJD","iv":"AAAAAAAAAAAAAAAA","key_id":"default","type":"flow","v":1,"alg":"AES-256-GCM"})",
        R"({"comment":{"x":[1,2]},"alg":"AES-256-GCM","v":1,"type":"flow","key_id":"default","iv":"AAAAAAAAAAAAAAAA","data":"QUJD","alg2":null})",
        " \t\r\n{\"alg\":\"AES-256-GCM\", \"v\" : 1,\n\"type\":\"flow\",\"key_id\":\"default\","
        "\"iv\":\"AAAAAAAAAAAAAAAA\",\"data\":\"QUJD\"}\n\n\r\n",
        R"(["AES-256-GCM",1,"flow","default","AAAAAAAAAAAAAAAA","QUJD"])",
    };
    for (const std::string& text : texts) {
        const auto read = read_envelope(text);
        ASSERT_TRUE(read.has_value()) << text << "\n" << read.error().text();
        EXPECT_EQ(*read, expected) << text;
    }
}

// Tries both ends of the range; 256 and -1 are refused in the next test. The single letters are
// neither a known algorithm nor valid Base64 and are read all the same: the content is judged only
// when the envelope is opened.
TEST(EnvelopeJson, VersionIsAnyIntegerFromZeroTo255) {
    for (const int v : {0, 255}) {
        const auto read = read_envelope(R"({"alg":"a","v":)" + std::to_string(v) +
                                        R"(,"type":"t","key_id":"k","iv":"i","data":"d"})");
        ASSERT_TRUE(read.has_value()) << v;
        EXPECT_EQ(read->v, v);
    }
}

TEST(EnvelopeJson, RefusesWhatIsNoEnvelope) {
    // The fields behind alg and v without any braces, so a row can vary what comes before and
    // after them while the rest stays valid.
    const std::string rest =
        R"("type":"flow","key_id":"default","iv":"AAAAAAAAAAAAAAAA","data":"QUJD")";
    // A version must be written as an integer, so 1.0 and 1e0 are refused although their value is
    // whole. A known field may not be repeated even with the same value, and nothing but white
    // space may follow the end.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"v missing", R"({"alg":"AES-256-GCM",)" + rest + "}"},
        {"v repeated", R"({"alg":"AES-256-GCM","v":1,"v":1,)" + rest + "}"},
        {"alg repeated", R"({"alg":"AES-256-GCM","v":1,"alg":"AES-256-GCM",)" + rest + "}"},
        {"v 256", R"({"alg":"AES-256-GCM","v":256,)" + rest + "}"},
        {"v negative", R"({"alg":"AES-256-GCM","v":-1,)" + rest + "}"},
        {"v with a fraction", R"({"alg":"AES-256-GCM","v":1.5,)" + rest + "}"},
        {"v 1.0", R"({"alg":"AES-256-GCM","v":1.0,)" + rest + "}"},
        {"v as exponent", R"({"alg":"AES-256-GCM","v":1e0,)" + rest + "}"},
        {"v as text", R"({"alg":"AES-256-GCM","v":"1",)" + rest + "}"},
        {"alg null", R"({"alg":null,"v":1,)" + rest + "}"},
        {"iv a number",
         R"({"alg":"AES-256-GCM","v":1,"type":"flow","key_id":"default","iv":5,"data":"QUJD"})"},
        {"key name in another case", R"({"ALG":"AES-256-GCM","v":1,)" + rest + "}"},
        {"a character after it", R"({"alg":"AES-256-GCM","v":1,)" + rest + "}x"},
        {"a second value after it", R"({"alg":"AES-256-GCM","v":1,)" + rest + "}{}"},
        {"a byte-order mark", "\xef\xbb\xbf{\"alg\":\"AES-256-GCM\",\"v\":1," + rest + "}"},
        {"array of five", R"(["AES-256-GCM",1,"flow","default","AAAAAAAAAAAAAAAA"])"},
        {"array of seven", R"(["AES-256-GCM",1,"flow","default","AAAAAAAAAAAAAAAA","QUJD",""])"},
        {"array in another order",
         R"([1,"AES-256-GCM","flow","default","AAAAAAAAAAAAAAAA","QUJD"])"},
        {"a flow", R"({"id":"demo","version":"1","elements":[]})"},
        {"flow language", "flow demo 1\n"},
        {"empty", ""},
    };
    for (const auto& [what, text] : cases) {
        EXPECT_FALSE(read_envelope(text).has_value()) << what;
    }
}

// ------------------------------------------------------------ errors and keys

TEST(EnvelopeErrors, EachVariantRendersItsText) {
    // An error that wraps a KeyError puts its own prefix before the inner text. The braces in the
    // last row must come out as they are and not be taken for a format placeholder.
    const std::vector<std::pair<CryptoError, std::string>> cases{
        {CryptoError::key(KeyError::not_found("default")),
         "Key-Fehler: Key nicht gefunden: default"},
        {CryptoError::key(KeyError::invalid_format("zu kurz")),
         "Key-Fehler: Ungültiges Key-Format: zu kurz"},
        {CryptoError::key(KeyError::io("weg")), "Key-Fehler: IO-Fehler: weg"},
        {CryptoError::encrypt(), "Verschlüsselung fehlgeschlagen"},
        {CryptoError::decrypt(), std::string(decrypt_failed)},
        {CryptoError::invalid_envelope("x"), "Ungültiges Envelope-Format: x"},
        {CryptoError::unknown_algorithm("{}"), "Unbekannter Algorithmus: {}"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.message(), text);
        // Both ways to the text are compared, so they can't drift apart unnoticed.
        EXPECT_EQ(to_text(error), text);
    }
    // The dash is U+2014.
    EXPECT_NE(decrypt_failed.find("\xe2\x80\x94"), std::string_view::npos);
}

TEST(EnvelopeErrors, OperatingSystemErrorNamesItsNumber) {
    const KeyError error = KeyError::io(std::make_error_code(std::errc::permission_denied));
    // The wording comes from the standard library and may differ between platforms, so the
    // expected text is built from the same error code. EACCES is the number behind
    // permission_denied.
    EXPECT_EQ(to_text(error),
              "IO-Fehler: " + std::make_error_code(std::errc::permission_denied).message() +
                  " (os error " + std::to_string(EACCES) + ")");
}

// from_bytes takes any length and checks it at run time, and the error gives the length it got.
// The second half shows that exactly 32 bytes are kept unchanged.
TEST(SecretKeyBytes, MustBeExactly32Long) {
    const std::vector<std::uint8_t> short_key(31, 1);
    const auto refused = SecretKey::from_bytes(short_key);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Ungültiges Key-Format: 32 Bytes erwartet, erhalten: 31");

    const std::vector<std::uint8_t> full_key(32, 7);
    const auto key = SecretKey::from_bytes(full_key);
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(std::ranges::equal(key->bytes(), full_key));
}

TEST(SecretKeyBytes, AKeyMovedFromIsWiped) {
    // A pattern without zero bytes, so the zeros found at the end can only come from wiping.
    const std::vector<std::uint8_t> bytes(32, 0xA5);
    auto key = SecretKey::from_bytes(bytes);
    ASSERT_TRUE(key.has_value());
    // Moves the key out of the expected, which itself still holds a value, so key-> may be used
    // below.
    SecretKey moved = std::move(*key);
    EXPECT_TRUE(std::ranges::equal(moved.bytes(), bytes));
    // The moved-from key is read on purpose. A default move of a plain array would just copy it
    // and leave the key in memory twice.
    EXPECT_TRUE(std::ranges::all_of(key->bytes(), [](std::uint8_t b) { return b == 0; }));
}

} // namespace
} // namespace velk
