// vector_query through the runtime, on index files that USearch itself builds
// and saves inside a fresh flow root.

#include "space_test_support.hpp"
#include "vector_index/vector_index.hpp"
#include "velk/base/os/unique_fd.hpp"
#include "velk/runtime/connector_runtime.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <usearch/index_dense.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velk {
namespace {

namespace us = unum::usearch;

// Sets the length of the vectors in Entry as well as the index dimension, so the two cannot drift
// apart. The queries and expected messages below spell out 4 by hand and must follow a change.
constexpr std::size_t kDims = 4;
// Above the largest signed 64-bit value, to show how such a key comes back from the runtime, whose
// integers are signed.
constexpr std::uint64_t kHighKey = (std::uint64_t{1} << 63) + 7;

// One vector with its key. add() receives a bare pointer to the floats, so the array length has to
// equal the dimension the index was made with.
struct Entry {
    std::uint64_t key;
    std::array<float, kDims> vector;
};

// Cosine distances to (1, 0, 0, 0) grow in this order.
const std::vector<Entry> kEntries = {
    {10, {1, 0, 0, 0}},           // 0
    {20, {1, 1, 0, 0}},           // 1 - 1/sqrt(2)
    {30, {1, 2, 0, 0}},           // 1 - 1/sqrt(5)
    {40, {0, 1, 0, 0}},           // 1
    {kHighKey, {-1, 0, 0, 0.1F}}, // nearly 2
};

// Builds an index of dimension 4 with the cosine metric and saves it.
void save_index(const std::filesystem::path& path, const std::vector<Entry>& entries) {
    // Returns void because the ASSERT macros need that. A fatal failure ends just this function,
    // and the caller carries on unless it checks for it.
    auto made = us::index_dense_t::make(
        us::metric_punned_t(kDims, us::metric_kind_t::cos_k, us::scalar_kind_t::f32_k));
    ASSERT_FALSE(made.error) << made.error.release();
    us::index_dense_t index = std::move(made.index);
    // Room must be reserved before add(). The extra one keeps the capacity above zero when entries
    // is empty, as EmptyIndexFindsNothing needs; the second argument is the number of threads.
    ASSERT_TRUE(index.try_reserve(us::index_limits_t(entries.size() + 1, 1)));
    for (const Entry& entry : entries) {
        // Added one at a time in the order of the list, on a single thread.
        auto added = index.add(entry.key, entry.vector.data());
        ASSERT_FALSE(added.error) << added.error.release();
    }
    auto saved = index.save(path.c_str());
    ASSERT_FALSE(saved.error) << saved.error.release();
}

// Elements are stored as doubles, even whole ones such as 1; ints() builds the same shape from
// integers, so a test can compare the two.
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

// Expected keys in the form the runtime returns them: the 64 bits are kept and read as signed.
// Keys up to 2^63 - 1 look unchanged, larger ones turn negative.
VelkValue keys(std::initializer_list<std::uint64_t> items) {
    std::vector<VelkValue> values;
    for (std::uint64_t item : items)
        values.push_back(VelkValue::integer(std::bit_cast<std::int64_t>(item)));
    return VelkValue::array(Array(std::move(values)));
}

// Expected error of kind Config, for comparing kind and message in one step.
ConnectorError config(std::string message) {
    return {ConnectorErrorKind::Config, std::move(message)};
}

// Gives each test its own flow directory with a saved index of kEntries and a runtime rooted
// there. Tests may add or overwrite files without affecting one another.
class VectorQueryTest : public test::TempTreeTest {
protected:
    // The order matters: the base prepares the tree, the flow directory has to exist before the
    // index is saved in it, and the runtime is built last with that directory as its root.
    void SetUp() override {
        TempTreeTest::SetUp();
        make_dir("flow");
        save_index(at("flow/vectors.usearch"), kEntries);
        FlowSpace space;
        space.root = at("flow");
        runtime_.emplace(space);
    }

