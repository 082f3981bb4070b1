// Reading tokenizer.json: component types that are not supported are refused
// by name; malformed documents, vocabularies and charsmaps give an error, never
// a crash; a damaged charsmap trie that still loads never reads outside it.

#include "tokenizer_test_support.hpp"
#include "velk/base/text/base64.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace velk::embedding {
namespace {

using nlohmann::json;
using testing::HasSubstr;

// The document comes by value, so each caller changes its own copy of the model. An existing entry
// is replaced as a whole: "/model/vocab/5" swaps one [piece, score] pair and leaves its neighbours
// and their ids alone.
json pointer_value(json document, const char* pointer, json value) {
    document[json::json_pointer(pointer)] = std::move(value);
    return document;
}

// The helper returns a value, so it can't use ASSERT_TRUE, which needs a void function. A blob
// that does not decode is recorded as a failure and the caller goes on with an empty vector.
std::vector<std::uint8_t> model_charsmap() {
    const auto document = test::model_json();
    const auto blob = velk::base64_decode(
        document["normalizer"]["normalizers"][0]["precompiled_charsmap"].get<std::string>());
    EXPECT_TRUE(blob.has_value());
    return blob.value_or(std::vector<std::uint8_t>{});
}

// Builds the layout of a charsmap blob: four bytes of trie size, then `rest`, which holds the trie
// and after it the texts. The size is written as given and not compared with `rest`, so a case can
// state a wrong one: 6 before 16 bytes fits but is not whole units, 0xFFFFFFF0 before 64 bytes is
// whole units but does not fit.
std::vector<std::uint8_t> blob_with_trie_size(std::uint32_t trie_size,
                                              const std::vector<std::uint8_t>& rest) {
    std::vector<std::uint8_t> blob(4 + rest.size());
    for (std::size_t i = 0; i < 4; ++i) {
        // A size of 512 (0x200) becomes the bytes 00 02 00 00.
        blob[i] = static_cast<std::uint8_t>(trie_size >> (8 * i)); // little-endian
    }
    std::copy(rest.begin(), rest.end(), blob.begin() + 4);
    return blob;
}

// The test model with its charsmap replaced by `blob`.
json with_charsmap(const std::vector<std::uint8_t>& blob) {
    // Entry 0 of the model's normalizer Sequence has to be the one with the charsmap;
    // model_charsmap reads the same place.
    return pointer_value(test::model_json(), "/normalizer/normalizers/0/precompiled_charsmap",
                         velk::base64_encode(blob));
}

// ---- unsupported component types ----

struct UnsupportedCase {
    // Becomes the name of the test by way of test_name, so it has to differ from the other cases
    // of the table; gtest refuses duplicate names in a suite.
    const char* what;
    // JSON pointer to the part of the model document that `component` replaces.
    const char* pointer;
    json component;
    // The whole error text, compared for equality, unlike the message of a MalformedCase.
    const char* message;
};

// gtest finds this overload by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const UnsupportedCase& c, std::ostream* os) {
    *os << c.what;
}

// Braces decide the JSON kind here: a list made up only of pairs that start with a string becomes
// an object, any other list an array. The extra pair of braces around the Whitespace entry
// therefore makes an array holding one object. The case with "/model/type" leaves the Unigram
// vocabulary in place, which shows that a stated type counts for more than the shape of the
// vocabulary.
const UnsupportedCase unsupported_cases[] = {
    {"normalizer",
     "/normalizer",
     {{"type", "BertNormalizer"}},
     "unsupported normalizer type 'BertNormalizer'"},
    {"normalizer inside a Sequence",
     "/normalizer/normalizers/1",
     {{"type", "Prepend"}, {"prepend", "x"}},
     "unsupported normalizer type 'Prepend'"},
    {"pre-tokenizer",
     "/pre_tokenizer",
     {{"type", "ByteLevel"}},
     "unsupported pre-tokenizer type 'ByteLevel'"},
    {"pre-tokenizer inside a Sequence",
     "/pre_tokenizer",
     {{"type", "Sequence"}, {"pretokenizers", {{{"type", "Whitespace"}}}}},
     "unsupported pre-tokenizer type 'Whitespace'"},
    {"model",
     "/model",
     {{"type", "BPE"}, {"vocab", {{"a", 0}}}, {"merges", json::array()}},
     "unsupported model type 'BPE'"},
    {"model with a vocabulary array", "/model/type", "WordLevel",
     "unsupported model type 'WordLevel'"},
    {"post-processor",
     "/post_processor",
     {{"type", "BertProcessing"}},
     "unsupported post-processor type 'BertProcessing'"},
};

