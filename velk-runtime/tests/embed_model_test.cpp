// The ONNX part of the embedding pipeline: the tiny network over token id
// batches, mean pooling, and networks whose interface does not fit.

#include "embed_test_support.hpp"
#include "embedding/embedding_model.hpp"
#include "embedding/mean_pooling.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velk::embedding {
namespace {

using embed_test::model_file;
using embed_test::reference;

// Checks the network stage of the embedding pipeline on token ids, without a tokenizer. The bytes
// of an ONNX file become an EmbeddingModel, TokenBatch::padded brings rows of ids to one length,
// run gives a state for each token, and mean_pool reduces these to one vector per row. The results
// are compared with stored reference vectors. Creation and run both return either a value or an
// error text, and the tests for unfit networks pin down which of the two steps reports the
// problem.
EmbeddingModel tiny_model() {
    auto model = EmbeddingModel::from_bytes(model_file("model.onnx"));
    EXPECT_TRUE(model.has_value()) << model.error();
    return std::move(*model);
}

// Returns an empty list when the run fails, after noting the failure, so callers check the size
// before they index the result.
std::vector<std::vector<float>> pooled(const EmbeddingModel& model, const TokenBatch& batch) {
    auto states = model.run(batch);
    EXPECT_TRUE(states.has_value()) << states.error();
    if (!states)
        return {};
    return mean_pool(*states, batch);
}

TEST(EmbedModel, SingleSequencesGiveTheReferenceVectors) {
    const EmbeddingModel model = tiny_model();
    for (const auto& ref : reference().id_sequences) {
        // A batch of one row has nothing to pad, so this is the plain case that the padded test
        // below is measured against.
        const std::vector<std::vector<std::int64_t>> one{ref.ids};
        const auto vectors = pooled(model, TokenBatch::padded(one, reference().pad_id));
        ASSERT_EQ(vectors.size(), 1U);
        embed_test::expect_vector_near(vectors[0], ref.pooled,
                                       "sequence of " + std::to_string(ref.ids.size()));
    }
}

// Shorter rows are padded; the mask keeps the padding out of their vectors.
TEST(EmbedModel, PaddingDoesNotChangeAVector) {
    const EmbeddingModel model = tiny_model();
    std::vector<std::vector<std::int64_t>> rows;
    for (const auto& ref : reference().id_sequences)
        rows.push_back(ref.ids);
    const TokenBatch batch = TokenBatch::padded(rows, reference().pad_id);
    // The longest reference sequence has nine ids, and the other rows are filled up to that
    // length.
    ASSERT_EQ(batch.seq, 9U);
    const auto vectors = pooled(model, batch);
    ASSERT_EQ(vectors.size(), rows.size());
    // Uses the same reference vectors as the unpadded test; if padded positions entered the mean,
    // the shorter rows would differ.
    for (std::size_t i = 0; i < rows.size(); ++i)
        embed_test::expect_vector_near(vectors[i], reference().id_sequences[i].pooled,
                                       "row " + std::to_string(i));
}

TEST(EmbedModel, PaddedBatchHoldsPadIdsAndAZeroMask) {
    const std::vector<std::vector<std::int64_t>> rows{{0, 7, 2}, {0, 2}};
    // Rows lie one after the other: the second, {0, 2}, is filled with the pad id 1 to {0, 2, 1},
    // and only that last position gets a 0 in the mask.
    const TokenBatch batch = TokenBatch::padded(rows, 1);
    EXPECT_EQ(batch.batch, 2U);
    EXPECT_EQ(batch.seq, 3U);
    EXPECT_EQ(batch.ids, (std::vector<std::int64_t>{0, 7, 2, 0, 2, 1}));
    EXPECT_EQ(batch.mask, (std::vector<std::int64_t>{1, 1, 1, 1, 1, 0}));
}

TEST(EmbedModel, OneModelServesManyThreads) {
    const EmbeddingModel model = tiny_model();
    const auto& ref = reference().id_sequences.back();
    const std::vector<std::vector<std::int64_t>> one{ref.ids};
    const TokenBatch batch = TokenBatch::padded(one, reference().pad_id);

    // One slot for each thread, created up front so that the references held by the threads stay
    // valid and no two threads write to the same one.
    std::vector<std::vector<float>> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&] {
            // Eight threads with twenty runs each use the same const model and batch without a
            // lock. Expectations are left to the main thread after the joins.
            for (int i = 0; i < 20; ++i) {
                auto states = model.run(batch);
                if (states)
                    result = mean_pool(*states, batch)[0];
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        embed_test::expect_vector_near(result, ref.pooled, "thread");
}

// Networks that do not have the encoder's interface fail with a
// description, at creation when the declared types show it, otherwise on the
// run, before anything is pooled.
struct BrokenNetworkCase {
    const char* file;
    // Decides which step must fail: from_bytes when true, run when false. The other step is not
    // expected to complain.
    bool fails_at_creation;
    const char* message;

    friend void PrintTo(const BrokenNetworkCase& c, std::ostream* os) { *os << c.file; }
};

class EmbedModelBroken : public ::testing::TestWithParam<BrokenNetworkCase> {};

TEST_P(EmbedModelBroken, FailsWithADescription) {
    const BrokenNetworkCase& c = GetParam();
    auto model = EmbeddingModel::from_bytes(model_file(c.file));
    // Without a model there is nothing to run, so this branch ends the test.
    if (c.fails_at_creation) {
        ASSERT_FALSE(model.has_value());
        EXPECT_EQ(model.error(), c.message);
        return;
    }
    ASSERT_TRUE(model.has_value()) << model.error();
    // One row of three ids, which is where the [1, 3, hidden] in the expected messages comes from.
    const std::vector<std::vector<std::int64_t>> one{{0, 8, 2}};
    auto states = model->run(TokenBatch::padded(one, 1));
    ASSERT_FALSE(states.has_value());
    EXPECT_EQ(states.error(), c.message);
}

// The transposed output has the right rank of 3 but its first two axes swapped, [3, 1, 8] in place
// of [1, 3, 8], so checking the rank alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    Networks, EmbedModelBroken,
    ::testing::Values(
        BrokenNetworkCase{"broken-rank.onnx", true,
                          "network output 'pooled' has rank 2, expected 3 ([batch, seq, hidden])"},
        BrokenNetworkCase{"broken-double.onnx", true,
                          "network output 'hd' has double elements, expected float"},
        BrokenNetworkCase{"broken-squeezed.onnx", false,
                          "network output 'squeezed' has shape [3, 8], expected [1, 3, hidden] "
                          "for the input"},
        BrokenNetworkCase{"broken-transposed.onnx", false,
                          "network output 'transposed' has shape [3, 1, 8], expected [1, 3, "
                          "hidden] for the input"}));

TEST(EmbedModel, BytesThatAreNoNetworkFailAtCreation) {
    // Covers no bytes at all, plain text and a real network cut off after 1000 bytes. Only a
    // non-empty description is required, not a particular wording.
    for (const std::string& bytes : {std::string(), std::string("not an onnx file"),
                                     model_file("model.onnx").substr(0, 1000)}) {
        auto model = EmbeddingModel::from_bytes(bytes);
        ASSERT_FALSE(model.has_value());
        EXPECT_FALSE(model.error().empty());
    }
}

TEST(EmbedModel, IdsOutsideTheVocabularyFailTheRun) {
    const EmbeddingModel model = tiny_model();
    // The id 64 lies outside the tiny model's vocabulary. padded accepts it without complaint, so
    // the error appears only in the run, and as an error value, not as an exception.
    const std::vector<std::vector<std::int64_t>> one{{0, 64, 2}};
    auto states = model.run(TokenBatch::padded(one, 1));
    ASSERT_FALSE(states.has_value());
    EXPECT_FALSE(states.error().empty());
}

} // namespace
} // namespace velk::embedding