    // The usual way in: puts the vector into the context under q, the name that query_with tells
    // the effect to look up. The index path is relative to the flow root.
    std::expected<ConnectorResult, ConnectorError> query(VelkValue vector, std::uint64_t k,
                                                         std::string index = "vectors.usearch") {
        return query_with({{"q", std::move(vector)}}, k, std::move(index));
    }

    // Takes the whole context, so a test can leave out q or give it a value of the wrong kind.
    std::expected<ConnectorResult, ConnectorError> query_with(Dict context, std::uint64_t k,
                                                              std::string index) {
        return runtime_->execute(effect::VectorQuery{std::move(index), "q", "hits", k},
                                 VelkValue::dict(std::move(context)));
    }

    // Optional because the root path is known only in SetUp, after the fixture object has been
    // constructed.
    std::optional<FsConnectorRuntime> runtime_;
};

TEST_F(VectorQueryTest, NearestKeysFirstWithTheirDistances) {
    const auto result = query(numbers({1, 0, 0, 0}), 3);
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());

    // The value holds just the keys, nearest first; the distances appear in the record's output
    // alone.
    EXPECT_EQ(result->value, keys({10, 20, 30}));
    EXPECT_EQ(result->record.effect, "vector_query");
    EXPECT_FALSE(result->record.error.has_value());
    // The whole input record is compared, so an added or renamed entry shows. The index is
    // recorded as the caller wrote it, not as a resolved path, and the vector by its name, with
    // only its dimension.
    EXPECT_EQ(result->record.input,
              VelkValue::dict({{"dim", VelkValue::integer(4)},
                               {"index", VelkValue::string("vectors.usearch")},
                               {"k", VelkValue::integer(3)},
                               {"vector_ref", VelkValue::string("q")}}));

    // as_dict gives a pointer, checked before use. The size check of 2 makes sure that nothing
    // besides keys and distances is recorded.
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
    // Cosine distance is 1 minus the cosine of the angle. For (1, 1, 0, 0) against (1, 0, 0, 0)
    // that is 1 - 1/1.4142, about 0.2929; for (1, 2, 0, 0) it is 1 - 1/2.2361, about 0.5528.
    const std::array<double, 3> expected = {0.0, 1 - 1 / std::sqrt(2.0), 1 - 1 / std::sqrt(5.0)};
    for (std::size_t i = 0; i < found.size(); ++i) {
        const double* distance = found[i].as_double();
        ASSERT_NE(distance, nullptr) << i;
        // The tolerance allows for 32-bit arithmetic in the index, while the expected values are
        // computed in double.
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
    // The index holds five entries, so 5 is the exact fit and 6 the first count that asks for more
    // than there is. Asking for 0 is a valid query with an empty answer, not an error.
    const std::vector<Case> cases = {
        {0, keys({})},
        {1, keys({10})},
        {5, everything},
        {6, everything},
        {1000, everything},
        // Never sized by k itself: no huge buffer, no failure.
        {std::numeric_limits<std::uint64_t>::max(), everything},
    };
    // Checks value, recorded keys and number of distances together, so that the two recorded
    // arrays stay of equal length for each k.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        const auto result = query(numbers({1, 0, 0, 0}), c.k);
        ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
        EXPECT_EQ(result->value, c.value);
        const Dict* output = result->record.output.as_dict();
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(*output->find("keys"), c.value);
        EXPECT_EQ(output->find("distances")->as_array()->size(), c.value.as_array()->size());
        // The recorded k also keeps its bits when it becomes signed: the largest 64-bit count,
        // 2^64 - 1, is recorded as -1.
        EXPECT_EQ(*result->record.input.as_dict()->find("k"),
                  VelkValue::integer(std::bit_cast<std::int64_t>(c.k)));
    }
}