class TokenizerUnsupported : public testing::TestWithParam<UnsupportedCase> {};

TEST_P(TokenizerUnsupported, IsRefusedByName) {
    const auto& c = GetParam();
    // The changed document is written out and parsed again, so the case takes the same way through
    // from_json as the text of a real file.
    const auto read =
        Tokenizer::from_json(pointer_value(test::model_json(), c.pointer, c.component).dump());
    // Has to stop the test, because error() may be read only when there is no value.
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.message);
}

INSTANTIATE_TEST_SUITE_P(Types, TokenizerUnsupported, testing::ValuesIn(unsupported_cases),
                         [](const testing::TestParamInfo<UnsupportedCase>& info) {
                             // The descriptions contain spaces and hyphens, which gtest does not
                             // allow in test names.
                             return test::test_name(info.param.what);
                         });

// ---- malformed documents ----

struct MalformedCase {
    const char* what;
    // A function and not a string, so that the document is built when its test runs and not while
    // the table is initialised.
    std::function<std::string()> text;
    const char* message; // a part of the error
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.what;
}

// The lambda keeps copies of its arguments, but for `pointer` that is only the address, so it must
// be given a string literal or other text that outlives the table. `value` is copied again on each
// call and stays unchanged.
std::function<std::string()> changed(const char* pointer, json value) {
    return [=] { return pointer_value(test::model_json(), pointer, value).dump(); };
}

// Removes a member by way of its parent: for "/model/vocab" the parent is "/model" and the key
// "vocab", for "/model" the parent is the document itself. The parent must be an object, since
// erasing by key throws on an array.
std::function<std::string()> without(const char* pointer) {
    return [=] {
        auto document = test::model_json();
        const json::json_pointer path(pointer);
        document[path.parent_pointer()].erase(path.back());
        return document.dump();
    };
}

// Takes a function for the blob too, so that model_charsmap, with its EXPECT_TRUE, runs inside the
// test that uses it.
std::function<std::string()> charsmap(std::function<std::vector<std::uint8_t>()> blob) {
    return [=] { return with_charsmap(blob()).dump(); };
}

