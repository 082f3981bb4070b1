// The tokenizer on the committed test model: the ids of an oracle table
// (sentencepiece's ids, adjusted where the Hugging Face pipeline differs; see
// data/embedding/tokenizer/make_oracle.py), truncation, token lookup,
// invalid UTF-8 and concurrent use.

#include "tokenizer_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace velk::embedding {
namespace {

using test::model_json;
using test::model_tokenizer;
using testing::ElementsAre;

struct OracleCase {
    std::string name;
    std::string text;
    // Ids with the pre-tokenizer of the model file as it stands, special tokens included.
    std::vector<std::int64_t> ids;
    // Ids for the same text when a WhitespaceSplit runs before Metaspace.
    std::vector<std::int64_t> whitespace_split_ids;
};

void PrintTo(const OracleCase& c, std::ostream* os) {
    *os << c.name;
}

// gtest calls this while it registers the tests, so a broken oracle.json or a missing key throws
// before the first test runs.
std::vector<OracleCase> oracle_cases() {
    const auto oracle = nlohmann::json::parse(test::read_test_file("oracle.json"));
    std::vector<OracleCase> cases;
    for (const auto& c : oracle.at("cases")) {
        // The values are assigned by position and must follow the order of the members of
        // OracleCase.
        cases.push_back({c.at("name"), c.at("text"), c.at("ids"), c.at("whitespace_split_ids")});
    }
    return cases;
}

// encode cuts its result to this many ids, so an oracle entry with more could not match.
constexpr std::size_t max_tokens = 512;

class TokenizerOracle : public testing::TestWithParam<OracleCase> {};

TEST_P(TokenizerOracle, GivesTheExpectedIds) {
    EXPECT_EQ(model_tokenizer().encode(GetParam().text, max_tokens), GetParam().ids);
}

// The pre-tokenizer Sequence[WhitespaceSplit, Metaspace] in the older
// spelling of Metaspace ("add_prefix_space": true).
TEST_P(TokenizerOracle, GivesTheExpectedIdsAfterWhitespaceSplit) {
    // Static, so the changed tokenizer is built once, at the first case, and reused for the rest
    // of the table.
    static const Tokenizer tokenizer = [] {
        auto document = model_json();
        document["pre_tokenizer"] = {
            {"type", "Sequence"},
            {"pretokenizers",
             {{{"type", "WhitespaceSplit"}},
              {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"add_prefix_space", true}}}}};
        return test::tokenizer_from(document);
    }();
    EXPECT_EQ(tokenizer.encode(GetParam().text, max_tokens), GetParam().whitespace_split_ids);
}

INSTANTIATE_TEST_SUITE_P(Table, TokenizerOracle, testing::ValuesIn(oracle_cases()),
                         [](const testing::TestParamInfo<OracleCase>& info) {
                             return test::test_name(info.param.name);
                         });

// ---- truncation ----

std::string long_text() {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "Die Sachbearbeiterin prüft den Antrag. ";
    }
    return text;
}

TEST(TokenizerTruncation, KeepsTheEndTokenWhenCuttingContent) {
    const auto& tokenizer = model_tokenizer();
    // The limit is meant to be far above what the text needs, so that this is the uncut reference.
    const auto full = tokenizer.encode(long_text(), 100000);
    // Makes sure that even the largest limit below, 512, really cuts content.
    ASSERT_GT(full.size(), 600u);
    // 3 is the smallest limit that leaves room for content: start token, one content id, end
    // token.
    for (const std::size_t limit : {512u, 100u, 3u}) {
        const auto cut = tokenizer.encode(long_text(), limit);
        ASSERT_EQ(cut.size(), limit);
        EXPECT_EQ(cut.front(), 0);
        EXPECT_EQ(cut.back(), 2);
        // The content is the front of the uncut content.
        EXPECT_TRUE(std::equal(cut.begin(), cut.end() - 1, full.begin())) << limit;
    }
}

TEST(TokenizerTruncation, LimitsBelowTheSpecialTokensKeepTheFront) {
    const auto& tokenizer = model_tokenizer();
    // With 2 only the special tokens fit. Below that the sequence is cut from the back, so the end
    // token goes first and a limit of 0 gives an empty result.
    EXPECT_THAT(tokenizer.encode(long_text(), 2), ElementsAre(0, 2));
    EXPECT_THAT(tokenizer.encode(long_text(), 1), ElementsAre(0));
    EXPECT_THAT(tokenizer.encode(long_text(), 0), ElementsAre());
    EXPECT_THAT(tokenizer.encode("", 1), ElementsAre(0));
}

TEST(TokenizerTruncation, ShortTextsAreNotPadded) {
    EXPECT_THAT(model_tokenizer().encode("", max_tokens), ElementsAre(0, 2));
    EXPECT_EQ(model_tokenizer().encode("Hallo", 4).size(), 4u);
}

