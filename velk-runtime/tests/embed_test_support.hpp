/*
 * Reads the tiny model's files and the expected results from disk and compares computed vectors
 * with them. reference() parses reference.json on first use and hands out the same object
 * afterwards; reference_text searches its texts for an exact match. Tests feed the texts or ids to
 * the code under test and pass the outcome, with the entry's pooled vector, to expect_vector_near.
 * The build must define VELK_TEST_DATA_DIR.
 */
#pragma once

// Test data of the embedding tests: the tiny model in
// data/embedding/model (made by make_model.py there) and the vectors that
// its reference computation gives.

#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace velk::embed_test {

inline std::filesystem::path model_data_dir() {
    return std::filesystem::path(VELK_TEST_DATA_DIR) / "embedding" / "model";
}

// Binary mode keeps the bytes of the network file unchanged. A file that cannot be opened fails
// the test and gives an empty string.
inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string model_file(std::string_view name) {
    return read_bytes(model_data_dir() / std::string(name));
}

// The files of the tiny model as a model directory holds them.
inline constexpr std::string_view kModelFileNames[] = {"tokenizer.json", "config.json",
                                                       "special_tokens_map.json",
                                                       "tokenizer_config.json", "model.onnx"};

struct ReferenceVector {
    std::string text; // empty for the id sequences
    std::vector<std::int64_t> ids;
    std::vector<float> pooled;
};

struct Reference {
    std::int64_t pad_id = 0;
    std::vector<ReferenceVector> id_sequences;
    std::vector<ReferenceVector> texts;
};

inline std::vector<ReferenceVector> reference_list(const json::JsonValue& items) {
    std::vector<ReferenceVector> out;
    for (const json::JsonValue& item : *items.as_array()) {
        ReferenceVector entry;
        // Only "text" is optional; "ids" and "pooled" must be present in each entry.
        if (const json::JsonValue* text = item.find("text"))
            entry.text = *text->as_string();
        for (const json::JsonValue& id : *item.find("ids")->as_array())
            entry.ids.push_back(*id.as_i64());
        for (const json::JsonValue& value : *item.find("pooled")->as_array())
            entry.pooled.push_back(static_cast<float>(*value.as_f64()));
        out.push_back(std::move(entry));
    }
    return out;
}

// data/embedding/model/reference.json.
inline const Reference& reference() {
    // A static local is initialised once, even with several threads, and lives until the program
    // ends, so references into it stay valid.
    static const Reference ref = [] {
        const auto doc = json::parse_json(model_file("reference.json"));
        EXPECT_TRUE(doc.has_value());
        Reference r;
        r.pad_id = *doc->find("pad_id")->as_i64();
        r.id_sequences = reference_list(*doc->find("id_sequences"));
        r.texts = reference_list(*doc->find("texts"));
        return r;
    }();
    return ref;
}

// The reference entry of a whole model input text ("query: Hallo").
inline const ReferenceVector& reference_text(std::string_view text) {
    for (const ReferenceVector& entry : reference().texts) {
        if (entry.text == text)
            return entry;
    }
    ADD_FAILURE() << "no reference for " << text;
    // ADD_FAILURE does not leave the function, so something must be returned; it is static because
    // the caller gets a reference.
    static const ReferenceVector none;
    return none;
}

inline constexpr float kTolerance = 1e-5F;

inline void expect_vector_near(const std::vector<float>& actual, const std::vector<float>& expected,
                               std::string_view what) {
    // Guards the indexing below. A failed ASSERT leaves only this helper, and the calling test
    // goes on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], kTolerance) << what << ", component " << i;
}

} // namespace velk::embed_test
