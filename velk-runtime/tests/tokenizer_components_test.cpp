// The tokenizer's components one by one, on small hand-made tokenizer.json
// documents whose vocabulary makes the result readable: each case spells the
// ids as their pieces joined by "|". The expected spellings are those of the
// Hugging Face tokenizers library for the same documents and texts.

#include "tokenizer_test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace velk::embedding {
namespace {

using nlohmann::json;
using test::probe_json;
using test::spell;

// The word-boundary mark the Metaspace cases use as their replacement, a single character but
// three bytes in UTF-8. It must stay defined above words, letters and component_cases: these are
// built at start-up in the order they are defined, so moving it below them would make them read an
// unconstructed string.
const std::string bar = "\u2581"; // "▁"

// Without options this names neither a prepend scheme nor a split setting. The cases labelled
// "always" pass it bare, so they also pin down the defaults: "a b" has the mark put in front and
// is split at each mark.
json metaspace(json options = json::object()) {
    json pre = {{"type", "Metaspace"}, {"replacement", bar}};
    // Overwrites keys that are already set and adds new ones, so an option wins over the defaults
    // above.
    pre.update(options);
    return pre;
}

// The defaults describe a special token that is matched anywhere, keeps the white space around it
// and is looked for in the raw text. A case passes only the flags that differ.
json added(const std::string& content, int id, json flags = json::object()) {
    json token = {{"id", id},        {"content", content}, {"single_word", false},
                  {"lstrip", false}, {"rstrip", false},    {"normalized", false},
                  {"special", true}};
    // For example {{"single_word", true}, {"special", false}} changes these two fields and leaves
    // the other five as they are.
    token.update(flags);
    return token;
}

// Takes any number of string literals or strings. The order matters: the result serves as
// ComponentCase::pieces, where the first argument gets id 1, the second id 2 and so on, behind
// "<unk>" with id 0.
template <typename... Texts>
std::vector<std::string> list(Texts... texts) {
    return {texts...};
}

// With both flags false the normalizer changes nothing; the long-text test at the end of the file
// relies on such a no-op.
json strip(bool left, bool right) {
    return {{"type", "Strip"}, {"strip_left", left}, {"strip_right", right}};
}

// `kind` becomes the key inside "pattern" and decides how the pattern is read: "String" takes it
// literally, "Regex" as a regular expression. replace("Regex", "x+", "_") gives {"type":
// "Replace", "pattern": {"Regex": "x+"}, "content": "_"}.
json replace(const char* kind, const std::string& pattern, const std::string& content) {
    return {{"type", "Replace"}, {"pattern", {{kind, pattern}}}, {"content", content}};
}

// One row of the table below. A nullptr for the normalizer or the pre-tokenizer becomes a JSON
// null, which leaves that stage out, so a row can look at one component alone.
struct ComponentCase {
    // Printed when the case fails and also turned into the test's name, so it has to differ from
    // row to row.
    const char* what;
    std::vector<std::string> pieces; // the vocabulary after "<unk>" (id 0)
    json normalizer;
    json pre_tokenizer;
    // Always an array, empty when the case has no added tokens; it is put into the document as it
    // is.
    json added_tokens;
    std::string text;
    std::string expected; // the ids spelled by spell()
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ComponentCase. Without it a failure would show the struct as raw bytes instead of its label.
void PrintTo(const ComponentCase& c, std::ostream* os) {
    *os << c.what;
}

// With "<unk>" in front the ids are: the bare mark 1, "a" 2, "b" 3, marked "a" 4, marked "b" 5,
// and both marked words in one piece 6. The post-processor and added-token tests below expect
// these numbers, so a new entry or another order changes them too.
const std::vector<std::string> words = {bar, "a", "b", bar + "a", bar + "b", bar + "a" + bar + "b"};
// Nine pieces and "<unk>" make ten entries, so the first added token that is not itself a piece
// gets id 10, the number the rows below give it.
const std::vector<std::string> letters = {bar,       "a",       "b",  "x",       bar + "a",
                                          bar + "b", bar + "x", "xx", bar + "xx"};

// Ids without a piece are spelled "#" and the number. An added token that is also a piece shares
// that piece's id and is spelled as text: in "axx b xx" the first xx sits inside a word and is
// left to the model, while the last one stands alone and matches as the added token. The text
// before it, "axx b ", gives marked a, xx, marked b and a lone mark; then comes xx, not #10. Rows
// with a normalizer and no pre-tokenizer use single characters as pieces, so the result shows the
// normalised text itself.
const ComponentCase component_cases[] = {
    // Metaspace
    {"always: a space opens a piece", words, nullptr, metaspace(), json::array(), "a b",
     bar + "a|" + bar + "b"},
    {"always: a leading space is the first word's", words, nullptr, metaspace(), json::array(),
     " a", bar + "a"},
    {"always: a trailing space is a piece of its own", words, nullptr, metaspace(), json::array(),
     "a ", bar + "a|" + bar},
    {"never: no replacement in front", words, nullptr, metaspace({{"prepend_scheme", "never"}}),
     json::array(), "a b", "a|" + bar + "b"},
    {"first: in front of the text", words, nullptr, metaspace({{"prepend_scheme", "first"}}),
     json::array(), "a b", bar + "a|" + bar + "b"},
    {"first: not after an added token", words, nullptr, metaspace({{"prepend_scheme", "first"}}),
     json::array({added("<s>", 7)}), "<s>a b", "#7|a|" + bar + "b"},
    {"add_prefix_space false is never", words, nullptr, metaspace({{"add_prefix_space", false}}),
     json::array(), "a b", "a|" + bar + "b"},
    {"add_prefix_space true is always", words, nullptr, metaspace({{"add_prefix_space", true}}),
     json::array(), "a b", bar + "a|" + bar + "b"},
    {"without split, pieces may hold several words", words, nullptr, metaspace({{"split", false}}),
     json::array(), "a b", bar + "a" + bar + "b"},
    {"with split, each replacement opens a piece", words, nullptr, metaspace({{"split", true}}),
     json::array(), "a  b", bar + "a|" + bar + "|" + bar + "b"},
    // WhitespaceSplit
    {"whitespace split drops all white space", words, nullptr,
     json{{"type", "Sequence"}, {"pretokenizers", {{{"type", "WhitespaceSplit"}}, metaspace()}}},
     json::array(), " a \t\n b\u3000", bar + "a|" + bar + "b"},
    {"whitespace split with first: only a word at the very start", words, nullptr,
     json{{"type", "Sequence"},
          {"pretokenizers",
           {{{"type", "WhitespaceSplit"}}, metaspace({{"prepend_scheme", "first"}})}}},
     json::array(), "a b", bar + "a|b"},
    {"whitespace split with first: a leading space moves the start", words, nullptr,
     json{{"type", "Sequence"},
          {"pretokenizers",
           {{{"type", "WhitespaceSplit"}}, metaspace({{"prepend_scheme", "first"}})}}},
     json::array(), " a b", "a|b"},
    // added tokens
    {"single_word: not inside a word", letters, nullptr, metaspace(),
     json::array({added("xx", 10, {{"single_word", true}, {"special", false}})}), "axx b xx",
     bar + "a|xx|" + bar + "b|" + bar + "|xx"},
    {"single_word: a connector punctuation is a word character", letters, nullptr, metaspace(),
     json::array({added("xx", 10, {{"single_word", true}, {"special", false}})}), "b xx_",
     bar + "b|" + bar + "xx|<unk>"},
    {"rstrip swallows the white space after", letters, nullptr, metaspace(),
     json::array({added("[R]", 10, {{"rstrip", true}})}), "a [R]   b",
     bar + "a|" + bar + "|#10|" + bar + "b"},
    {"lstrip swallows the white space before", letters, nullptr, metaspace(),
     json::array({added("[L]", 10, {{"lstrip", true}})}), "a   [L] b", bar + "a|#10|" + bar + "b"},
    {"the longest of two tokens at one place", letters, nullptr, metaspace(),
     json::array({added("[A", 10), added("[AB]", 11)}), "x[AB]", bar + "x|#11"},
    {"normalized tokens are found after normalising", letters, json{{"type", "Lowercase"}},
     metaspace(), json::array({added("[n]", 10, {{"normalized", true}, {"special", false}})}),
     "a[N]b", bar + "a|#10|" + bar + "b"},
    {"other tokens are found before normalising", letters, json{{"type", "Lowercase"}}, metaspace(),
     json::array({added("[K]", 10)}), "a[k]b|a[K]b", bar + "a|<unk>|b|<unk>|a|#10|" + bar + "b"},
    // normalizers
    {"Lowercase maps each character alone", list("a", "b", "\u00E4", "i", "\u0307", "\u03C3", " "),
     json{{"type", "Lowercase"}}, nullptr, json::array(), "\u00C4B \u0130\u03A3",
     "\u00E4|b| |i|\u0307|\u03C3"},
    {"NFKC", list("f", "i", "1", "A", "\u00C5"), json{{"type", "NFKC"}}, nullptr, json::array(),
     "\uFB01\u2460\uFF21A\u030A", "f|i|1|A|\u00C5"},
    {"NFC composes but keeps compatibility forms", list("\uFB01", "A", "\u00C5", "e", "\u00E9"),
     json{{"type", "NFC"}}, nullptr, json::array(), "\uFB01A\u030Ae\u0301", "\uFB01|\u00C5|\u00E9"},
    {"Strip both sides", list("a", "b", " "), strip(true, true), nullptr, json::array(),
     "  a b \u3000", "a| |b"},
    {"Strip the left side only", list("a", "b", " "), strip(true, false), nullptr, json::array(),
     "  a b  ", "a| |b| | "},
    {"Replace a literal text", list("a", "b", "c", "X"), replace("String", "ab", "X"), nullptr,
     json::array(), "abcab|aab", "X|c|X|<unk>|a|X"},
    {"Replace a regex", list("a", "b", "#"), replace("Regex", "[0-9]+", "#"), nullptr,
     json::array(), "a12b3", "a|#|b|#"},
    {"Replace a run of spaces", list("a", "b", "_", " "), replace("Regex", " {2,}", "_"), nullptr,
     json::array(), "a  b   a b", "a|_|b|_|a| |b"},
    {"Replace a run of one character", list("a", "b", "_"), replace("Regex", "x+", "_"), nullptr,
     json::array(), "axxxbxa", "a|_|b|_|a"},
    {"Replace a regex that matches nothing", list("a", "b", "_"), replace("Regex", "x*", "_"),
     nullptr, json::array(), "ab", "_|a|_|b|_"},
    {"Sequence of normalizers in order", list("f", "i", "x"),
     json{{"type", "Sequence"},
          {"normalizers",
           {{{"type", "NFKC"}}, replace("String", "fi", "X"), {{"type", "Lowercase"}}}}},
     nullptr, json::array(), "\uFB01FI", "x|f|i"},
};

class TokenizerComponent : public testing::TestWithParam<ComponentCase> {};

TEST_P(TokenizerComponent, SpellsTheExpectedPieces) {
    const ComponentCase& c = GetParam();
    // A copy that is not const, because the added tokens are set on it before the tokenizer is
    // built.
    json document = probe_json(c.pieces, c.normalizer, c.pre_tokenizer);
    document["added_tokens"] = c.added_tokens;
    const Tokenizer tokenizer = test::tokenizer_from(document);
    // The limit of 1000 is far above the length of these short texts, so nothing is cut off.
    // spell() needs the same list of pieces the document was built from, or the ids would be read
    // as the wrong text.
    EXPECT_EQ(spell(tokenizer.encode(c.text, 1000), c.pieces), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenizerComponent, testing::ValuesIn(component_cases),
                         [](const testing::TestParamInfo<ComponentCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a name
                             // and aborts on duplicates, so the labels must still differ once
                             // test_name() has converted them.
                             return test::test_name(info.param.what);
                         });

// ---- the Unigram model ----

using Vocab = std::vector<std::pair<std::string, double>>;

// (A list of [text, number] pairs written as {{...}, ...} would be read as a
// JSON object.)
json vocab_json(const Vocab& vocab) {
    json list = json::array();
    for (const auto& [piece, score] : vocab) {
        // A piece has no id in the document: its position in this array is its id.
        list.push_back(json::array({piece, score}));
    }
    return list;
}

// All stages around the model are null, so encode() returns just what the Unigram model chose.
// Since unk_id is fixed at 0, the first entry of `vocab` has to be the unknown token.
json model_document(const Vocab& vocab, bool byte_fallback = false) {
    return {{"normalizer", nullptr},
            {"pre_tokenizer", nullptr},
            {"post_processor", nullptr},
            {"model",
             {{"type", "Unigram"},
              {"unk_id", 0},
              {"vocab", vocab_json(vocab)},
              {"byte_fallback", byte_fallback}}}};
}

TEST(TokenizerUnigram, FusesUnknownCharactersAndLooksTheRunUpAgain) {
    // Scores above the unknown token's make two unknown characters beat the
    // piece "ab"; the fused run "ab" is then read as that piece.
    const Tokenizer tokenizer =
        test::tokenizer_from(model_document({{"<unk>", 60.0}, {"ab", 50.0}, {"c", 50.0}}));
    EXPECT_EQ(tokenizer.encode("ab", 100), (std::vector<std::int64_t>{1}));
    // "c" is a known piece and ends the unknown run, so only "ab" is fused and looked up: ids 1
    // and 2.
    EXPECT_EQ(tokenizer.encode("abc", 100), (std::vector<std::int64_t>{1, 2}));
    // Here the fused run is "xab", which is no piece. It yields a single unknown id, not one for
    // each character and not 0 followed by the 1 of "ab".
    EXPECT_EQ(tokenizer.encode("xab", 100), (std::vector<std::int64_t>{0}));
}

TEST(TokenizerUnigram, PicksTheBestTotalScore) {
    // "abc" as ab + c scores -3, as a + bc -2.5, as abc -4.
    const Tokenizer tokenizer = test::tokenizer_from(model_document({{"<unk>", 0.0},
                                                                     {"a", -1.0},
                                                                     {"b", -2.0},
                                                                     {"c", -2.0},
                                                                     {"ab", -1.0},
                                                                     {"bc", -1.5},
                                                                     {"abc", -4.0}}));
    EXPECT_EQ(tokenizer.encode("abc", 100), (std::vector<std::int64_t>{1, 5}));
    // Continues the sums: a + bc + ab scores -3.5, ab + c + ab -4 and abc + ab -5, so the ids are
    // 1, 5, 4.
    EXPECT_EQ(tokenizer.encode("abcab", 100), (std::vector<std::int64_t>{1, 5, 4}));
}

// "a" stands at positions 1 and 3. Both directions must agree on the later one: encoding gives 3,
// and so does the lookup by text.
TEST(TokenizerUnigram, RepeatedPiecesKeepTheLastId) {
    const Tokenizer tokenizer = test::tokenizer_from(
        model_document({{"<unk>", 0.0}, {"a", -1.0}, {"b", -1.0}, {"a", -1.0}}));
    EXPECT_EQ(tokenizer.encode("ab", 100), (std::vector<std::int64_t>{3, 2}));
    EXPECT_EQ(tokenizer.token_to_id("a"), 3);
}

// "<unk>" is 0 and "a" is 1, so the bytes get ids from 2 on in the order given. With {0xE2, 0x98},
// E2 is 2 and 98 is 3.
Vocab byte_vocab(const std::vector<int>& bytes) {
    Vocab vocab = {{"<unk>", 0.0}, {"a", -1.0}};
    for (const int byte : bytes) {
        // Two upper-case hex digits with a leading zero: 226 becomes <0xE2> and 10 becomes <0x0A>.
        vocab.emplace_back(fmt::format("<0x{:02X}>", byte), -1.0);
    }
    return vocab;
}

TEST(TokenizerUnigram, ByteFallbackSpellsUnknownTextInBytes) {
    std::vector<int> all(256);
    for (int i = 0; i < 256; ++i) {
        // Filling the list in ascending order is what makes the id of byte b equal to 2 + b in the
        // expectation below.
        all[static_cast<std::size_t>(i)] = i;
    }
    const Tokenizer tokenizer = test::tokenizer_from(model_document(byte_vocab(all), true));
    // "☃" is E2 98 83; byte b has id 2 + b.
    EXPECT_EQ(tokenizer.encode("a\u2603a", 100),
              (std::vector<std::int64_t>{1, 2 + 0xE2, 2 + 0x98, 2 + 0x83, 1}));
}

TEST(TokenizerUnigram, ByteFallbackNeedsEveryByteOfTheRun) {
    const Tokenizer tokenizer =
        test::tokenizer_from(model_document(byte_vocab({0xE2, 0x98}), true));
    // The snowman's third byte, 83, has no piece. The whole character then becomes one unknown id;
    // the two bytes that do have pieces are not emitted as 2 and 3.
    EXPECT_EQ(tokenizer.encode("a\u2603", 100), (std::vector<std::int64_t>{1, 0}));
}

TEST(TokenizerUnigram, WithoutByteFallbackBytePiecesAreNotUsed) {
    const Tokenizer tokenizer =
        test::tokenizer_from(model_document(byte_vocab({0xE2, 0x98, 0x83}), false));
    // All three byte pieces exist here, with ids 2 to 4, so only the flag keeps them from being
    // used.
    EXPECT_EQ(tokenizer.encode("a\u2603", 100), (std::vector<std::int64_t>{1, 0}));
}

// ---- post-processors ----

TEST(TokenizerPostProcessor, RobertaProcessingWrapsInClsAndSep) {
    // The ids 10 and 20 lie outside the seven-entry vocabulary and are not listed as added tokens,
    // so the tokenizer has to take them from the post-processor's own entries.
    json document = probe_json(words, nullptr, metaspace(),
                               {{"type", "RobertaProcessing"},
                                {"sep", {"</s>", 20}},
                                {"cls", {"<s>", 10}},
                                {"trim_offsets", true},
                                {"add_prefix_space", true}});
    const Tokenizer tokenizer = test::tokenizer_from(document);
    EXPECT_EQ(tokenizer.encode("a b", 100), (std::vector<std::int64_t>{10, 4, 5, 20}));
    // The limit counts the two wrapping ids as well: 3 leaves room for one content id, and the
    // closing 20 is kept while the 5 is dropped.
    EXPECT_EQ(tokenizer.encode("a b", 3), (std::vector<std::int64_t>{10, 4, 20}));
}

TEST(TokenizerPostProcessor, TemplateWithSeveralSpecialTokens) {
    // The order in "single" is the order of the output. "[A]" stands for two ids, so the three
    // special tokens take up four places.
    json document =
        probe_json(words, nullptr, metaspace(),
                   {{"type", "TemplateProcessing"},
                    {"single",
                     {{{"SpecialToken", {{"id", "[A]"}, {"type_id", 0}}}},
                      {{"SpecialToken", {{"id", "[B]"}, {"type_id", 0}}}},
                      {{"Sequence", {{"id", "A"}, {"type_id", 0}}}},
                      {{"SpecialToken", {{"id", "[C]"}, {"type_id", 0}}}}}},
                    {"pair", json::array()},
                    {"special_tokens",
                     {{"[A]", {{"id", "[A]"}, {"ids", {30, 31}}, {"tokens", {"[A]", "[A]"}}}},
                      {"[B]", {{"id", "[B]"}, {"ids", {32}}, {"tokens", {"[B]"}}}},
                      {"[C]", {{"id", "[C]"}, {"ids", {33}}, {"tokens", {"[C]"}}}}}}});
    const Tokenizer tokenizer = test::tokenizer_from(document);
    EXPECT_EQ(tokenizer.encode("a b", 100), (std::vector<std::int64_t>{30, 31, 32, 4, 5, 33}));
    // Four of the five places go to 30, 31, 32 and 33, which leaves one for the content: the 4
    // stays and the 5 is cut.
    EXPECT_EQ(tokenizer.encode("a b", 5), (std::vector<std::int64_t>{30, 31, 32, 4, 33}));
}

TEST(TokenizerPostProcessor, WithoutPostProcessorTheContentIsCutAlone) {
    const Tokenizer tokenizer = test::tokenizer_from(probe_json(words, nullptr, metaspace()));
    EXPECT_EQ(tokenizer.encode("a b a b", 100), (std::vector<std::int64_t>{4, 5, 4, 5}));
    EXPECT_EQ(tokenizer.encode("a b a b", 3), (std::vector<std::int64_t>{4, 5, 4}));
    // An empty text gives no ids at all, although the Metaspace step puts its mark in front of
    // other texts.
    EXPECT_EQ(tokenizer.encode("", 100), (std::vector<std::int64_t>{}));
}

// ---- added token ids ----

TEST(TokenizerAddedTokens, IdsFollowTheVocabularyAsTheLibraryAssignsThem) {
    // A token that is a piece has the piece's id; the others count on from the
    // vocabulary's size (7 entries here), whatever id the file names.
    json document = probe_json(words, nullptr, metaspace());
    // The ids in the file are chosen to mislead: 500 lies far past the end, 77 contradicts the
    // piece "a", and 3 is already the id of "b".
    document["added_tokens"] = {added("<new>", 500), added("a", 77), added("<new2>", 3)};
    const Tokenizer tokenizer = test::tokenizer_from(document);
    EXPECT_EQ(tokenizer.token_to_id("<new>"), 7);
    EXPECT_EQ(tokenizer.token_to_id("a"), 2);
    // 8 and not 9, because "a" lies between the two new tokens in the list but uses up no new id.
    EXPECT_EQ(tokenizer.token_to_id("<new2>"), 8);
    // The "a" is matched as an added token and so gets 2, the id of the bare piece. As ordinary
    // text it would have had the mark put in front and become 4.
    EXPECT_EQ(tokenizer.encode("<new2>a<new>", 100), (std::vector<std::int64_t>{8, 2, 7}));
}

// ---- long texts, tokenized part by part ----

// A no-op Strip keeps the tokenizer from cutting a long text into parts; both
// must give the same ids.
TEST(TokenizerLongText, PartsGiveTheSameIdsAsTheWholeText) {
    json cut_document = test::model_json();
    json whole_document = cut_document;
    // Needs the model's normalizer to be a Sequence, whose "normalizers" array is extended here.
    // The step goes at the end and changes no text, so any difference in ids can only come from
    // the cutting.
    whole_document["normalizer"]["normalizers"].push_back(
        {{"type", "Strip"}, {"strip_left", false}, {"strip_right", false}});
    const Tokenizer& cut = test::model_tokenizer();
    const Tokenizer whole = test::tokenizer_from(whole_document);

    std::string text;
    // Many of these are sensitive to where a text is cut: runs of spaces, a line break of two
    // characters, a letter with two combining marks, an added token. A cut inside one of them
    // could change the ids on either side.
    const char* pieces[] = {"Die Sachbearbeiterin prüft den Antrag.  ",
                            "ＡＢＣ x ",
                            "Zeile\r\nneu ",
                            "日本語 ",
                            "a  b ",
                            "\tTab ",
                            "e\u0302\u0301 ",
                            "Rechnung Nr. 4711 ",
                            "<s> ",
                            "Jørgensen "};
    for (int i = 0; i < 3000; ++i) {
        // 7 and 10 share no factor, so ten steps visit every entry once, in the order 0, 7, 4, 1,
        // 8, 5, 2, 9, 6, 3. The 3000 rounds use each entry 300 times.
        text += pieces[static_cast<std::size_t>(i * 7 % 10)];
    }
    // size() counts bytes, not characters. If the text were too short to be cut, both tokenizers
    // would do the same work and the comparisons below would prove nothing.
    ASSERT_GT(text.size(), 30000u); // several parts
    // The largest possible limit, so that the first comparison covers the ids of the whole text.
    const auto unlimited = std::numeric_limits<std::size_t>::max();
    EXPECT_EQ(cut.encode(text, unlimited), whole.encode(text, unlimited));
    // With a limit, the parts together must fill one common limit and stop at the same id as the
    // uncut text.
    EXPECT_EQ(cut.encode(text, 512), whole.encode(text, 512));
    EXPECT_EQ(cut.encode(text, 5000), whole.encode(text, 5000));
}

} // namespace
} // namespace velk::embedding