TEST(TokenizerTruncation, CountsAddedTokensInsideTheTextAsContent) {
    // <s> and </s> inside the text are content ids like any other.
    const auto ids = model_tokenizer().encode("<s><s><s><s>", 4);
    // Uncut there would be six ids: the start token, four times 0 and the end token. A limit of 4
    // leaves room for two of the content ids.
    EXPECT_THAT(ids, ElementsAre(0, 0, 0, 2));
}

// ---- token lookup ----

TEST(TokenizerTokenToId, KnowsSpecialTokensAndPieces) {
    const auto& tokenizer = model_tokenizer();
    EXPECT_EQ(tokenizer.token_to_id("<s>"), 0);
    EXPECT_EQ(tokenizer.token_to_id("<pad>"), 1);
    EXPECT_EQ(tokenizer.token_to_id("</s>"), 2);
    EXPECT_EQ(tokenizer.token_to_id("<unk>"), 3);
    EXPECT_EQ(tokenizer.token_to_id("<mask>"), 1001); // last of the 1,002 entries
    // `auto` makes a copy, which stays valid even if the document it is taken from is a temporary.
    const auto vocab = model_json()["model"]["vocab"];
    for (const std::size_t id : {4u, 5u, 500u, 1000u}) {
        EXPECT_EQ(tokenizer.token_to_id(vocab[id][0].get<std::string>()),
                  static_cast<std::int64_t>(id));
    }
}

TEST(TokenizerTokenToId, HasNothingForOtherTexts) {
    // The lookup compares whole texts exactly, case included. It does not encode, and for an
    // unknown text it gives nullopt, not the id of "<unk>".
    const auto& tokenizer = model_tokenizer();
    EXPECT_EQ(tokenizer.token_to_id(""), std::nullopt);
    EXPECT_EQ(tokenizer.token_to_id("<S>"), std::nullopt);
    EXPECT_EQ(tokenizer.token_to_id("Sachbearbeiterin Sachbearbeiterin"), std::nullopt);
    // A prefix of a piece is not the piece.
    EXPECT_EQ(tokenizer.token_to_id("<ma"), std::nullopt);
}

// ---- invalid UTF-8 ----

TEST(TokenizerInvalidUtf8, ReadsEachInvalidByteAsAReplacementCharacter) {
    const auto& tokenizer = model_tokenizer();
    const std::string replacement = "\xEF\xBF\xBD";
    // The literal is split after \xFF because a hex escape takes in all hex digits that follow,
    // and the "A" of "Akte" is one.
    EXPECT_EQ(tokenizer.encode("Antrag\xFF"
                               "Akte",
                               max_tokens),
              tokenizer.encode("Antrag" + replacement + "Akte", max_tokens));
    // A cut-off sequence: each of its bytes is one replacement character.
    EXPECT_EQ(tokenizer.encode("Akte \xE2\x82", max_tokens),
              tokenizer.encode("Akte " + replacement + replacement, max_tokens));
    // Surrogates and overlong forms are invalid too.
    EXPECT_EQ(tokenizer.encode("a\xED\xA0\x80", max_tokens),
              tokenizer.encode("a" + replacement + replacement + replacement, max_tokens));
    // C0 AF is an overlong form of "/". It must not be read as a slash, but as two invalid bytes.
    EXPECT_EQ(tokenizer.encode("a\xC0\xAF", max_tokens),
              tokenizer.encode("a" + replacement + replacement, max_tokens));
}

// ---- concurrency ----

TEST(TokenizerConcurrency, EightThreadsGetTheSameIds) {
    const auto& tokenizer = model_tokenizer();
    const auto cases = oracle_cases();
    std::vector<std::vector<std::int64_t>> expected;
    for (const auto& c : cases) {
        // The reference ids are computed on this thread, before the others start.
        expected.push_back(tokenizer.encode(c.text, max_tokens));
    }
    // One list per thread, created up front: the outer vector never grows while the threads run,
    // and each thread appends only to its own list, so no lock is needed.
    std::vector<std::vector<std::vector<std::int64_t>>> results(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        // `t` is captured by value because the loop goes on changing it. The rest is captured by
        // reference, which holds because the threads are joined before those objects go away.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (const auto& c : cases) {
                    results[t].push_back(tokenizer.encode(c.text, max_tokens));
                }
            }
        });
    }
    // The results may be read only after the joins, and a std::thread destroyed while still
    // joinable would end the program.
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& result : results) {
        ASSERT_EQ(result.size(), expected.size() * 20);
        for (std::size_t i = 0; i < result.size(); ++i) {
            // Each thread goes through the cases in order, 20 times over. With 30 cases, result 65
            // would be case 65 % 30 = 5 in the third round.
            ASSERT_EQ(result[i], expected[i % expected.size()]) << cases[i % cases.size()].name;
        }
    }
}

} // namespace
} // namespace velk::embedding
