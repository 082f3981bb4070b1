// Moving a top-level element inside its section: the loose elements or the
// members of one milestone.

#include "velk/parser/reorder_in_group.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace velk {
namespace {

// Elements named by the letters of `names`, the given loose positions and one
// milestone per members list.
FlowDocument document(std::string_view names, std::vector<std::size_t> loose,
                      std::initializer_list<std::vector<std::size_t>> milestones) {
    FlowDocument flow;
    flow.id = "f";
    flow.version = "1";
    for (const char name : names) {
        flow.elements.push_back(new_element(std::string(1, name), kind::Get{std::string(1, name)}));
    }
    flow.loose = std::move(loose);
    std::size_t number = 0;
    for (const auto& members : milestones) {
        flow.milestones.push_back(Milestone{"m" + std::to_string(++number), "M", members, {}});
    }
    return flow;
}

std::string names_of(const FlowDocument& flow) {
    std::string names;
    for (const Element& element : flow.elements) {
        names += element.id;
    }
    return names;
}

struct MoveCase {
    std::string_view layout; // which document of the test
    std::size_t from;
    std::size_t to;
    std::string_view result; // the ids afterwards, or the error text
};

FlowDocument layout(std::string_view name) {
    if (name == "loose3+m2") // loose 0..2, one milestone 3..4
        return document("ABCDE", {0, 1, 2}, {{3, 4}});
    if (name == "loose2+m3") // loose 0..1, one milestone 2..4
        return document("ABCDE", {0, 1}, {{2, 3, 4}});
    if (name == "single") // loose 0, a milestone of one member, a milestone 2..3
        return document("ABCD", {0}, {{1}, {2, 3}});
    if (name == "all-loose")
        return document("ABCDE", {0, 1, 2, 3, 4}, {});
    if (name == "orphan") // position 2 is in no section
        return document("ABC", {0}, {{1}});
    if (name == "overlap") // position 1 in loose and in the milestone; 2 in both milestones
        return document("ABCDE", {0, 1}, {{1, 2}, {2, 3, 4}});
    return {};
}

TEST(ReorderInGroup, MovesInsideASectionAndRefusesEverythingElse) {
    const MoveCase cases[] = {
        {"loose3+m2", 1, 2, "ACBDE"},
        {"loose3+m2", 0, 2, "BCADE"},
        {"loose3+m2", 4, 3, "ABCED"},
        {"loose3+m2", 2, 2, "ABCDE"},
        {"loose3+m2", 2, 3, "reorder über Milestone-Grenze: from=2, to=3 (within-group)"},
        {"loose3+m2", 3, 2, "reorder über Milestone-Grenze: from=3, to=2 (within-group)"},
        {"loose3+m2", 5, 0, "reorder außerhalb der Grenzen: len=5, from=5, to=0"},
        {"loose3+m2", 0, 5, "reorder außerhalb der Grenzen: len=5, from=0, to=5"},
        // Bounds come first, even for a move that would also cross a milestone.
        {"loose3+m2", 1, 9, "reorder außerhalb der Grenzen: len=5, from=1, to=9"},
        {"loose2+m3", 3, 2, "ABDCE"},
        {"loose2+m3", 2, 4, "ABDEC"},
        {"loose2+m3", 1, 2, "reorder über Milestone-Grenze: from=1, to=2 (within-group)"},
        {"loose2+m3", 4, 0, "reorder über Milestone-Grenze: from=4, to=0 (within-group)"},
        {"single", 1, 1, "ABCD"},
        {"single", 1, 2, "reorder über Milestone-Grenze: from=1, to=2 (within-group)"},
        {"single", 1, 0, "reorder über Milestone-Grenze: from=1, to=0 (within-group)"},
        {"single", 3, 2, "ABDC"},
        {"all-loose", 0, 4, "BCDEA"},
        {"all-loose", 4, 0, "EABCD"},
        {"orphan", 2, 2, "reorder über Milestone-Grenze: from=2, to=2 (within-group)"},
        // The first section that holds `from` decides: loose before the
        // milestones, the milestones in their order.
        {"overlap", 1, 2, "reorder über Milestone-Grenze: from=1, to=2 (within-group)"},
        {"overlap", 2, 3, "reorder über Milestone-Grenze: from=2, to=3 (within-group)"},
        {"overlap", 2, 1, "ACBDE"},
    };
    for (const MoveCase& c : cases) {
        FlowDocument flow = layout(c.layout);
        const FlowDocument before = flow;
        const auto moved = reorder_in_group(flow, c.from, c.to);
        const std::string result = moved ? names_of(flow) : moved.error().message();
        EXPECT_EQ(result, c.result) << c.layout << " " << c.from << "->" << c.to;
        if (!moved) {
            EXPECT_EQ(names_of(flow), names_of(before)) << "a refused move changes nothing";
        }
        EXPECT_EQ(flow.loose, before.loose);
        ASSERT_EQ(flow.milestones.size(), before.milestones.size());
        for (std::size_t i = 0; i < flow.milestones.size(); ++i) {
            EXPECT_EQ(flow.milestones[i].members, before.milestones[i].members);
        }
    }
}

TEST(ReorderInGroup, OnlyTheSmallestAndLargestPositionOfTheSectionCount) {
    // A section with a gap: 3 is not a member, but lies between 2 and 4.
    FlowDocument flow = document("ABCDE", {0, 1}, {{2, 4}, {3}});
    ASSERT_TRUE(reorder_in_group(flow, 2, 3).has_value());
    EXPECT_EQ(names_of(flow), "ABDCE");
}

TEST(ReorderInGroup, ErrorsCarryTheirNumbers) {
    FlowDocument flow = document("ABC", {0}, {{1, 2}});
    EXPECT_EQ(reorder_in_group(flow, 3, 1).error(), ReorderError::out_of_bounds(3, 3, 1));
    EXPECT_EQ(reorder_in_group(flow, 0, 1).error(), ReorderError::crosses_milestone(0, 1));
}

} // namespace
} // namespace velk
