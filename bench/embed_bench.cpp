// The text-embedding pipeline against a bare ONNX Runtime Session::Run.
//
// Pipeline: EmbeddingPipeline::embed (tokenize, pad, run, mean-pool) for one
// text and for a batch of eight texts of different lengths. Bare: Session::Run
// of a session created from the same bytes with the same (default) session
// options, fed the token tensors that the pipeline makes for the same texts,
// tokenized once outside the loop. The pipeline's overhead is the ratio of
// the two, printed after the table, beside the share of the pipeline's own
// work (tokenize, pad, pool: BM_OwnWork) in the bare run's time.
//
// Two networks with the same tokenizer (the tiny test model's):
//   tiny    the test model (vocabulary 64, hidden size 8): ONNX Runtime's
//           fixed cost per run dominates.
//   encoder generated here: vocabulary 1000, hidden size 384, four
//           feed-forward blocks (384 -> 1536 -> 384, ReLU, residual), masked
//           output; roughly a fifth of the arithmetic per token of the
//           multilingual-e5-small encoder.

#include "embedding/mean_pooling.hpp"
#include "embedding/onnx_env.hpp"
#include "embedding/pipeline.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velk::embedding::EmbeddingPipeline;
using velk::embedding::ModelFiles;
using velk::embedding::TokenBatch;

// ---------------------------------------------------------------- ONNX file

// Just enough of the protobuf wire format to write an ONNX ModelProto.
class Proto {
public:
    // Wire type 0 marks a plain varint. Returning the object lets fields be chained, and they land
    // in the output in call order. A negative number cast to 64 unsigned bits is legal here and
    // takes ten bytes.
    Proto& varint(int field, std::uint64_t value) {
        key(field, 0);
        raw_varint(value);
        return *this;
    }
    // Wire type 2 is a length followed by that many bytes, which serves strings, raw tensor data
    // and nested messages alike. Calling it again with the same field number appends another
    // element of a repeated field rather than replacing the first.
    Proto& bytes(int field, std::string_view data) {
        key(field, 2);
        raw_varint(data.size());
        out_.append(data);
        return *this;
    }
    // Copies the inner message's bytes as they are now, so the inner one must be complete before
    // it is added; fields put into it later do not reach the outer one.
    Proto& message(int field, const Proto& inner) { return bytes(field, inner.out_); }
    [[nodiscard]] const std::string& str() const { return out_; }

private:
    // The key packs the field number above three bits of wire type, itself as a varint: field 8
    // with wire type 2 gives 66, one byte, while field 20 with wire type 0 gives 160, which needs
    // two.
    void key(int field, int wire) { raw_varint(static_cast<std::uint64_t>(field) << 3 | wire); }
    // Seven bits go out per byte, lowest group first: 300 becomes 0xAC 0x02. The do-while makes
    // zero write its one byte, which a plain while loop would drop.
    void raw_varint(std::uint64_t value) {
        do {
            auto byte = static_cast<char>(value & 0x7F);
            value >>= 7;
            // Tested after the shift, so the high bit is set only when more bytes follow; the last
            // byte must lack it to end the number.
            if (value != 0)
                byte = static_cast<char>(byte | 0x80);
            out_.push_back(byte);
        } while (value != 0);
    }
    std::string out_;
};

// ONNX element type codes. The same codes serve the initializers, the declared inputs and outputs,
// and the target type of the Cast node.
constexpr int kFloat = 1;
constexpr int kInt64 = 7;

// Writes an ONNX TensorProto: dimensions, element type, name, raw data. Nothing here checks that
// raw holds exactly the product of the dimensions times the element size, so the caller must keep
// the two in step. ONNX reads raw data as little-endian, and the callers pass memory in host
// order.
Proto tensor(std::string_view name, int type, const std::vector<std::int64_t>& dims,
             std::string_view raw) {
    Proto t;
    for (const std::int64_t d : dims)
        t.varint(1, static_cast<std::uint64_t>(d));
    t.varint(2, type).bytes(8, name).bytes(9, raw);
    return t;
}