// Several cases sit right at a limit. 65 nested arrays are refused for their depth, while 64 pass
// that check and fail only because the document is no object. The 100,000 open brackets are never
// closed, yet the expected error is the depth, so the limit has to take effect before the end of
// the text is reached. The vocabulary has 1,002 entries with ids 0 to 1001, which makes 1002 the
// first unk_id outside it.
const MalformedCase malformed_cases[] = {
    {"empty text", [] { return std::string(); }, "not valid JSON"},
    {"not JSON", [] { return std::string("tokenizer"); }, "not valid JSON"},
    {"cut off", [] { return test::model_json_text().substr(0, 5000); }, "not valid JSON"},
    {"nested too deeply", [] { return std::string(100000, '['); }, "nested deeper"},
    {"nested 65 levels", [] { return std::string(65, '[') + std::string(65, ']'); },
     "nested deeper than 64 levels"},
    {"nested 64 levels", [] { return std::string(64, '[') + std::string(64, ']'); },
     "must hold an object"},
    {"an array", [] { return std::string("[]"); }, "must hold an object"},
    {"no model", without("/model"), "field 'model' is missing"},
    {"model not an object", changed("/model", "Unigram"), "model must be an object"},
    {"model type not a string", changed("/model/type", 5), "field 'type' must be a string"},
    {"vocab missing", without("/model/vocab"), "field 'vocab' is missing"},
    {"vocab an object", changed("/model/vocab", {{"a", -1.0}}), "vocab must be an array"},
    {"vocab empty", changed("/model/vocab", json::array()), "empty vocab"},
    {"piece not a string", changed("/model/vocab/5", {1, -1.0}),
     "vocab entry 5 is not a [piece, score] pair"},
    {"score not a number", changed("/model/vocab/7", {"x", "-1"}),
     "vocab entry 7 is not a [piece, score] pair"},
    {"pair without score", changed("/model/vocab/9", {"x"}),
     "vocab entry 9 is not a [piece, score] pair"},
    {"pair with three values", changed("/model/vocab/9", {"x", 1.0, 2.0}),
     "vocab entry 9 is not a [piece, score] pair"},
    {"entry not a pair", changed("/model/vocab/3", "x"),
     "vocab entry 3 is not a [piece, score] pair"},
    {"entry an object", changed("/model/vocab/4", {{"piece", "x"}}),
     "vocab entry 4 is not a [piece, score] pair"},
    {"unk_id beyond the vocab", changed("/model/unk_id", 1002), "unk_id 1002 is outside"},
    {"unk_id negative", changed("/model/unk_id", -1), "unk_id must be a non-negative integer"},
    {"unk_id a string", changed("/model/unk_id", "3"), "unk_id must be a non-negative integer"},
    {"unk_id a fraction", changed("/model/unk_id", 3.5), "unk_id must be a non-negative integer"},
    {"unk_id null", changed("/model/unk_id", nullptr), "without unk_id"},
    {"byte_fallback not a boolean", changed("/model/byte_fallback", "yes"),
     "field 'byte_fallback' must be true or false"},
    {"normalizer not an object", changed("/normalizer", 5), "normalizer must be an object"},
    {"normalizer without type", changed("/normalizer", json::object()), "field 'type' is missing"},
    {"normalizers not an array", changed("/normalizer/normalizers", 5),
     "field 'normalizers' must be an array"},
    {"charsmap not base64", changed("/normalizer/normalizers/0/precompiled_charsmap", "%%%"),
     "not valid base64"},
    {"charsmap not a string", changed("/normalizer/normalizers/0/precompiled_charsmap", nullptr),
     "field 'precompiled_charsmap' must be a string"},
    {"charsmap cut off", charsmap([] {
         // The size in the first four bytes stays as it was, so after the cut it promises more
         // trie than the 996 bytes that are left.
         auto blob = model_charsmap();
         blob.resize(1000);
         return blob;
     }),
     "does not fit"},
    {"charsmap without trie size", charsmap([] {
         // Two bytes are fewer than the four that the size field takes.
         return std::vector<std::uint8_t>{1, 0};
     }),
     "has no trie size"},
    {"charsmap trie size not whole units",
     charsmap([] { return blob_with_trie_size(6, std::vector<std::uint8_t>(16, 0)); }),
     "not a multiple of 4"},
    {"charsmap trie size beyond the blob",
     charsmap([] { return blob_with_trie_size(0xFFFFFFF0u, std::vector<std::uint8_t>(64, 0)); }),
     "does not fit"},
    {"charsmap texts not UTF-8", charsmap([] {
         // With a trie size of 0 the texts start at once: "a" and then a lone 0xFF, a byte that
         // UTF-8 never contains.
         return blob_with_trie_size(0, {'a', 0, 0xFF, 0});
     }),
     "not UTF-8"},
    {"Replace pattern of another kind",
     changed("/normalizer/normalizers/1/pattern", {{"Glob", "*"}}), "pattern must be"},
    {"Replace pattern not text", changed("/normalizer/normalizers/1/pattern", {{"Regex", 5}}),
     "pattern must be"},
    {"Replace regex that does not compile",
     changed("/normalizer/normalizers/1/pattern", {{"Regex", "( {2,}"}}), "does not compile"},
    {"Replace empty pattern", changed("/normalizer/normalizers/1/pattern", {{"String", ""}}),
     "empty pattern"},
    {"Replace without content", without("/normalizer/normalizers/1/content"),
     "field 'content' is missing"},
    {"Sequence nested too deeply",
     [] {
         json normalizer = {{"type", "NFC"}};
         // Each round adds two levels of JSON, an object and its array. With the innermost object
         // and the document around it that makes 2 * 20 + 2 = 42 levels, below the limit of 64, so
         // the refusal has to come from the limit on nested Sequences and not from the one on JSON
         // depth.
         for (int i = 0; i < 20; ++i) {
             // The inner braces around `normalizer` make an array of one element; the new value is
             // complete before it replaces the old one.
             normalizer = {{"type", "Sequence"}, {"normalizers", {normalizer}}};
         }
         return pointer_value(test::model_json(), "/normalizer", normalizer).dump();
     },
     "nested too deeply"},
    {"Metaspace replacement of two characters", changed("/pre_tokenizer/replacement", "__"),
     "replacement must be one character"},
    {"Metaspace empty replacement", changed("/pre_tokenizer/replacement", ""),
     "replacement must be one character"},
    {"Metaspace unknown prepend_scheme", changed("/pre_tokenizer/prepend_scheme", "sometimes"),
     "prepend_scheme must be"},
    {"Metaspace add_prefix_space against prepend_scheme",
     changed("/pre_tokenizer/add_prefix_space", false), "contradicts prepend_scheme"},
    {"Metaspace split not a boolean", changed("/pre_tokenizer/split", 1),
     "field 'split' must be true or false"},
    {"template naming a missing special token",
     changed("/post_processor/single/0", {{"SpecialToken", {{"id", "<cls>"}, {"type_id", 0}}}}),
     "special token '<cls>' is not in special_tokens"},
    {"template without the sequence",
     changed("/post_processor/single/1", {{"SpecialToken", {{"id", "<s>"}, {"type_id", 0}}}}),
     "single must hold the sequence A once"},
    {"template with sequence B", changed("/post_processor/single/1/Sequence/id", "B"),
     "single must hold the sequence A once"},
    {"template special token id negative", changed("/post_processor/special_tokens/<s>/ids", {-1}),
     "must be a non-negative integer"},
    {"template piece of another kind", changed("/post_processor/single/0", {{"Other", {}}}),
     "a piece of single must be"},
    {"Roberta sep not a pair",
     changed("/post_processor",
             {{"type", "RobertaProcessing"}, {"sep", {"</s>"}}, {"cls", {"<s>", 0}}}),
     "sep must be a [token, id] pair"},
    {"added_tokens not an array", changed("/added_tokens", json::object()),
     "added_tokens must be an array"},
    {"added token content not text", changed("/added_tokens/0/content", 5),
     "field 'content' must be a string"},
    {"added token without id", without("/added_tokens/0/id"), "field 'id' is missing"},
    {"added token flag not a boolean", changed("/added_tokens/0/lstrip", "no"),
     "field 'lstrip' must be true or false"},
};

class TokenizerMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(TokenizerMalformed, IsRefusedWithAMessage) {
    const auto read = Tokenizer::from_json(GetParam().text());
    ASSERT_FALSE(read.has_value());
    // Only a part of the message is compared, so the wording around it can change without touching
    // the table.
    EXPECT_THAT(read.error(), HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(Documents, TokenizerMalformed, testing::ValuesIn(malformed_cases),
                         [](const testing::TestParamInfo<MalformedCase>& info) {
                             return test::test_name(info.param.what);
                         });

// ---- what is accepted ----

TEST(TokenizerJson, AcceptsAbsentAndNullComponents) {
    auto document = test::model_json();
    // Null and absent are two ways to leave a component out: three are set to null here, and
    // added_tokens is erased below.
    document["normalizer"] = nullptr;
    document["pre_tokenizer"] = nullptr;
    document["post_processor"] = nullptr;
    document.erase("added_tokens");
    document["model"].erase("type"); // the vocabulary array says Unigram
    document["model"].erase("byte_fallback");
    // Neither a truncation setting nor a key the reader does not know may cause a refusal.
    document["truncation"] = {{"max_length", 512}, {"strategy", "LongestFirst"}};
    document["something_new"] = {1, 2, 3};
    const auto read = Tokenizer::from_json(document.dump());
    ASSERT_TRUE(read.has_value()) << read.error();
    // Without normalizer and pre-tokenizer the text is one piece, without
    // post-processor there are no special tokens.
    EXPECT_EQ(read->encode("", 10), std::vector<std::int64_t>{});
    EXPECT_EQ(read->token_to_id("<mask>"), 1001);
}

TEST(TokenizerJson, ReadsTheSameWithOrWithoutIndentation) {
    // dump() without an argument writes no line breaks or indentation. The shared model tokenizer
    // is the reference for the ids.
    const auto compact = Tokenizer::from_json(test::model_json().dump());
    ASSERT_TRUE(compact.has_value()) << compact.error();
    // Umlauts, fullwidth letters, a double space, Japanese and a trailing space, so that the
    // comparison covers more than plain ASCII words.
    const std::string text = "Größere Beträge, ＡＢＣ  und 日本 ";
    EXPECT_EQ(compact->encode(text, 512), test::model_tokenizer().encode(text, 512));
}

// Editors on Windows write one before the text.
TEST(TokenizerJson, PassesOverAByteOrderMark) {
    // U+FEFF in UTF-8, three bytes in front of the opening brace.
    std::string marked = "\xEF\xBB\xBF";
    marked += test::model_json_text();
    const auto read = Tokenizer::from_json(marked);
    ASSERT_TRUE(read.has_value()) << read.error();
    const std::string text = "Größere Beträge";
    EXPECT_EQ(read->encode(text, 512), test::model_tokenizer().encode(text, 512));
    // A byte-order mark inside the text is no JSON.
    EXPECT_THAT(Tokenizer::from_json("{\xEF\xBB\xBF}").error(), HasSubstr("not valid JSON"));
}

// ---- damaged charsmaps that load ----

// A trie of 128 units whose keys lead outside it or outside the texts:
//   "a" -> offset far beyond the texts, "d" -> the middle of "é",
//   "f" -> "é" (the one sound key), "h" -> a leaf far outside the trie;
//   every other byte leads nowhere or past the end of the units.
std::vector<std::uint8_t> damaged_charsmap() {
    // Unit 0 is the root and stays zero, so its offset is 0 and a first byte leads straight to the
    // unit with the same index. This is why node() stores a key at units[label]. A byte such as
    // "b" finds a zero unit there, whose label does not match; bytes from 128 on lie past the end.
    std::vector<std::uint32_t> units(128, 0);
    // For 'a' (0x61) with offset 1 the unit is 0x61 | 0x100 | 0x400 = 0x561 and its leaf is unit
    // 0x60. The leaves of "a", "d" and "f" are units 0x60, 0x65 and 0x67, none of which is the
    // unit of another key; a new key must keep it that way or it overwrites one.
    const auto node = [&](unsigned char label, std::uint32_t offset, std::uint32_t value) {
        // A unit with `label`, a leaf, and the leaf at label ^ offset.
        units[label] = label | (1u << 8) | (offset << 10);
        const std::size_t leaf = label ^ offset;
        // For 'h' the leaf would be unit 0x68 ^ 0x3FFFFF = 4194199, far past the 128 units. The
        // check keeps this helper from writing there, while the offset that points to it stays in
        // the trie.
        if (leaf < units.size()) {
            units[leaf] = value;
        }
    };
    // The texts are only three bytes long, C3 A9 00. This offset lies far behind them, the 1 of
    // "d" hits A9, the second byte of "é", and the 0 of "f" hits its start.
    node('a', 1, 0x7FFFFFF0u);
    node('d', 1, 1);
    node('f', 1, 0);
    node('h', 0x3FFFFF, 0);
    std::vector<std::uint8_t> rest;
    for (const std::uint32_t unit : units) {
        // Lowest byte first, the same order as the trie size.
        for (int shift = 0; shift < 32; shift += 8) {
            rest.push_back(static_cast<std::uint8_t>(unit >> shift));
        }
    }
    // The zero that ends the text is added as a string of its own, because a std::string made from
    // a literal does not include the terminator.
    for (const char c : std::string("\u00E9") + std::string(1, '\0')) {
        rest.push_back(static_cast<std::uint8_t>(c));
    }
    return blob_with_trie_size(static_cast<std::uint32_t>(units.size() * 4), rest);
}

TEST(TokenizerCharsmap, DamagedTrieMapsOnlyItsSoundKeys) {
    // Both "f" and "é" are pieces, so the result shows whether the mapping took place. Of the
    // input "adfhbüa" only the "f" changes; "a", "d" and "h" match a key but have no usable text
    // and must come through as they are.
    const std::vector<std::string> pieces = {"a", "b", "d", "f", "h", "\u00E9", "\u00FC"};
    json normalizer = {{"type", "Precompiled"},
                       {"precompiled_charsmap", velk::base64_encode(damaged_charsmap())}};
    const Tokenizer tokenizer = test::tokenizer_from(test::probe_json(pieces, normalizer, nullptr));
    EXPECT_EQ(test::spell(tokenizer.encode("adfhb\u00FCa", 100), pieces),
              "a|d|\u00E9|h|b|\u00FC|a");
}

TEST(TokenizerCharsmap, EmptyTrieMapsNothing) {
    const std::vector<std::string> pieces = {"a", "\u00FC"};
    // The blob is just four zero bytes: it loads, but has not even a root unit, so a lookup must
    // not read one.
    json normalizer = {{"type", "Precompiled"},
                       {"precompiled_charsmap", velk::base64_encode(blob_with_trie_size(0, {}))}};
    const Tokenizer tokenizer = test::tokenizer_from(test::probe_json(pieces, normalizer, nullptr));
    EXPECT_EQ(test::spell(tokenizer.encode("a\u00FC", 100), pieces), "a|\u00FC");
}

TEST(TokenizerCharsmap, RandomBlobsLoadOrFailButNeverCrash) {
    // The seed is fixed and the standard defines the output of mt19937, so a failing round can be
    // repeated.
    std::mt19937 random(20240611);
    const std::vector<std::string> pieces = {"a", "b", " ", "\u2581", "\u00E4"};
    // Together the texts hold UTF-8 sequences of one to four bytes, combining marks and control
    // characters.
    const std::string texts[] = {"Hallo Welt", "\u00E4\u00F6\u00FC\u00DF", "\uFF21\uFF22",
                                 "e\u0302\u0301 \U0001F600 \u65E5", "\r\n\t\x01"};
    int loaded = 0;
    for (int round = 0; round < 500; ++round) {
        const std::size_t units = random() % 64;
        // Up to 15 bytes follow the trie as texts. The stated size is a multiple of 4 and fits the
        // blob, so the size checks pass and a refusal has to come from something later, such as
        // texts that are not UTF-8.
        std::vector<std::uint8_t> rest(units * 4 + random() % 16);
        for (auto& byte : rest) {
            // Mostly small bytes, so that offsets stay near the trie.
            byte = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : random() % 8);
        }
        const json normalizer = {
            {"type", "Precompiled"},
            {"precompiled_charsmap", velk::base64_encode(blob_with_trie_size(
                                         static_cast<std::uint32_t>(units * 4), rest))}};
        const auto read =
            Tokenizer::from_json(test::probe_json(pieces, normalizer, nullptr).dump());
        // Both outcomes are allowed for random bytes, but a refusal must say why.
        if (!read) {
            EXPECT_FALSE(read.error().empty());
            continue;
        }
        ++loaded;
        for (const std::string& text : texts) {
            for (const std::int64_t id : read->encode(text, 512)) {
                // The bound is inclusive: with five pieces, ids up to 5 pass.
                EXPECT_LE(id, static_cast<std::int64_t>(pieces.size()));
            }
        }
    }
    // If each blob were refused, the encode loop would never run and the test would prove nothing.
    EXPECT_GT(loaded, 0);
}

} // namespace
} // namespace velk::embedding
