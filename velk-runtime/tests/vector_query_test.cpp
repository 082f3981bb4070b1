// vector_query through the runtime, on index files that USearch itself builds
// and saves inside a fresh flow root.

#include "../src/vector_index/vector_index.hpp"
#include "space_test_support.hpp"
#include "velk/runtime/connector_runtime.hpp"

#include <gtest/gtest.h>
#include <usearch/index_dense.hpp>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velk {
namespace {

namespace us = unum::usearch;

constexpr std::size_t kDims = 4;
constexpr std::uint64_t kHighKey = (std::uint64_t{1} << 63) + 7;

struct Entry {
    std::uint64_t key;
    std::array<float, kDims> vector;
};

// Cosine distances to (1, 0, 0, 0) grow in this order.
const std::vector<Entry> kEntries = {
    {10, {1, 0, 0, 0}},       // 0
    {20, {1, 1, 0, 0}},       // 1 - 1/sqrt(2)
    {30, {1, 2, 0, 0}},       // 1 - 1/sqrt(5)
    {40, {0, 1, 0, 0}},       // 1
    {kHighKey, {-1, 0, 0, 0.1F}}, // nearly 2
};

// Builds an index of dimension 4 with the cosine metric and saves it.
void save_index(const std::filesystem::path& path, const std::vector<Entry>& entries) {
    auto made = us::index_dense_t::make(
        us::metric_punned_t(kDims, us::metric_kind_t::cos_k, us::scalar_kind_t::f32_k));
    ASSERT_FALSE(made.error) << made.error.release();
    us::index_dense_t index = std::move(made.index);
    ASSERT_TRUE(index.try_reserve(us::index_limits_t(entries.size() + 1, 1)));
    for (const Entry& entry : entries) {
        auto added = index.add(entry.key, entry.vector.data());
        ASSERT_FALSE(added.error) << added.error.release();
    }
    auto saved = index.save(path.c_str());
    ASSERT_FALSE(saved.error) << saved.error.release();
}

VelkValue numbers(std::initializer_list<double> items) {
    std::vector<VelkValue> values;
    for (double item : items)
        values.push_back(VelkValue::number(item));
    return VelkValue::array(Array(std::move(values)));
}

VelkValue ints(std::initializer_list<std::int64_t> items) {
    std::vector<VelkValue> values;
    for (std::int64_t item : items)
        values.push_back(VelkValue::integer(item));
    return VelkValue::array(Array(std::move(values)));
}

VelkValue keys(std::initializer_list<std::uint64_t> items) {
    std::vector<VelkValue> values;
    for (std::uint64_t item : items)
        values.push_back(VelkValue::integer(std::bit_cast<std::int64_t>(item)));
    return VelkValue::array(Array(std::move(values)));
}

ConnectorError config(std::string message) {
    return {ConnectorErrorKind::Config, std::move(message)};
}

class VectorQueryTest : public test::TempTreeTest {
protected:
    void SetUp() override {
        TempTreeTest::SetUp();
        make_dir("flow");
        save_index(at("flow/vectors.usearch"), kEntries);
        FlowSpace space;
        space.root = at("flow");
        runtime_.emplace(space);
    }

    std::expected<ConnectorResult, ConnectorError>
    query(VelkValue vector, std::uint64_t k, std::string index = "vectors.usearch") {
        return query_with({{"q", std::move(vector)}}, k, std::move(index));
    }

    std::expected<ConnectorResult, ConnectorError> query_with(Dict context, std::uint64_t k,
                                                              std::string index) {
        return runtime_->execute(effect::VectorQuery{std::move(index), "q", "hits", k},
                                 VelkValue::dict(std::move(context)));
    }

    std::optional<FsConnectorRuntime> runtime_;
};

TEST_F(VectorQueryTest, NearestKeysFirstWithTheirDistances) {
    const auto result = query(numbers({1, 0, 0, 0}), 3);
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());

    EXPECT_EQ(result->value, keys({10, 20, 30}));
    EXPECT_EQ(result->record.effect, "vector_query");
    EXPECT_FALSE(result->record.error.has_value());
    EXPECT_EQ(result->record.input,
              VelkValue::dict({{"dim", VelkValue::integer(4)},
                               {"index", VelkValue::string("vectors.usearch")},
                               {"k", VelkValue::integer(3)},
                               {"vector_ref", VelkValue::string("q")}}));