// Fills a float tensor with uniform values between -scale and scale. The generator is taken by
// reference and advances with each value, so the order of calls decides which weights each tensor
// gets. For dimensions 384 and 1536 it draws 589,824 floats, or 2,359,296 bytes.
Proto random_tensor(std::string_view name, const std::vector<std::int64_t>& dims, std::mt19937& rng,
                    float scale) {
    std::size_t count = 1;
    for (const std::int64_t d : dims)
        count *= static_cast<std::size_t>(d);
    std::uniform_real_distribution<float> dist(-scale, scale);
    std::vector<float> values(count);
    for (float& v : values)
        v = dist(rng);
    // The view points into the local vector; that is enough because tensor copies the bytes before
    // this function returns.
    return tensor(name, kFloat, dims,
                  std::string_view(reinterpret_cast<const char*>(values.data()),
                                   values.size() * sizeof(float)));
}

// Inputs are positional in ONNX, so their order in the list is the operator's argument order: for
// MatMul the left factor comes first.
Proto node(std::string_view op, std::vector<std::string_view> inputs, std::string_view output,
           std::vector<Proto> attributes = {}) {
    Proto n;
    for (const std::string_view in : inputs)
        n.bytes(1, in);
    n.bytes(2, output).bytes(4, op);
    for (const Proto& a : attributes)
        n.message(5, a);
    return n;
}

// Field 20 states the attribute's type, with 2 meaning INT, and has to agree with field 3, where
// the integer itself is stored.
Proto int_attribute(std::string_view name, std::int64_t value) {
    Proto a;
    a.bytes(1, name).varint(3, static_cast<std::uint64_t>(value)).varint(20, 2);
    return a;
}

// A tensor value info; dimensions are names ("batch") or sizes.
Proto value_info(std::string_view name, int type, const std::vector<std::string>& dims) {
    Proto shape;
    for (const std::string& d : dims) {
        Proto dim;
        // A string of digits becomes a fixed size, so "384" is written as the number 384; any
        // other text, such as "batch", becomes a symbolic dimension whose size is settled at each
        // run. The test for empty is needed because find_first_not_of also returns npos for an
        // empty string, on which stoull would throw.
        if (!d.empty() && d.find_first_not_of("0123456789") == std::string::npos)
            dim.varint(1, std::stoull(d));
        else
            dim.bytes(2, d);
        shape.message(1, dim);
    }
    // Built from the inside out, shape, tensor type, type, value info, since each message is
    // copied into the next one.
    Proto tensor_type;
    tensor_type.varint(1, type).message(2, shape);
    Proto type_proto;
    type_proto.message(1, tensor_type);
    Proto info;
    info.bytes(1, name).message(2, type_proto);
    return info;
}

