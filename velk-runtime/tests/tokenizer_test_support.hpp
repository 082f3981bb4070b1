#pragma once

// Helpers of the tokenizer tests: the committed test model (a small
// sentencepiece Unigram model as tokenizer.json, see
// data/embedding/tokenizer/make_tokenizer.sh), its oracle, and small
// hand-made tokenizer.json documents whose vocabulary makes a component's
// output readable.

#include "embedding/tokenizer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace velk::embedding::test {

// A test name from a description: letters and digits kept, the rest "_".
inline std::string test_name(std::string_view what) {
    std::string name;
    for (const char c : what) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

inline std::string read_test_file(const std::string& name) {
    const std::filesystem::path path =
        std::filesystem::path(VELK_TEST_DATA_DIR) / "embedding" / "tokenizer" / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The text of the test model's tokenizer.json, read once.
inline const std::string& model_json_text() {
    static const std::string text = read_test_file("tokenizer.json");
    return text;
}

// The test model's tokenizer.json as a document to change.
inline nlohmann::json model_json() {
    return nlohmann::json::parse(model_json_text());
}

// The test model's tokenizer, read once.
inline const Tokenizer& model_tokenizer() {
    static const Tokenizer tokenizer = [] {
        auto read = Tokenizer::from_json(model_json_text());
        if (!read) {
            ADD_FAILURE() << read.error();
            std::abort();
        }
        return std::move(*read);
    }();
    return tokenizer;
}

inline Tokenizer tokenizer_from(const nlohmann::json& document) {
    auto read = Tokenizer::from_json(document.dump());
    if (!read) {
        ADD_FAILURE() << read.error();
        std::abort();
    }
    return std::move(*read);
}

// A tokenizer.json with the given components and a vocabulary of "<unk>"
// (id 0) followed by `pieces` (ids from 1, all scored -1, so that longer
// pieces win over their parts).
inline nlohmann::json probe_json(const std::vector<std::string>& pieces,
                                 const nlohmann::json& normalizer,
                                 const nlohmann::json& pre_tokenizer,
                                 const nlohmann::json& post_processor = nullptr) {
    // Each pair as an explicit array: {"text", number} alone would be read as
    // a JSON object.
    nlohmann::json vocab = nlohmann::json::array();
    vocab.push_back(nlohmann::json::array({"<unk>", 0.0}));
    for (const std::string& piece : pieces) {
        vocab.push_back(nlohmann::json::array({piece, -1.0}));
    }
    return {
        {"version", "1.0"},
        {"added_tokens", nlohmann::json::array()},
        {"normalizer", normalizer},
        {"pre_tokenizer", pre_tokenizer},
        {"post_processor", post_processor},
        {"model", {{"type", "Unigram"}, {"unk_id", 0}, {"vocab", vocab}}},
    };
}

// The pieces of `ids` joined by "|", "<unk>" for id 0, read against the
// vocabulary of probe_json.
inline std::string spell(const std::vector<std::int64_t>& ids,
                         const std::vector<std::string>& pieces) {
    std::string out;
    for (const std::int64_t id : ids) {
        if (!out.empty()) {
            out += '|';
        }
        if (id == 0) {
            out += "<unk>";
        } else if (id >= 1 && static_cast<std::size_t>(id) <= pieces.size()) {
            out += pieces[static_cast<std::size_t>(id - 1)];
        } else {
            out += "#" + std::to_string(id);
        }
    }
    return out;
}

} // namespace velk::embedding::test