    const Dict* output = result->record.output.as_dict();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->size(), 2U);
    ASSERT_NE(output->find("keys"), nullptr);
    EXPECT_EQ(*output->find("keys"), result->value);
    const VelkValue* distances = output->find("distances");
    ASSERT_NE(distances, nullptr);
    ASSERT_NE(distances->as_array(), nullptr);
    const Array& found = *distances->as_array();
    ASSERT_EQ(found.size(), 3U);
    const std::array<double, 3> expected = {0.0, 1 - 1 / std::sqrt(2.0), 1 - 1 / std::sqrt(5.0)};
    for (std::size_t i = 0; i < found.size(); ++i) {
        const double* distance = found[i].as_double();
        ASSERT_NE(distance, nullptr) << i;
        EXPECT_NEAR(*distance, expected[i], 1e-5) << i;
        // Widened from the library's 32-bit float, not computed anew.
        EXPECT_EQ(static_cast<double>(static_cast<float>(*distance)), *distance) << i;
    }
}

TEST_F(VectorQueryTest, CountOfNeighboursBoundsTheAnswer) {
    const VelkValue everything = keys({10, 20, 30, 40, kHighKey});
    struct Case {
        std::uint64_t k;
        VelkValue value;
    };
    const std::vector<Case> cases = {
        {0, keys({})},
        {1, keys({10})},
        {5, everything},
        {6, everything},
        {1000, everything},
        // Never sized by k itself: no huge buffer, no failure.
        {std::numeric_limits<std::uint64_t>::max(), everything},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        const auto result = query(numbers({1, 0, 0, 0}), c.k);
        ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
        EXPECT_EQ(result->value, c.value);
        const Dict* output = result->record.output.as_dict();
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(*output->find("keys"), c.value);
        EXPECT_EQ(output->find("distances")->as_array()->size(), c.value.as_array()->size());
        EXPECT_EQ(*result->record.input.as_dict()->find("k"),
                  VelkValue::integer(std::bit_cast<std::int64_t>(c.k)));
    }
}

TEST_F(VectorQueryTest, KeyFromTheUpperHalfReadsAsNegativeInt) {
    const auto result = query(numbers({-1, 0, 0, 0}), 1);
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    EXPECT_EQ(result->value, VelkValue::array({VelkValue::integer(-9223372036854775801)}));
}

TEST_F(VectorQueryTest, IntAndDoubleElementsGiveTheSameQuery) {
    const auto from_ints = query(ints({2, 1, 0, 0}), 5);
    const auto from_doubles = query(numbers({2.0, 1.0, 0.0, 0.0}), 5);
    ASSERT_TRUE(from_ints.has_value()) << connector_error_text(from_ints.error());
    ASSERT_TRUE(from_doubles.has_value()) << connector_error_text(from_doubles.error());
    EXPECT_EQ(from_ints->value, from_doubles->value);
    EXPECT_EQ(from_ints->record.output, from_doubles->record.output);
}

TEST_F(VectorQueryTest, EmptyIndexFindsNothing) {
    save_index(at("flow/empty.usearch"), {});
    const auto result = query(numbers({1, 0, 0, 0}), 3, "empty.usearch");
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    EXPECT_EQ(result->value, keys({}));
}