// Builds the whole model in memory: two embeddings are summed, passed through the residual blocks
// and multiplied by the mask. The fixed seed gives the same weights on each call. With 1000, 384,
// 1536 and 4 it holds 5,111,040 floats, about 20 MB.
std::string encoder_onnx(int vocab, int hidden, int inner, int blocks) {
    std::mt19937 rng(7);
    Proto graph;
    graph.bytes(2, "bench_encoder");

    const std::int64_t two = 2;
    // One row per token id, so the ids the tokenizer produces must stay below vocab for the Gather
    // that looks them up.
    graph.message(5, random_tensor("word", {vocab, hidden}, rng, 0.5F));
    graph.message(5, random_tensor("token_type", {2, hidden}, rng, 0.5F));
    // From opset 13 on, Unsqueeze takes its axes as an int64 input tensor instead of an attribute,
    // hence this one-element initializer.
    graph.message(5, tensor("axis2", kInt64, {1},
                            std::string_view(reinterpret_cast<const char*>(&two), sizeof two)));
    graph.message(1, node("Gather", {"word", "input_ids"}, "w"));
    graph.message(1, node("Gather", {"token_type", "token_type_ids"}, "t"));
    graph.message(1, node("Add", {"w", "t"}, "h0"));
    // The mask arrives as int64, and Mul wants both operands of one type. Cast to float and
    // widened from [batch, seq] to [batch, seq, 1], it broadcasts over the hidden dimension in the
    // final Mul.
    graph.message(1, node("Cast", {"attention_mask"}, "m", {int_attribute("to", kFloat)}));
    graph.message(1, node("Unsqueeze", {"m", "axis2"}, "m3"));

    std::deque<std::string> names; // stable: the nodes are written from string_views
    // A deque's push_back leaves existing elements where they are. In a vector, growth would move
    // the strings and leave earlier views dangling, including h, which is carried from one block
    // to the next.
    auto name = [&](std::string text) -> std::string_view {
        names.push_back(std::move(text));
        return names.back();
    };
    std::string_view h = "h0";
    // Each MatMul sums hidden or inner products, so weights bounded by one over that count keep
    // the result no larger than the largest input. With biases up to 0.1 and the residual, a bound
    // of 1 on h0 grows to 2.2, 4.6, 9.4 and 19 over four blocks.
    const float scale_in = 1.0F / static_cast<float>(hidden);
    const float scale_out = 1.0F / static_cast<float>(inner);
    for (int b = 0; b < blocks; ++b) {
        const auto w1 = name(fmt::format("w1_{}", b));
        const auto b1 = name(fmt::format("b1_{}", b));
        const auto w2 = name(fmt::format("w2_{}", b));
        const auto b2 = name(fmt::format("b2_{}", b));
        graph.message(5, random_tensor(w1, {hidden, inner}, rng, scale_in));
        graph.message(5, random_tensor(b1, {inner}, rng, 0.1F));
        graph.message(5, random_tensor(w2, {inner, hidden}, rng, scale_out));
        graph.message(5, random_tensor(b2, {hidden}, rng, 0.1F));
        const auto up = name(fmt::format("up_{}", b));
        const auto up_b = name(fmt::format("upb_{}", b));
        const auto act = name(fmt::format("act_{}", b));
        const auto down = name(fmt::format("down_{}", b));
        const auto down_b = name(fmt::format("downb_{}", b));
        const auto out = name(fmt::format("h{}", b + 1));
        // ONNX requires nodes in topological order, so each is added after those that make its
        // inputs. The width goes from hidden to inner and back, which the residual Add needs to
        // match h.
        graph.message(1, node("MatMul", {h, w1}, up));
        graph.message(1, node("Add", {up, b1}, up_b));
        graph.message(1, node("Relu", {up_b}, act));
        graph.message(1, node("MatMul", {act, w2}, down));
        graph.message(1, node("Add", {down, b2}, down_b));
        graph.message(1, node("Add", {down_b, h}, out));
        // The next block reads this block's output; after four blocks h is "h4", the input of the
        // final Mul.
        h = out;
    }
    // The mask zeroes the hidden states of padded positions. The output name must be the one
    // bare_run asks for.
    graph.message(1, node("Mul", {h, "m3"}, "last_hidden_state"));

    // Both dimensions stay symbolic, so one session accepts a single text as well as the batch of
    // eight. The names must match those bare_run passes.
    for (const char* input : {"input_ids", "attention_mask", "token_type_ids"})
        graph.message(11, value_info(input, kInt64, {"batch", "seq"}));
    graph.message(
        12, value_info("last_hidden_state", kFloat, {"batch", "seq", std::to_string(hidden)}));

    Proto opset;
    // The opset version fixes the form of the operators above; lowering it below 13 would
    // invalidate the Unsqueeze node with its axes input.
    opset.bytes(1, "").varint(2, 14);
    Proto model;
    model.varint(1, 7).bytes(2, "velk-bench").message(7, graph).message(8, opset);
    return model.str();
}

// ---------------------------------------------------------------- models

