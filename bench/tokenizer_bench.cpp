// The tokenizer of the embedding pipeline against sentencepiece's own C++
// encoder, on the same model (the committed test model, a sentencepiece
// Unigram model and its tokenizer.json) and the same ~1 MB of German/English
// text: the corpus lines in a fixed shuffled order, in paragraphs of ten
// lines, repeated to 1 MB. Both report bytes per second; the ratio of the two
// is the figure to watch (ours should be at least as fast).
//
// Also: encoding with the pipeline's limit of 512 tokens (the work stops once
// the limit is reached), and reading tokenizer.json, for the small test model
// and for a generated one with a vocabulary of 250,000 pieces, the size of
// multilingual-e5-small's; and creating the pipeline around that one.

#include "embedding/pipeline.hpp"
#include "embedding/tokenizer.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sentencepiece_processor.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using velk::embedding::EmbeddingPipeline;
using velk::embedding::ModelFiles;
using velk::embedding::Tokenizer;

std::string data_path(const char* name) {
    return std::string(VELK_TOKENIZER_DATA_DIR) + "/" + name;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tokenizer_bench: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// About 1 MB of text in paragraphs of ten corpus lines.
const std::vector<std::string>& paragraphs() {
    static const std::vector<std::string> result = [] {
        std::vector<std::string> lines;
        std::istringstream corpus(read_file(data_path("corpus.txt")));
        for (std::string line; std::getline(corpus, line);) {
            lines.push_back(line);
        }
        std::mt19937 random(7);
        std::shuffle(lines.begin(), lines.end(), random);
        std::vector<std::string> out;
        std::size_t total = 0;
        for (std::size_t i = 0; total < (1u << 20); i += 10) {
            std::string paragraph;
            for (std::size_t j = 0; j < 10; ++j) {
                paragraph += lines[(i + j) % lines.size()];
                paragraph += ' ';
            }
            total += paragraph.size();
            out.push_back(std::move(paragraph));
        }
        return out;
    }();
    return result;
}

std::int64_t total_bytes() {
    std::int64_t total = 0;
    for (const auto& p : paragraphs()) {
        total += static_cast<std::int64_t>(p.size());
    }
    return total;
}

const Tokenizer& our_tokenizer() {
    static const Tokenizer tokenizer = [] {
        auto read = Tokenizer::from_json(read_file(data_path("tokenizer.json")));
        if (!read) {
            std::fprintf(stderr, "tokenizer_bench: %s\n", read.error().c_str());
            std::exit(1);
        }
        return std::move(*read);
    }();
    return tokenizer;
}

const sentencepiece::SentencePieceProcessor& their_processor() {
    static const auto processor = [] {
        auto p = std::make_unique<sentencepiece::SentencePieceProcessor>();
        const auto status = p->Load(data_path("unigram.model"));
        if (!status.ok()) {
            std::fprintf(stderr, "tokenizer_bench: %s\n", status.ToString().c_str());
            std::exit(1);
        }
        return p;
    }();
    return *processor;
}

void BM_TokenizerEncode(benchmark::State& state) {
    const auto& tokenizer = our_tokenizer();
    std::size_t ids = 0;
    for (auto _ : state) {
        for (const auto& paragraph : paragraphs()) {
            const auto encoded =
                tokenizer.encode(paragraph, std::numeric_limits<std::size_t>::max());
            ids += encoded.size();
            benchmark::DoNotOptimize(encoded.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * total_bytes());
    state.counters["ids"] = static_cast<double>(ids) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TokenizerEncode)->Unit(benchmark::kMillisecond);

void BM_SentencePieceEncode(benchmark::State& state) {
    const auto& processor = their_processor();
    std::size_t ids = 0;
    std::vector<int> encoded;
    for (auto _ : state) {
        for (const auto& paragraph : paragraphs()) {
            encoded.clear();
            if (!processor.Encode(paragraph, &encoded).ok()) {
                state.SkipWithError("sentencepiece failed");
                return;
            }
            ids += encoded.size();
            benchmark::DoNotOptimize(encoded.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * total_bytes());
    state.counters["ids"] = static_cast<double>(ids) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SentencePieceEncode)->Unit(benchmark::kMillisecond);

// The whole 1 MB as one text, cut at 512 tokens as the pipeline does.
void BM_TokenizerEncodeLimited(benchmark::State& state) {
    std::string text;
    for (const auto& paragraph : paragraphs()) {
        text += paragraph;
    }
    const auto& tokenizer = our_tokenizer();
    for (auto _ : state) {
        const auto encoded = tokenizer.encode(text, 512);
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TokenizerEncodeLimited)->Unit(benchmark::kMillisecond);

void BM_TokenizerLoadTestModel(benchmark::State& state) {
    const std::string text = read_file(data_path("tokenizer.json"));
    for (auto _ : state) {
        auto tokenizer = Tokenizer::from_json(text);
        benchmark::DoNotOptimize(tokenizer.has_value());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TokenizerLoadTestModel)->Unit(benchmark::kMillisecond);

// The test model's tokenizer.json with 250,000 more made-up pieces, written
// with two-space indentation like the files of the Hugging Face library.
std::string large_tokenizer_json() {
    auto document = nlohmann::json::parse(read_file(data_path("tokenizer.json")));
    auto& vocab = document["model"]["vocab"];
    const auto mask = vocab.back();
    vocab.erase(vocab.size() - 1);
    std::unordered_set<std::string> seen;
    for (const auto& entry : vocab) {
        seen.insert(entry[0].get<std::string>());
    }
    static const std::vector<std::string> letters = {
        "a", "b", "c", "d", "e", "f", "g", "h", "i", "k", "l", "m",  "n",  "o",  "p",  "r", "s",
        "t", "u", "w", "z", "ä", "ö", "ü", "ß", "é", "я", "ж", "中", "文", "日", "한", "ก"};
    std::mt19937 random(11);
    while (vocab.size() < 250'000) {
        std::string piece = random() % 2 == 0 ? "\xE2\x96\x81" : "";
        const std::size_t length = 1 + random() % 9;
        for (std::size_t i = 0; i < length; ++i) {
            piece += letters[random() % letters.size()];
        }
        if (seen.insert(piece).second) {
            vocab.push_back({piece, -5.0 - static_cast<double>(random() % 150000) / 10000.0});
        }
    }
    vocab.push_back(mask);
    return document.dump(2);
}

void BM_TokenizerLoad250kVocab(benchmark::State& state) {
    const std::string text = large_tokenizer_json();
    for (auto _ : state) {
        auto tokenizer = Tokenizer::from_json(text);
        if (!tokenizer) {
            state.SkipWithError(tokenizer.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(tokenizer.has_value());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["json_mb"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_TokenizerLoad250kVocab)->Unit(benchmark::kMillisecond)->Iterations(5);

// Creating the whole pipeline (the tiny test network) around the 250,000-piece
// tokenizer.json: with special tokens that name the pad token, and with none,
// so that the pad id comes from the file's "padding".
void BM_PipelineLoad250kVocab(benchmark::State& state, bool pad_token_named) {
    static const std::string tokenizer_json = [] {
        std::string text = large_tokenizer_json();
        const std::string null_padding = "\"padding\": null";
        text.replace(text.find(null_padding), null_padding.size(), "\"padding\": {\"pad_id\": 1}");
        return text;
    }();
    const std::string model = data_path("../model/");
    ModelFiles files;
    files.onnx = read_file(model + "model.onnx");
    files.tokenizer = tokenizer_json;
    files.config = read_file(model + "config.json");
    files.special_tokens_map =
        pad_token_named ? read_file(model + "special_tokens_map.json") : std::string("{}");
    files.tokenizer_config = read_file(model + "tokenizer_config.json");
    for (auto _ : state) {
        auto pipeline = EmbeddingPipeline::create(files);
        if (!pipeline) {
            state.SkipWithError(pipeline.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(pipeline->pad_id());
    }
}
BENCHMARK_CAPTURE(BM_PipelineLoad250kVocab, pad_token_named, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_PipelineLoad250kVocab, pad_id_from_padding, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