TEST_F(VectorQueryTest, KeyFromTheUpperHalfReadsAsNegativeInt) {
    // The stored vector (-1, 0, 0, 0.1) lies closest to this query, at a distance of about 0.005,
    // so k = 1 returns kHighKey alone.
    const auto result = query(numbers({-1, 0, 0, 0}), 1);
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    // 2^63 + 7 read as a signed number is 2^63 + 7 - 2^64, which gives -9223372036854775801.
    EXPECT_EQ(result->value, VelkValue::array({VelkValue::integer(-9223372036854775801)}));
}

TEST_F(VectorQueryTest, IntAndDoubleElementsGiveTheSameQuery) {
    // The direction (2, 1, 0, 0) lies at a different distance from each of the five entries, so no
    // tie can change the order: 20, 10, 30, 40 and then the high key. The outputs are compared
    // exactly, distances included.
    const auto from_ints = query(ints({2, 1, 0, 0}), 5);
    const auto from_doubles = query(numbers({2.0, 1.0, 0.0, 0.0}), 5);
    ASSERT_TRUE(from_ints.has_value()) << connector_error_text(from_ints.error());
    ASSERT_TRUE(from_doubles.has_value()) << connector_error_text(from_doubles.error());
    EXPECT_EQ(from_ints->value, from_doubles->value);
    EXPECT_EQ(from_ints->record.output, from_doubles->record.output);
}

// A valid file without vectors gives an empty answer, even though three neighbours are asked for.
TEST_F(VectorQueryTest, EmptyIndexFindsNothing) {
    save_index(at("flow/empty.usearch"), {});
    const auto result = query(numbers({1, 0, 0, 0}), 3, "empty.usearch");
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    EXPECT_EQ(result->value, keys({}));
}

TEST_F(VectorQueryTest, Refusals) {
    // A good index outside the root. The file exists and would load, so the refusal of
    // ../outside.usearch has to come from the path rule.
    write("outside.usearch", read("flow/vectors.usearch"));
    // The dimension messages name the resolved file rather than the relative name that was passed
    // in.
    const std::string index_path = expand("{tmp}/flow/vectors.usearch");
    struct Case {
        std::string name;
        Dict context;
        std::string index;
        ConnectorError error;
    };
    // Apart from the one marked as checked before the path, each row has a single thing wrong, so
    // the message tells which check refused it. The empty array gets as far as the dimension
    // comparison and is reported as dimension 0, unlike the missing vector.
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
        // Compares kind and text together; the wording is part of what is tested.
        EXPECT_EQ(result.error(), c.error);
    }
}

// Offsets inside a saved index: the vector matrix, the 64-byte index
// header, the 40-byte graph header (node count, connectivity, base
// connectivity, top level, entry slot), the level table, the nodes.
struct Layout {
    // Needs a file of at least 8 bytes, since rows and row size are read from its start. For the
    // five-entry index with 16-byte rows, head is 8 + 80 = 88, graph 152, levels 192 and
    // first_node 202.
    explicit Layout(const std::string& file) {
        std::uint32_t rows = 0;
        std::uint32_t row_bytes = 0;
        std::memcpy(&rows, file.data(), 4);
        std::memcpy(&row_bytes, file.data() + 4, 4);
        // Widened before multiplying, so the product is not cut to 32 bits.
        head = 8 + std::size_t{rows} * row_bytes;
        graph = head + 64;
        levels = graph + 40;
        // The level table has two bytes per node. Only the first node has a fixed place; later
        // ones are found by walking, because a node's size depends on its level.
        first_node = levels + 2 * std::size_t{rows};
    }
    std::size_t head;
    std::size_t graph;
    std::size_t levels;
    std::size_t first_node;
};

// Callers name T to choose how many bytes are overwritten. The file keeps its length, so offset
// plus that width must lie within it.
template <typename T>
void put(std::string& file, std::size_t offset, T value) {
    // Copied bytewise because fields need not be aligned: with the five-entry index the dimensions
    // stand at offset 121.
    std::memcpy(file.data() + offset, &value, sizeof value);
}