std::filesystem::path tiny_model_dir() {
    // Derived from the path the compiler saw, so the source tree must still be there when the
    // benchmark runs; if that path was relative, the working directory matters too.
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "velk-runtime" / "tests" /
           "data" / "embedding" / "model";
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::abort();
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ModelFiles model_files(bool encoder) {
    const auto dir = tiny_model_dir();
    ModelFiles files;
    // Only the network differs between the two setups. The tokenizer files are shared, so the same
    // texts give the same token batches for both.
    files.onnx = encoder ? encoder_onnx(1000, 384, 1536, 4) : read_file(dir / "model.onnx");
    files.tokenizer = read_file(dir / "tokenizer.json");
    files.config = read_file(dir / "config.json");
    files.special_tokens_map = read_file(dir / "special_tokens_map.json");
    files.tokenizer_config = read_file(dir / "tokenizer_config.json");
    return files;
}

// The pipeline and, beside it, a bare session over the same network.
struct Setup {
    ModelFiles files;
    std::unique_ptr<EmbeddingPipeline> pipeline;
    // Declared before the session, so it is destroyed after it: members go in reverse order, and a
    // session needs its environment for as long as it lives.
    std::shared_ptr<const Ort::Env> env;
    std::unique_ptr<Ort::Session> session;
    bool has_token_types = true;
};

// Builds each network's setup on first use and keeps it for the process. The library may call a
// benchmark function several times while it settles the iteration count, and this spares it
// reloading the model. The reference stays valid because the map holds pointers.
Setup& setup(bool encoder) {
    static std::map<bool, std::unique_ptr<Setup>> setups;
    auto& slot = setups[encoder];
    if (slot)
        return *slot;
    slot = std::make_unique<Setup>();
    slot->files = model_files(encoder);
    auto pipeline = EmbeddingPipeline::create(slot->files);
    if (!pipeline) {
        std::fprintf(stderr, "pipeline: %s\n", pipeline.error().c_str());
        std::abort();
    }
    slot->pipeline = std::make_unique<EmbeddingPipeline>(std::move(*pipeline));
    slot->env = *velk::embedding::onnx_env();
    const Ort::SessionOptions options; // the pipeline's: defaults
    slot->session = std::make_unique<Ort::Session>(*slot->env, slot->files.onnx.data(),
                                                   slot->files.onnx.size(), options);
    return *slot;
}

// Texts of the tiny vocabulary: one of 26 tokens, and eight of 9 to 70.
const std::vector<std::string>& single_text() {
    static const std::vector<std::string> texts{
        "query: die Welt ist ein Stern und das ist der Hallo Welt, die Welt ist ein Stern."};
    return texts;
}

const std::vector<std::string>& batch_texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        const std::string sentence = "die Welt ist ein Stern und das ist der Hallo Welt.";
        // Text i carries i copies of the sentence, from the bare prefix up to seven, so the
        // shorter rows need padding to the longest.
        for (int i = 0; i < 8; ++i) {
            std::string text = "passage: Hallo";
            for (int k = 0; k < i; ++k)
                text += " " + sentence;
            out.push_back(text);
        }
        return out;
    }();
    return texts;
}

// One Session::Run over the batch: what any caller of ONNX Runtime does.
void bare_run(Ort::Session& session, const TokenBatch& batch) {
    static const Ort::MemoryInfo memory =
        Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
    // The ids and the mask are flat arrays of batch times seq values, row after row.
    const std::array<std::int64_t, 2> shape{static_cast<std::int64_t>(batch.batch),
                                            static_cast<std::int64_t>(batch.seq)};
    const std::size_t count = batch.ids.size();
    // CreateTensor wraps the caller's buffers without copying, so this vector and the batch must
    // outlive the Run call. Filling it is part of the measured bare time.
    std::vector<std::int64_t> types(count, 0);
    std::array<Ort::Value, 3> inputs{
        Ort::Value::CreateTensor<std::int64_t>(memory, const_cast<std::int64_t*>(batch.ids.data()),
                                               count, shape.data(), 2),
        Ort::Value::CreateTensor<std::int64_t>(memory, const_cast<std::int64_t*>(batch.mask.data()),
                                               count, shape.data(), 2),
        Ort::Value::CreateTensor<std::int64_t>(memory, types.data(), count, shape.data(), 2)};
    const std::array<const char*, 3> names{"input_ids", "attention_mask", "token_type_ids"};
    const char* output = "last_hidden_state";
    auto outputs =
        session.Run(Ort::RunOptions{nullptr}, names.data(), inputs.data(), 3, &output, 1);
    benchmark::DoNotOptimize(outputs[0].GetTensorData<float>());
}

