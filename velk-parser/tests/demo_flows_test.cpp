// The two demo flows that a new installation starts with: the files are the
// exact bytes, they load with their milestones and run through to their
// result without any input.

#include "flow_test_support.hpp"
#include "sha256_hex.hpp"
#include "velk/core/engine.hpp"
#include "velk/parser/load_flow.hpp"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace velk {
namespace {

using test::error_text;
using test::read_test_file;
using velk::testing::sha256_hex;

struct DemoFlow {
    // The name is passed to read_test_file and also stands for the case in test listings through
    // PrintTo.
    const char* file;
    // Counted in bytes, so a non-ASCII letter of the German flow counts more than once.
    std::size_t size;
    const char* sha256;
    const char* id;
    const char* description;
    std::array<const char*, 2> milestone_ids;
    std::array<const char*, 2> milestone_titles;
    std::array<const char*, 6> labels;
};

// Test names in listings instead of the bytes of the case.
void PrintTo(const DemoFlow& c, std::ostream* out) {
    *out << c.file;
}

// Both languages share these ids; only labels, titles and flow texts are translated. The order is
// that of the loaded elements, so position i here belongs to labels[i] of each demo.
const std::array<const char*, 6> element_ids{"builtin.set.name",
                                             "builtin.set.version",
                                             "builtin.set.items",
                                             "builtin.aggregate_sum.items",
                                             "builtin.aggregate_count.items",
                                             "builtin.compose_dict.result"};

class DemoFlowTest : public ::testing::TestWithParam<DemoFlow> {};

// Any edit to a demo file, even to a line ending, changes the digest, so the size and hash in its
// case must be updated together with the file. Both checks are EXPECT, so one run reports both
// values.
TEST_P(DemoFlowTest, FileHoldsTheExactBytes) {
    const DemoFlow& demo = GetParam();
    const std::string bytes = read_test_file(demo.file);
    EXPECT_EQ(bytes.size(), demo.size);
    EXPECT_EQ(sha256_hex(bytes), demo.sha256);
}

TEST_P(DemoFlowTest, LoadsWithItsMilestones) {
    const DemoFlow& demo = GetParam();
    const auto flow = load_flow(read_test_file(demo.file));
    // The test must stop here on a failed load, because the lines below dereference the flow.
    ASSERT_TRUE(flow) << error_text(flow);

    EXPECT_EQ(flow->id, demo.id);
    EXPECT_EQ(flow->version, "0.1.0");
    EXPECT_EQ(flow->description, demo.description);
    EXPECT_TRUE(flow->entry.empty());
    EXPECT_TRUE(flow->exit.empty());
    EXPECT_TRUE(flow->loose.empty());
    ASSERT_EQ(flow->milestones.size(), 2u);
    // Members are positions in flow->elements, not ids: the first milestone holds the three set
    // elements, the second the sum, the count and the composed result.
    const std::array<std::vector<std::size_t>, 2> members{{{0, 1, 2}, {3, 4, 5}}};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(flow->milestones[i].id, demo.milestone_ids[i]);
        EXPECT_EQ(flow->milestones[i].title, demo.milestone_titles[i]);
        EXPECT_EQ(flow->milestones[i].members, members[i]);
    }
    // ASSERT rather than EXPECT, since the loop below indexes six elements and must not run on a
    // shorter list.
    ASSERT_EQ(flow->elements.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(flow->elements[i].id, element_ids[i]);
        EXPECT_EQ(flow->elements[i].label, demo.labels[i]);
    }
}

TEST_P(DemoFlowTest, RunsToItsResultWithoutInput) {
    const auto flow = load_flow(read_test_file(GetParam().file));
    ASSERT_TRUE(flow) << error_text(flow);

    NoopObserver observer;
    // The run starts from an empty dictionary. Both flows have an empty entry list, so everything
    // the result contains comes from the elements themselves.
    VelkValue context = apply_entry_defaults(*flow, new_dict_value());
    // File order is run order: the sum and the count need the items set before them, and the last
    // element needs all of their outputs.
    for (const Element& element : flow->elements) {
        ElementResult result = execute_element_default_env(element, context, observer);
        // done() gives a null pointer for any other outcome, such as an element that would wait
        // for input, so this check has to come before the context is taken.
        ASSERT_NE(result.done(), nullptr) << element.id;
        // The finished element's context replaces the old one, which carries each written value to
        // the next element.
        context = std::move(result.done()->context);
    }
    // One expected text serves both languages, because the keys and values do not depend on the
    // translated labels. The sum is a Double while the count stays an Int.
    EXPECT_EQ(test::at_path(context, "result"),
              "Dict({\"count\": Int(4), \"engine\": String(\"VELK\"), \"sum\": Double(100.0), "
              "\"version\": String(\"0.1.0\")})");
}

INSTANTIATE_TEST_SUITE_P(
    Flows, DemoFlowTest,
    ::testing::Values(
        DemoFlow{"hello-velk.velm",
                 672,
                 "3a616149235efadccf19ccc79f67a7b590bc7cb1fb78cbb8a6364ebbae696702",
                 "demo.hello-velk",
                 "Minimaler Technik-Demo-Flow: Wert setzen, berechnen, Ergebnis zusammenbauen. "
                 "Kein await, kein IO — läuft sofort durch.",
                 {"gruppe-eingabe", "gruppe-berechnung"},
                 {"Ausgangswerte", "Berechnungen"},
                 {"Engine benennen", "Version setzen", "Werte bereitstellen", "Werte summieren",
                  "Werte zählen", "Ergebnis zusammenstellen"}},
        DemoFlow{"hello-velk-en.velm",
                 658,
                 "4b442b5557c3a0b36b8a5483ca694bde03c213d8516242e6905d03449da2367c",
                 "demo.hello-velk-en",
                 "Minimal technical demo flow: set a value, compute, assemble a result. No await, "
                 "no IO — runs straight through.",
                 {"group-input", "group-calc"},
                 {"Starting values", "Calculations"},
                 {"Name the engine", "Set the version", "Provide the item values", "Sum the items",
                  "Count the items", "Assemble the result"}}),
    [](const ::testing::TestParamInfo<DemoFlow>& info) {
        // The name follows the position in the value list above, so swapping the two flows would
        // swap their names. GoogleTest needs unique names within a suite, so a further flow needs
        // a branch of its own.
        return std::string(info.index == 0 ? "German" : "English");
    });

} // namespace
} // namespace velk
