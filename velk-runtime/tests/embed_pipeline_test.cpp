// The whole text-embedding pipeline over the tiny model: tokenizer, padding,
// network and pooling, and the reading of the model's configuration files.

#include "embed_test_support.hpp"
#include "embedding/pipeline.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace velk::embedding {
namespace {

using embed_test::model_file;
using embed_test::reference;

// Reads the five files anew on each call and returns their contents, not their paths. A test can
// therefore overwrite one member of its own copy and leave the others valid.
ModelFiles tiny_files() {
    ModelFiles files;
    files.onnx = model_file("model.onnx");
    files.tokenizer = model_file("tokenizer.json");
    files.config = model_file("config.json");
    files.special_tokens_map = model_file("special_tokens_map.json");
    files.tokenizer_config = model_file("tokenizer_config.json");
    return files;
}

// The default argument is evaluated on each call, so pipelines made without an argument start from
// freshly read files. The streamed error() is evaluated only when the check fails, that is when
// there is an error to read.
EmbeddingPipeline tiny_pipeline(const ModelFiles& files = tiny_files()) {
    auto pipeline = EmbeddingPipeline::create(files);
    EXPECT_TRUE(pipeline.has_value()) << pipeline.error();
    return std::move(*pipeline);
}

// The span views the one string without copying it. A batch of one has no longer neighbour to be
// padded to, so the tests can compare these ids directly with a text's own ids.
std::vector<std::int64_t> token_ids(const EmbeddingPipeline& pipeline, const std::string& text) {
    const TokenBatch batch = pipeline.tokenize(std::span(&text, 1));
    return batch.ids;
}

TEST(EmbedPipeline, EachTextGivesItsReferenceVector) {
    const EmbeddingPipeline pipeline = tiny_pipeline();
    // Each text is embedded alone here, so a wrong vector points to tokenizer, network or pooling
    // and not to padding between texts. The ids are compared first, which tells a tokenizer error
    // from a network error.
    for (const auto& ref : reference().texts) {
        // The label is cut to 40 bytes because the last text is hundreds of pieces long and would
        // flood a failure message.
        const std::string what = ref.text.substr(0, 40);
        EXPECT_EQ(token_ids(pipeline, ref.text), ref.ids) << what;
        auto vectors = pipeline.embed(std::span(&ref.text, 1));
        ASSERT_TRUE(vectors.has_value()) << vectors.error();
        ASSERT_EQ(vectors->size(), 1U);
        embed_test::expect_vector_near(vectors->front(), ref.pooled, what);
    }
}

// The long reference text has 602 pieces: it is cut to <s>, 510 pieces, </s>.
TEST(EmbedPipeline, LongTextsAreCutTo512Tokens) {
    const EmbeddingPipeline pipeline = tiny_pipeline();
    EXPECT_EQ(pipeline.max_tokens(), 512U);
    // Relies on the long text being the last entry under "texts" in reference.json; a new entry
    // has to go before it.
    const auto& long_text = reference().texts.back();
    const auto ids = token_ids(pipeline, long_text.text);
    ASSERT_EQ(ids.size(), 512U);
    // Id 2 is </s>. The cut takes 602 - 510 = 92 pieces away but must keep the closing token, so 1
    // + 510 + 1 gives the 512.
    EXPECT_EQ(ids.back(), 2);
}

TEST(EmbedPipeline, PaddingInABatchDoesNotChangeAVector) {
    const EmbeddingPipeline pipeline = tiny_pipeline();
    std::vector<std::string> texts;
    for (const auto& ref : reference().texts)
        texts.push_back(ref.text);
    // One call carries the short texts beside the one of 512 tokens, so the short ones are padded.
    // The expected vectors are the same as for single texts: padding that leaked into attention or
    // pooling would move them beyond the tolerance.
    auto vectors = pipeline.embed(texts);
    ASSERT_TRUE(vectors.has_value()) << vectors.error();
    ASSERT_EQ(vectors->size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        embed_test::expect_vector_near((*vectors)[i], reference().texts[i].pooled,
                                       reference().texts[i].text.substr(0, 40));
}

TEST(EmbedPipeline, NoTextsGiveNoVectors) {
    const EmbeddingPipeline pipeline = tiny_pipeline();
    // An empty batch is a success with an empty list, not an error.
    auto vectors = pipeline.embed({});
    ASSERT_TRUE(vectors.has_value());
    EXPECT_TRUE(vectors->empty());
}

TEST(EmbedPipeline, TextsThatAreNotUtf8AreRefused) {
    const EmbeddingPipeline pipeline = tiny_pipeline();
    // The byte 0xFF occurs nowhere in UTF-8. The first text is valid, which shows that the index
    // in the message counts from 0 and that one bad text refuses the whole call.
    const std::vector<std::string> texts{"query: Hallo", "query: \xff"};
    auto vectors = pipeline.embed(texts);
    ASSERT_FALSE(vectors.has_value());
    EXPECT_EQ(vectors.error(), "text 1 is not valid UTF-8");
}

TEST(EmbedPipeline, ASmallerModelMaxLengthLowersTheLimit) {
    ModelFiles files = tiny_files();
    files.tokenizer_config = R"({"model_max_length": 8})";
    const EmbeddingPipeline pipeline = tiny_pipeline(files);
    EXPECT_EQ(pipeline.max_tokens(), 8U);
    const auto ids = token_ids(pipeline, reference().texts.back().text);
    // The limit of 8 includes both special tokens: 0 (<s>), six pieces, then 2 (</s>).
    EXPECT_EQ(ids, (std::vector<std::int64_t>{0, 8, 5, 10, 10, 10, 10, 2}));

    // Hugging Face writes a huge float when the tokenizer sets no limit.
    files.tokenizer_config = R"({"model_max_length": 1e30})";
    // 1e30 is beyond the range of a 64-bit integer, so it has to act as no limit at all, and the
    // 512 seen without it stays.
    EXPECT_EQ(tiny_pipeline(files).max_tokens(), 512U);
}

// Where the pad id comes from: the special tokens' pad token, else the
// tokenizer's padding, else the configuration, else 1.
struct PadIdCase {
    const char* name;
    const char* special_tokens_map;
    const char* tokenizer_padding; // replaces "padding": null
    const char* config;
    std::int64_t pad_id;

    // GoogleTest finds this by overload and prints the case name instead of the raw bytes of the
    // struct.
    friend void PrintTo(const PadIdCase& c, std::ostream* os) { *os << c.name; }
};

class EmbedPipelinePadId : public ::testing::TestWithParam<PadIdCase> {};

TEST_P(EmbedPipelinePadId, IsFoundInOrder) {
    const PadIdCase& c = GetParam();
    ModelFiles files = tiny_files();
    files.special_tokens_map = c.special_tokens_map;
    files.config = c.config;
    // The tokenizer text is patched in place, because the rest of it must still load; the other
    // two files are replaced whole. The search is literal, down to the single space, so a
    // reformatted tokenizer.json stops the test at the check below.
    const std::string null_padding = "\"padding\": null";
    const auto at = files.tokenizer.find(null_padding);
    ASSERT_NE(at, std::string::npos);
    files.tokenizer.replace(at, null_padding.size(),
                            std::string("\"padding\": ") + c.tokenizer_padding);
    EXPECT_EQ(tiny_pipeline(files).pad_id(), c.pad_id);
}

// ContentObject offers 1, 7 and 9 at once and the special token wins; TokenizerPadding offers 7
// and 9 and gives 7. The pad token may be an object with "content" or a plain string. "<nix>" has
// no id, so the search goes on to the tokenizer's 7. The names become part of the test names,
// where GoogleTest does not accept spaces.
INSTANTIATE_TEST_SUITE_P(
    Sources, EmbedPipelinePadId,
    ::testing::Values(PadIdCase{"ContentObject", R"({"pad_token": {"content": "<pad>"}})",
                                R"({"pad_id": 7})", R"({"pad_token_id": 9})", 1},
                      PadIdCase{"PlainText", R"({"pad_token": "</s>"})", "null", "{}", 2},
                      PadIdCase{"UnknownTokenFallsThrough", R"({"pad_token": "<nix>"})",
                                R"({"pad_id": 7})", "{}", 7},
                      PadIdCase{"TokenizerPadding", "{}", R"({"pad_id": 7})",
                                R"({"pad_token_id": 9})", 7},
                      PadIdCase{"Config", "{}", "null", R"({"pad_token_id": 9})", 9},
                      PadIdCase{"Default", "{}", "null", "{}", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The configuration files must be JSON objects; the tokenizer must read;
// the network must load. Each failure names its cause.
struct BrokenFilesCase {
    const char* name;
    // A member pointer picks the text to break, so one test body serves all the files.
    std::string ModelFiles::*file;
    const char* content;
    // Only the start is compared, as the rest may be parser wording. An empty string matches
    // whatever message comes.
    const char* message_start;

    friend void PrintTo(const BrokenFilesCase& c, std::ostream* os) { *os << c.name; }
};

class EmbedPipelineBrokenFiles : public ::testing::TestWithParam<BrokenFilesCase> {};

TEST_P(EmbedPipelineBrokenFiles, FailCreation) {
    const BrokenFilesCase& c = GetParam();
    ModelFiles files = tiny_files();
    // The other four files stay valid, so the failure can only come from this one.
    files.*c.file = c.content;
    auto pipeline = EmbeddingPipeline::create(files);
    ASSERT_FALSE(pipeline.has_value());
    EXPECT_TRUE(pipeline.error().starts_with(c.message_start)) << pipeline.error();
}

// "[1]" is valid JSON and fails only for not being an object, while the empty
// tokenizer_config.json fails as JSON. For the network only the failure itself is checked, since
// its expected start is empty.
INSTANTIATE_TEST_SUITE_P(
    Files, EmbedPipelineBrokenFiles,
    ::testing::Values(BrokenFilesCase{"ConfigNotJson", &ModelFiles::config,
                                      "{\"a\": ", "config.json: EOF while parsing"},
                      BrokenFilesCase{"SpecialTokensNotJson", &ModelFiles::special_tokens_map,
                                      "<pad>", "special_tokens_map.json: "},
                      BrokenFilesCase{"TokenizerConfigNotJson", &ModelFiles::tokenizer_config, "",
                                      "tokenizer_config.json: "},
                      BrokenFilesCase{"ConfigNotAnObject", &ModelFiles::config, "[1]",
                                      "config.json: not a JSON object"},
                      BrokenFilesCase{"TokenizerNotJson", &ModelFiles::tokenizer, "{",
                                      "tokenizer.json: "},
                      BrokenFilesCase{"NetworkGarbage", &ModelFiles::onnx, "no network", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velk::embedding
