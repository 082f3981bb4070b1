// Moving a top-level element to another position.

#include "velk/core/reorder.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velk {
namespace {

// Each character becomes one element with that character as its id, so "ABCD" stands for a list of
// four and its order can be read back with names_of.
std::vector<Element> elements_named(std::string_view names) {
    std::vector<Element> elements;
    for (const char name : names) {
        elements.push_back(new_element(std::string(1, name), kind::Get{std::string(1, name)}));
    }
    return elements;
}

std::string names_of(const std::vector<Element>& elements) {
    std::string names;
    for (const Element& element : elements) {
        names += element.id;
    }
    return names;
}

struct MoveCase {
    std::string_view list;
    std::size_t from;
    std::size_t to;
    std::string_view result; // the ids afterwards, or the error text
};

// The target is the index the element has after the move. For ABCD with 0 to 2, taking A out
// leaves BCD, and putting it in at index 2 gives BCAD. Both positions must be below the length, so
// 4 is refused for four elements even as a target, and an empty list refuses 0 to 0.
TEST(ReorderElements, MovesOneElementOrRefusesPositionsPastTheEnd) {
    const MoveCase cases[] = {
        {"ABCD", 0, 2, "BCAD"},
        {"ABCD", 3, 1, "ADBC"},
        {"ABCD", 1, 1, "ABCD"},
        {"ABCD", 0, 3, "BCDA"},
        {"ABCD", 3, 0, "DABC"},
        {"ABCD", 2, 3, "ABDC"},
        {"A", 0, 0, "A"},
        {"ABCD", 0, 4, "reorder außerhalb der Grenzen: len=4, from=0, to=4"},
        {"ABCD", 4, 0, "reorder außerhalb der Grenzen: len=4, from=4, to=0"},
        {"ABCD", 7, 9, "reorder außerhalb der Grenzen: len=4, from=7, to=9"},
        {"", 0, 0, "reorder außerhalb der Grenzen: len=0, from=0, to=0"},
    };
    for (const MoveCase& c : cases) {
        std::vector<Element> elements = elements_named(c.list);
        const auto moved = reorder_elements(elements, c.from, c.to);
        // A wrong verdict fails in either branch, because ids are then compared with an error text
        // or the other way round.
        if (moved) {
            EXPECT_EQ(names_of(elements), c.result) << c.list << " " << c.from << "->" << c.to;
        } else {
            EXPECT_EQ(moved.error().message(), c.result) << c.list;
            EXPECT_EQ(names_of(elements), c.list) << "a refused move changes nothing";
        }
    }
}

// The arguments of out_of_bounds are length, from and to, in that order.
TEST(ReorderElements, OutOfBoundsCarriesLengthAndPositions) {
    std::vector<Element> elements = elements_named("ABC");
    const auto moved = reorder_elements(elements, 1, 3);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), ReorderError::out_of_bounds(3, 1, 3));
}

// Replaces the Get payload from the helper, so the element that arrives at index 1 must carry its
// description and kind along with its id.
TEST(ReorderElements, MovedElementKeepsItsPayload) {
    std::vector<Element> elements = elements_named("AB");
    elements[0].description = "first";
    elements[0].kind = kind::Set{"k", VelkValue::integer(7), true};
    ASSERT_TRUE(reorder_elements(elements, 0, 1).has_value());
    EXPECT_EQ(elements[1].id, "A");
    EXPECT_EQ(elements[1].description, "first");
    const auto* set = std::get_if<kind::Set>(&elements[1].kind);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->key, "k");
    EXPECT_TRUE(set->append);
}

TEST(ReorderError, CrossesMilestoneText) {
    EXPECT_EQ(ReorderError::crosses_milestone(1, 2).message(),
              "reorder über Milestone-Grenze: from=1, to=2 (within-group)");
}

} // namespace
} // namespace velk