TEST_F(VectorQueryTest, Refusals) {
    write("outside.usearch", read("flow/vectors.usearch"));
    const std::string index_path = expand("{tmp}/flow/vectors.usearch");
    struct Case {
        std::string name;
        Dict context;
        std::string index;
        ConnectorError error;
    };
    const std::vector<Case> cases = {
        {"missing vector", {}, "vectors.usearch", config("vector-Key 'q' fehlt")},
        {"vector not an array",
         {{"q", VelkValue::string("1,0,0,0")}},
         "vectors.usearch",
         config("vector-Key 'q' ist kein Array (got String(\"1,0,0,0\"))")},
        // Checked before the index path is looked at.
        {"element not numeric",
         {{"q", VelkValue::array({VelkValue::integer(1), VelkValue::number(0.5),
                                  VelkValue::string("x"), VelkValue::integer(0)})}},
         "missing.usearch",
         config("Query-Vektor-Element nicht numerisch: String(\"x\")")},
        {"Bool element",
         {{"q", VelkValue::array({VelkValue::boolean(true)})}},
         "vectors.usearch",
         config("Query-Vektor-Element nicht numerisch: Bool(true)")},
        {"one element short",
         {{"q", numbers({1, 0, 0})}},
         "vectors.usearch",
         config("Query-Vektor-Dim 3 != Index-Dim 4 (" + index_path + ")")},
        {"empty query",
         {{"q", numbers({})}},
         "vectors.usearch",
         config("Query-Vektor-Dim 0 != Index-Dim 4 (" + index_path + ")")},
        {"index outside the flow root",
         {{"q", numbers({1, 0, 0, 0})}},
         "../outside.usearch",
         config(expand("Pfad liegt außerhalb des Flow-Verzeichnisses: {tmp}/outside.usearch "
                       "(erlaubt: {tmp}/flow)"))},
        {"index missing",
         {{"q", numbers({1, 0, 0, 0})}},
         "missing.usearch",
         config(expand("Pfad nicht auflösbar: {tmp}/flow/missing.usearch "
                       "(No such file or directory (os error 2))"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = query_with(c.context, 3, c.index);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
    }
}

// Offsets inside a saved index: the vector matrix, the 64-byte index
// header, the 40-byte graph header (node count, connectivity, base
// connectivity, top level, entry slot), the level table, the nodes.
struct Layout {
    explicit Layout(const std::string& file) {
        std::uint32_t rows = 0;
        std::uint32_t row_bytes = 0;
        std::memcpy(&rows, file.data(), 4);
        std::memcpy(&row_bytes, file.data() + 4, 4);
        head = 8 + std::size_t{rows} * row_bytes;
        graph = head + 64;
        levels = graph + 40;
        first_node = levels + 2 * std::size_t{rows};
    }
    std::size_t head;
    std::size_t graph;
    std::size_t levels;
    std::size_t first_node;
};

template <typename T>
void put(std::string& file, std::size_t offset, T value) {
    std::memcpy(file.data() + offset, &value, sizeof value);
}

// Every damaged or foreign file is an Io error naming the file; none of them
// may crash the process or make it read outside the file.
TEST_F(VectorQueryTest, DamagedIndexFiles) {
    const std::string good = read("flow/vectors.usearch");
    const Layout layout(good);
    const std::size_t dims_at = layout.head + 7 + 6 + 4 + 16; // the dimensions in the index header
    const std::size_t first_neighbor = layout.first_node + 8 + 2 + 4;
    std::uint64_t entry = 0;
    std::memcpy(&entry, good.data() + layout.graph + 32, sizeof entry);
    const std::size_t not_entry = entry == 0 ? 1 : 0;
    std::uint64_t top_level = 0;
    std::memcpy(&top_level, good.data() + layout.graph + 24, sizeof top_level);

    struct Case {
        std::string name;
        std::function<void(std::string&)> damage;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"text", [](std::string& f) { f = "this is no vector index at all"; },
         "File is corrupted: vectors matrix exceeds file size"},
        {"empty", [](std::string& f) { f.clear(); },
         "File is corrupted and lacks matrix dimensions"},
        {"cut in half", [](std::string& f) { f.resize(f.size() / 2); }, ""},
        {"last byte missing", [](std::string& f) { f.pop_back(); },
         "File is corrupted and can't fit all the nodes"},
        {"cut after the index header",
         [&](std::string& f) { f.resize(layout.graph); },
         "File is corrupted and lacks a header"},
        {"foreign magic", [&](std::string& f) { f[layout.head] = 'X'; },
         "Magic header mismatch - the file isn't an index"},
        {"huge row count", [](std::string& f) { put<std::uint32_t>(f, 0, 0xFFFFFFFFU); },
         "File is corrupted: vectors matrix exceeds file size"},
        {"huge dimensions", [&](std::string& f) { put<std::uint64_t>(f, dims_at, 1ULL << 40); },
         "Vector size doesn't match the index dimensions"},
        {"dimensions wider than a row",
         [&](std::string& f) { put<std::uint64_t>(f, dims_at, 8); },
         "Vector size doesn't match the index dimensions"},
        {"huge node count",
         [&](std::string& f) { put<std::uint64_t>(f, layout.graph, 1ULL << 40); },
         "Index size and the number of vectors doesn't match"},
        {"huge connectivity",
         [&](std::string& f) { put<std::uint64_t>(f, layout.graph + 8, 1ULL << 40); },
         "Base layer should be at least as connected as the rest of the graph"},
        {"huge base connectivity",
         [&](std::string& f) { put<std::uint64_t>(f, layout.graph + 16, 1ULL << 40); },
         "File is corrupted and can't fit all the nodes"},
        {"huge top level",
         [&](std::string& f) { put<std::uint64_t>(f, layout.graph + 24, 40000); },
         "Graph is corrupted: top level out of range"},
        {"entry slot past the nodes",
         [&](std::string& f) { put<std::uint64_t>(f, layout.graph + 32, 5); },
         "Graph is corrupted: entry point out of range"},
        // Caught on the node itself or on the first link to it.
        {"negative node level",
         [&](std::string& f) { put<std::int16_t>(f, layout.levels + 2 * not_entry, -1); }, ""},
        {"node level above the top",
         [&](std::string& f) {
             put<std::int16_t>(f, layout.levels + 2 * not_entry,
                               static_cast<std::int16_t>(top_level + 1));
         },
         "Graph is corrupted: node level out of range"},
        {"neighbour past the nodes",
         [&](std::string& f) { put<std::uint32_t>(f, first_neighbor, 99); },
         "Graph is corrupted: neighbor out of range"},
        {"neighbour list overfull",
         [&](std::string& f) { put<std::uint32_t>(f, layout.first_node + 10, 1000); },
         "Graph is corrupted: neighbor list exceeds its capacity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = good;
        c.damage(damaged);
        write("flow/damaged.usearch", damaged);
        const auto result = query(numbers({1, 0, 0, 0}), 3, "damaged.usearch");
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, ConnectorErrorKind::Io);
        const std::string prefix = expand("{tmp}/flow/damaged.usearch: ");
        EXPECT_EQ(result.error().detail.substr(0, prefix.size()), prefix);
        EXPECT_GT(result.error().detail.size(), prefix.size());
        if (!c.detail.empty()) {
            EXPECT_EQ(result.error().detail, prefix + c.detail);
        }
    }
}

TEST_F(VectorQueryTest, DirectoryIsNoIndex) {
    make_dir("flow/dir.usearch");
    const auto result = query(numbers({1, 0, 0, 0}), 3, "dir.usearch");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (ConnectorError{ConnectorErrorKind::Io,
                                              expand("{tmp}/flow/dir.usearch: Is a directory "
                                                     "(os error 21)")}));
}

TEST_F(VectorQueryTest, IndexFileIsOnlyRead) {
    const std::string before = read("flow/vectors.usearch");
    ASSERT_TRUE(query(numbers({1, 0, 0, 0}), 3).has_value());
    ASSERT_FALSE(query(numbers({1, 0, 0}), 3).has_value());
    EXPECT_EQ(read("flow/vectors.usearch"), before);
}

// Where a file cannot be mapped, a copy of its bytes is checked the same way
// and loaded into memory; the answers are the same.
TEST_F(VectorQueryTest, LoadedCopyAnswersLikeTheMappedFile) {
    using detail::IndexBytesSource;
    using detail::VectorIndex;
    const auto mapped = VectorIndex::open(at("flow/vectors.usearch"), IndexBytesSource::Mapped);
    const auto copied = VectorIndex::open(at("flow/vectors.usearch"), IndexBytesSource::Copied);
    ASSERT_TRUE(mapped.has_value()) << mapped.error().text;
    ASSERT_TRUE(copied.has_value()) << copied.error().text;
    EXPECT_TRUE(mapped->viewed());
    EXPECT_FALSE(copied->viewed());
    EXPECT_EQ(copied->dimensions(), kDims);
    EXPECT_EQ(copied->size(), kEntries.size());

    const std::array<float, kDims> probe = {0.5F, 1, 0, 0};
    const auto from_mapped = mapped->search(probe, 4);
    const auto from_copied = copied->search(probe, 4);
    ASSERT_TRUE(from_mapped.has_value()) << from_mapped.error();
    ASSERT_TRUE(from_copied.has_value()) << from_copied.error();
    EXPECT_EQ(from_copied->keys, (std::vector<std::uint64_t>{30, 20, 40, 10}));
    EXPECT_EQ(from_copied->keys, from_mapped->keys);
    EXPECT_EQ(from_copied->distances, from_mapped->distances);

    std::string damaged = read("flow/vectors.usearch");
    damaged.pop_back();
    write("flow/damaged.usearch", damaged);
    const auto refused = VectorIndex::open(at("flow/damaged.usearch"), IndexBytesSource::Copied);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "File is corrupted and can't fit all the nodes");
}

} // namespace
} // namespace velk