// Every damaged or foreign file is an Io error naming the file; none of them
// may crash the process or make it read outside the file.
TEST_F(VectorQueryTest, DamagedIndexFiles) {
    const std::string good = read("flow/vectors.usearch");
    const Layout layout(good);
    const std::size_t dims_at = layout.head + 7 + 6 + 4 + 16; // the dimensions in the index header
    // A node starts with an 8-byte key and a 2-byte level, followed by the 4-byte neighbour count
    // of its lowest layer; the first neighbour slot comes after these 14 bytes.
    const std::size_t first_neighbor = layout.first_node + 8 + 2 + 4;
    std::uint64_t entry = 0;
    // The graph header is five 8-byte fields, so the entry slot is at 32 and the top level at 24.
    std::memcpy(&entry, good.data() + layout.graph + 32, sizeof entry);
    // The level cases damage a node other than the entry, so that the check on nodes and links is
    // reached rather than one on the entry point.
    const std::size_t not_entry = entry == 0 ? 1 : 0;
    std::uint64_t top_level = 0;
    std::memcpy(&top_level, good.data() + layout.graph + 24, sizeof top_level);

    struct Case {
        std::string name;
        std::function<void(std::string&)> damage;
        // Empty where the exact wording is left open; the file name and some further text are
        // still required.
        std::string detail;
    };
    // Most rows change one field and leave the rest of the good file intact. The entry slot 5 is
    // the first one past nodes 0 to 4, and 8 dimensions need 32 bytes where a row has 16. In the
    // text row the first eight letters are taken as row count and row size, far more than its 30
    // bytes can hold.
    const std::vector<Case> cases = {
        {"text", [](std::string& f) { f = "this is no vector index at all"; },
         "File is corrupted: vectors matrix exceeds file size"},
        {"empty", [](std::string& f) { f.clear(); },
         "File is corrupted and lacks matrix dimensions"},
        {"cut in half", [](std::string& f) { f.resize(f.size() / 2); }, ""},
        {"last byte missing", [](std::string& f) { f.pop_back(); },
         "File is corrupted and can't fit all the nodes"},
        {"cut after the index header", [&](std::string& f) { f.resize(layout.graph); },
         "File is corrupted and lacks a header"},
        {"foreign magic", [&](std::string& f) { f[layout.head] = 'X'; },
         "Magic header mismatch - the file isn't an index"},
        {"huge row count", [](std::string& f) { put<std::uint32_t>(f, 0, 0xFFFFFFFFU); },
         "File is corrupted: vectors matrix exceeds file size"},
        {"huge dimensions", [&](std::string& f) { put<std::uint64_t>(f, dims_at, 1ULL << 40); },
         "Vector size doesn't match the index dimensions"},
        {"dimensions wider than a row", [&](std::string& f) { put<std::uint64_t>(f, dims_at, 8); },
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
        {"huge top level", [&](std::string& f) { put<std::uint64_t>(f, layout.graph + 24, 40000); },
         "Graph is corrupted: top level out of range"},
        {"entry slot past the nodes",
         [&](std::string& f) { put<std::uint64_t>(f, layout.graph + 32, 5); },
         "Graph is corrupted: entry point out of range"},
        // Caught on the node itself or on the first link to it.
        {"negative node level",
         [&](std::string& f) { put<std::int16_t>(f, layout.levels + 2 * not_entry, -1); }, ""},
        {"node level above the top",
         [&](std::string& f) {
             // One above the stored top level is the smallest level that is out of range.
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
        // Starts afresh from the good bytes, so damage does not add up over the cases; the file on
        // disk is replaced each time.
        std::string damaged = good;
        c.damage(damaged);
        write("flow/damaged.usearch", damaged);
        const auto result = query(numbers({1, 0, 0, 0}), 3, "damaged.usearch");
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, ConnectorErrorKind::Io);
        const std::string prefix = expand("{tmp}/flow/damaged.usearch: ");
        EXPECT_EQ(result.error().detail.substr(0, prefix.size()), prefix);
        // Holds for the open-worded cases too: the path alone is not enough of a message.
        EXPECT_GT(result.error().detail.size(), prefix.size());
        if (!c.detail.empty()) {
            EXPECT_EQ(result.error().detail, prefix + c.detail);
        }
    }
}

// Writes all of `bytes` at `offset`; false when the file refuses.
bool write_at(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        // pwrite may write fewer bytes than asked, so the rest goes out in further turns from the
        // advanced offset. It takes the offset as an argument, leaving the descriptor's own
        // position out of play.
        const ssize_t done = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (done <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(done));
        offset += done;
    }
    return true;
}

// The saved index with every used neighbour slot set to all ones. With fewer
// than 255 nodes, any mixture of its bytes with the good file's is either
// the good file or out of range.
std::string every_neighbour_out_of_range(const std::string& good) {
    std::string file = good;
    const Layout layout(file);
    std::uint64_t nodes = 0;
    std::uint64_t connectivity = 0;
    std::uint64_t base_connectivity = 0;
    std::memcpy(&nodes, file.data() + layout.graph, 8);
    std::memcpy(&connectivity, file.data() + layout.graph + 8, 8);
    std::memcpy(&base_connectivity, file.data() + layout.graph + 16, 8);
    std::size_t offset = layout.first_node;
    // Walks the nodes one after another, since the start of the next is known only once the level
    // of this one has been read.
    for (std::uint64_t node = 0; node < nodes; ++node) {
        std::int16_t level = 0;
        std::memcpy(&level, file.data() + offset + 8, sizeof level);
        offset += 8 + 2;
        // A node of level n has n + 1 neighbour lists, one for each layer from 0 up.
        for (std::int16_t on = 0; on <= level; ++on) {
            std::uint32_t count = 0;
            // Slots past the count are left alone. A good slot for node 7 has the bytes 7, 0, 0,
            // 0; if a torn read takes just the low byte from this version, it becomes 255, beyond
            // any node of a 200-node index.
            std::memcpy(&count, file.data() + offset, sizeof count);
            for (std::uint32_t i = 0; i < count; ++i)
                put<std::uint32_t>(file, offset + 4 + 4 * std::size_t{i}, 0xFFFFFFFFU);
            // Steps over the list's full capacity, not the used part, and layer 0 has a capacity
            // of its own. With a base connectivity of 32 its list takes 4 + 128 bytes however few
            // slots are in use.
            offset += 4 + 4 * (on == 0 ? base_connectivity : connectivity);
        }
    }
    return file;
}

// What the parent and a forked writer share: the parent's word to stop and
// the number of rewrites the writer has done. Lock-free atomics in shared
// memory, safe to use in a child forked from a threaded process.
class SharedRace {
public:
    SharedRace() {
        // An anonymous shared mapping is inherited through fork and stays common to both
        // processes, where ordinary memory would be copied. The object therefore has to exist
        // before the fork.
        void* memory = ::mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        // Null when the mapping fails. The methods below use the pointer unchecked, so valid() has
        // to be asked first.
        state_ = memory != MAP_FAILED ? new (memory) State{} : nullptr;
    }
    SharedRace(const SharedRace&) = delete;
    SharedRace& operator=(const SharedRace&) = delete;
    ~SharedRace() {
        if (state_ != nullptr)
            ::munmap(state_, sizeof(State));
    }

    [[nodiscard]] bool valid() const noexcept { return state_ != nullptr; }
    void stop() noexcept { state_->stop.store(true); }
    [[nodiscard]] bool stopped() const noexcept { return state_->stop.load(); }
    void count_rewrite() noexcept { state_->rewrites.fetch_add(1); }
    [[nodiscard]] long rewrites() const noexcept { return state_->rewrites.load(); }

private:
    struct State {
        std::atomic<bool> stop{false};
        std::atomic<long> rewrites{0};
    };
    // An atomic that needs a lock may keep it outside the mapping, where each process would have
    // its own copy and the two would not exclude each other.
    static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<long>::is_always_lock_free);

    State* state_ = nullptr;
};