void BM_Pipeline(benchmark::State& state, bool encoder, bool batch) {
    Setup& s = setup(encoder);
    const auto& texts = batch ? batch_texts() : single_text();
    // Tokenized only for the token counter; embed gets the texts and does its own tokenizing
    // inside the timed loop.
    const TokenBatch tokens = s.pipeline->tokenize(texts);
    for (auto _ : state) {
        auto vectors = s.pipeline->embed(texts);
        if (!vectors) {
            // Marks the run as failed, which makes RatioReporter leave it out of the ratios.
            state.SkipWithError(vectors.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(vectors->data());
    }
    // Counts padded positions too, since ids covers the full batch times seq rectangle.
    state.counters["tokens"] = static_cast<double>(tokens.ids.size());
}

void BM_BareRun(benchmark::State& state, bool encoder, bool batch) {
    Setup& s = setup(encoder);
    const TokenBatch tokens = s.pipeline->tokenize(batch ? batch_texts() : single_text());
    for (auto _ : state)
        bare_run(*s.session, tokens);
    state.counters["tokens"] = static_cast<double>(tokens.ids.size());
}

// What the pipeline does besides Session::Run: tokenize, pad and pool (over
// the hidden states of one run made before the loop). Measured on its own,
// the overhead does not drown in the run's noise.
void BM_OwnWork(benchmark::State& state, bool encoder, bool batch) {
    Setup& s = setup(encoder);
    const auto& texts = batch ? batch_texts() : single_text();
    const TokenBatch tokens = s.pipeline->tokenize(texts);
    // Inference runs once, untimed. Its states can be pooled with each batch tokenized in the loop
    // because the texts, and so the shape, are the same.
    auto states = s.pipeline->model().run(tokens);
    if (!states) {
        state.SkipWithError(states.error().c_str());
        return;
    }
    for (auto _ : state) {
        const TokenBatch batch_tokens = s.pipeline->tokenize(texts);
        auto vectors = velk::embedding::mean_pool(*states, batch_tokens);
        benchmark::DoNotOptimize(vectors.data());
    }
}

void BM_Tokenize(benchmark::State& state, bool batch) {
    // The tiny setup is enough, since both networks use the same tokenizer files.
    Setup& s = setup(false);
    const auto& texts = batch ? batch_texts() : single_text();
    for (auto _ : state) {
        auto tokens = s.pipeline->tokenize(texts);
        benchmark::DoNotOptimize(tokens.ids.data());
    }
}

BENCHMARK_CAPTURE(BM_Tokenize, single, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Tokenize, batch8, true)->Unit(benchmark::kMicrosecond);
// The arguments are encoder, then batch. The capture name becomes part of the benchmark's name, as
// in BM_OwnWork/tiny_single, which Finalize looks up literally: a renamed capture, or an option
// that extends the name, loses its ratio without a message.
BENCHMARK_CAPTURE(BM_OwnWork, tiny_single, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OwnWork, tiny_batch8, false, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OwnWork, encoder_single, true, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OwnWork, encoder_batch8, true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Pipeline, tiny_single, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BareRun, tiny_single, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Pipeline, tiny_batch8, false, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BareRun, tiny_batch8, false, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Pipeline, encoder_single, true, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BareRun, encoder_single, true, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Pipeline, encoder_batch8, true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BareRun, encoder_batch8, true, true)->Unit(benchmark::kMicrosecond);

// The console table, and then the pipeline's time over the bare run's for
// each network and batch.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions, the median stands for the benchmark.
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            // The run name has no aggregate suffix, so a median and its repetitions share one key.
            // The median overwrites their times, and its entry in medians_ stops a later single
            // run from replacing it.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                // This time is per iteration in the benchmark's own unit. The ratios hold because
                // the registrations all use microseconds.
                times_[name] = run.GetAdjustedRealTime();
                medians_.insert(name);
            } else if (run.run_type == Run::RT_Iteration && !medians_.contains(name)) {
                times_[name] = run.GetAdjustedRealTime();
            }
        }
    }

    // Prints the ratios once all benchmarks are done, as the two sides of a ratio are reported
    // separately. With 110 for the pipeline, 100 for the bare run and 2 for own work, it prints
    // 1.100, +10.0% and 2.00%.
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* config :
             {"tiny_single", "tiny_batch8", "encoder_single", "encoder_batch8"}) {
            const auto pipeline = times_.find(fmt::format("BM_Pipeline/{}", config));
            const auto bare = times_.find(fmt::format("BM_BareRun/{}", config));
            // A filter on the command line can leave out either side; such a configuration gets no
            // line. A time of zero is skipped to avoid dividing by it.
            if (pipeline == times_.end() || bare == times_.end() || bare->second <= 0)
                continue;
            const double ratio = pipeline->second / bare->second;
            std::printf("%-15s pipeline / bare run %.3f (%+.1f%%)", config, ratio,
                        (ratio - 1.0) * 100.0);
            if (const auto own = times_.find(fmt::format("BM_OwnWork/{}", config));
                own != times_.end())
                std::printf(", own work %.2f%% of the bare run",
                            own->second / bare->second * 100.0);
            std::printf("\n");
        }
    }

private:
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

} // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of argv, so whatever the next check still finds is unknown
    // and ends the program with status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Colour is used only on a terminal, which keeps escape codes out of redirected output.
    RatioReporter reporter(::isatty(STDOUT_FILENO) != 0
                               ? benchmark::ConsoleReporter::OO_ColorTabular
                               : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