// Kills and reaps the child process if the test leaves early.
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid) : pid_(pid) {}
    // A copy would kill and reap the same process a second time.
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
    ~ChildGuard() {
        // Zero and negative numbers must not reach kill: 0 addresses the whole process group, and
        // -1 every process that may be signalled.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            (void)::waitpid(pid_, nullptr, 0);
        }
    }
    // The child's wait status once it has ended, else nothing (non-blocking).
    std::optional<int> ended() {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs. An error also counts as not
        // ended, so callers need a time limit of their own.
        if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_)
            return std::nullopt;
        // Once reaped, the number may be given to another process, so it is forgotten here and the
        // destructor has nothing left to kill.
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_;
};

// Another process empties, rewrites and damages the index file in place
// while queries run. A query works on a copy of its own: it answers from the
// whole good file or fails with a message; the process never goes down.
TEST_F(VectorQueryTest, IndexRewrittenDuringQueries) {
    // Rows of 256 bytes: the file spans many pages, so that emptying it
    // takes pages away from under a reader.
    constexpr std::size_t dims = 64;
    // Must stay below 255 for every_neighbour_out_of_range to keep its promise about mixed bytes.
    constexpr std::uint64_t count = 200;
    {
        auto made = us::index_dense_t::make(
            us::metric_punned_t(dims, us::metric_kind_t::cos_k, us::scalar_kind_t::f32_k));
        ASSERT_FALSE(made.error) << made.error.release();
        ASSERT_TRUE(made.index.try_reserve(us::index_limits_t(count, 1)));
        std::vector<float> row(dims);
        for (std::uint64_t key = 1; key <= count; ++key) {
            // Values run from 1 to 23, so no row is all zeros, for which a cosine is undefined.
            // Key 1 starts with 31 % 23 + 1 = 9. The pattern repeats after 23 keys, so keys 1 and
            // 24 have equal rows and tie in a search.
            for (std::size_t d = 0; d < dims; ++d)
                row[d] = static_cast<float>((key * 31 + d * 17) % 23) + 1;
            auto added = made.index.add(key, row.data());
            ASSERT_FALSE(added.error) << added.error.release();
        }
        auto saved = made.index.save(at("flow/busy.usearch").c_str());
        ASSERT_FALSE(saved.error) << saved.error.release();
    }
    const std::string good = read("flow/busy.usearch");
    // The vectors alone take 200 * 256 = 51200 bytes, well over the eight pages asked for here.
    ASSERT_GT(good.size(), 8 * 4096U);
    const std::string damaged = every_neighbour_out_of_range(good);
    ASSERT_NE(damaged, good);

    std::vector<VelkValue> probe_items;
    for (std::size_t d = 0; d < dims; ++d)
        probe_items.push_back(VelkValue::integer(static_cast<std::int64_t>(d % 5)));
    const VelkValue probe = VelkValue::array(Array(std::move(probe_items)));
    // The answer from the undisturbed file, against which the last query is compared.
    const auto before = query(probe, 5, "busy.usearch");
    ASSERT_TRUE(before.has_value()) << connector_error_text(before.error());
    ASSERT_EQ(before->value.as_array()->size(), 5U);

    // The race lasts two seconds at least, and on until the writer and the
    // queries each were seen a number of times, however slow the machine;
    // the safety net only ends a race that hangs.
    constexpr auto race_time = std::chrono::seconds(2);
    constexpr std::size_t each_side_seen = 20;
    const auto race_safety_net = std::chrono::minutes(2);
    SharedRace shared;
    ASSERT_TRUE(shared.valid());
    // Built before the fork, as are both file contents, so that the child need not allocate
    // memory.
    const std::string path = at("flow/busy.usearch").native();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // This branch ends in _exit, so the child never returns into the test framework and runs no
    // destructors on its copies of the parent's objects.
    if (pid == 0) {
        // The child only makes system calls, and leaves the good file behind.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        // If the file cannot be opened, the loop is skipped and the child ends with 1, which the
        // parent reports through the exit status.
        bool ok = fd >= 0;
        while (ok && !shared.stopped()) {
            // One round empties the file, fills it, lays the damaged version over it, restores it,
            // cuts it to 4096 bytes and restores it again. Each complete round ends with the good
            // file, which the final query relies on. The first step that fails ends the chain and,
            // through ok, the loop.
            ok = ::ftruncate(fd, 0) == 0 && write_at(fd, good, 0) && write_at(fd, damaged, 0) &&
                 write_at(fd, good, 0) && ::ftruncate(fd, 4096) == 0 && write_at(fd, good, 0);
            shared.count_rewrite();
        }
        ::_exit(ok ? 0 : 1);
    }
    // From here on an early return by a failed ASSERT also ends the writer.
    ChildGuard writer(pid);

    std::size_t calls = 0;
    std::size_t answers = 0;
    std::optional<int> status;
    const auto start = std::chrono::steady_clock::now();
    // True after two seconds once both sides have reached 20, or in any case after two minutes. On
    // a slow machine the counts prolong the race.
    const auto raced_enough = [&] {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        return elapsed > race_safety_net ||
               (elapsed >= race_time && calls >= each_side_seen &&
                shared.rewrites() >= static_cast<long>(each_side_seen));
    };
    // Leaves the writer one more minute to finish after the safety net has raised the stop flag.
    const auto give_up = race_safety_net + std::chrono::minutes(1);
    // Goes on until the child has been reaped, so status is set unless the time ran out. The
    // elapsed time is checked between queries; a query that hangs is not interrupted.
    while (!(status = writer.ended()) && std::chrono::steady_clock::now() - start < give_up) {
        if (raced_enough())
            shared.stop();
        // No more queries once the flag is up; the loop then just polls for the end of the child.
        if (shared.stopped()) {
            // The writer ends after the rewrite it is in.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const auto result = query(probe, 5, "busy.usearch");
        ++calls;
        if (result.has_value()) {
            ++answers;
            // A read that meets the file half rewritten can hold a mixture of both
            // versions that still passes every check; it must still be a well-formed
            // answer, never a crash.
            const Array* keys = result->value.as_array();
            ASSERT_NE(keys, nullptr);
            // A mixture may leave fewer than five neighbours within reach, so the count is bounded
            // from above only.
            EXPECT_LE(keys->size(), 5U);
        } else {
            // A file caught in the middle of a rewrite has to be reported as an Io error, like the
            // damaged files above, and not as a fault in the query.
            EXPECT_EQ(result.error().kind, ConnectorErrorKind::Io)
                << connector_error_text(result.error());
            EXPECT_FALSE(result.error().detail.empty());
        }
    }
    ASSERT_TRUE(status.has_value()) << "the writer did not stop";
    // Exit status 0 means that no file operation of the writer failed; a child ended by a signal
    // does not pass either.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    // Goes into the test report for judging how the race went. The number answered has no lower
    // limit, since it depends on timing.
    RecordProperty("queries", static_cast<int>(calls));
    RecordProperty("answered", static_cast<int>(answers));
    // Keeps the test from passing without a real race, for instance when the safety net ended it
    // early.
    EXPECT_GE(calls, each_side_seen);
    EXPECT_GE(shared.rewrites(), static_cast<long>(each_side_seen));

    // The writer has ended after a complete round, so the good file is back and has to give the
    // same keys in the same order, ties included.
    const auto after = query(probe, 5, "busy.usearch");
    ASSERT_TRUE(after.has_value()) << connector_error_text(after.error());
    EXPECT_EQ(after->value, before->value);
}

TEST_F(VectorQueryTest, DirectoryIsNoIndex) {
    make_dir("flow/dir.usearch");
    const auto result = query(numbers({1, 0, 0, 0}), 3, "dir.usearch");
    ASSERT_FALSE(result.has_value());
    // The directory lies inside the flow root, so the path is accepted and the failure comes from
    // reading it: kind Io with the system's text, not Config.
    EXPECT_EQ(result.error(), (ConnectorError{ConnectorErrorKind::Io,
                                              expand("{tmp}/flow/dir.usearch: Is a directory "
                                                     "(os error 21)")}));
}

TEST_F(VectorQueryTest, IndexFileIsOnlyRead) {
    const std::string before = read("flow/vectors.usearch");
    // One query that succeeds and one refused for its dimension, which can be told only after the
    // index has been loaded, so both ways through leave the file's bytes alone.
    ASSERT_TRUE(query(numbers({1, 0, 0, 0}), 3).has_value());
    ASSERT_FALSE(query(numbers({1, 0, 0}), 3).has_value());
    EXPECT_EQ(read("flow/vectors.usearch"), before);
}

// A view, not a copy: the string must outlive the span and must not change its size meanwhile.
std::span<const std::byte> bytes_of(const std::string& file) {
    return std::as_bytes(std::span(file.data(), file.size()));
}

// The index is the same whether its file is named, handed over open or read
// beforehand, and it keeps nothing of the bytes it was loaded from.
TEST_F(VectorQueryTest, IndexLoadsAlikeFromPathDescriptorAndBytes) {
    using detail::VectorIndex;
    // Same direction as the vector of key 30, which is therefore at distance 0. The cosines for
    // 20, 40 and 10 are about 0.95, 0.89 and 0.45, which gives the order expected below.
    const std::array<float, kDims> probe = {0.5F, 1, 0, 0};
    const auto from_path = VectorIndex::open(at("flow/vectors.usearch"));
    ASSERT_TRUE(from_path.has_value()) << from_path.error().text;
    const auto reference = from_path->search(probe, 4);
    ASSERT_TRUE(reference.has_value()) << reference.error();
    EXPECT_EQ(reference->keys, (std::vector<std::uint64_t>{30, 20, 40, 10}));

    const detail::UniqueFd fd(::open(at("flow/vectors.usearch").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    auto from_fd = VectorIndex::open(fd.get());
    // Declared outside the block so that the loaded index outlives the bytes; optional because it
    // is filled only inside.
    std::optional<std::expected<VectorIndex, detail::VectorIndexError>> from_bytes;
    {
        // Overwritten and dropped before the search.
        std::string file = read("flow/vectors.usearch");
        from_bytes.emplace(VectorIndex::load(bytes_of(file)));
        // Overwriting before the string is released makes a leftover reference show: freed memory
        // could still hold the old bytes and let the search succeed by chance.
        std::fill(file.begin(), file.end(), '\xFF');
    }
    for (auto* loaded : {&from_fd, &*from_bytes}) {
        ASSERT_TRUE(loaded->has_value()) << loaded->error().text;
        EXPECT_EQ((*loaded)->dimensions(), kDims);
        EXPECT_EQ((*loaded)->size(), kEntries.size());
        const auto found = (*loaded)->search(probe, 4);
        ASSERT_TRUE(found.has_value()) << found.error();
        EXPECT_EQ(found->keys, reference->keys);
        // Exact equality is right here, as the same stored vectors are searched with the same
        // probe.
        EXPECT_EQ(found->distances, reference->distances);
    }

    std::string damaged = read("flow/vectors.usearch");
    damaged.pop_back();
    const auto refused = VectorIndex::load(bytes_of(damaged));
    ASSERT_FALSE(refused.has_value());
    // At this level the error carries a stage and the library's bare text. The path in front, as
    // seen in DamagedIndexFiles, is absent, since load() is given bytes and no name.
    EXPECT_EQ(refused.error().stage, detail::VectorIndexStage::Load);
    EXPECT_EQ(refused.error().text, "File is corrupted and can't fit all the nodes");
}

} // namespace
} // namespace velk
