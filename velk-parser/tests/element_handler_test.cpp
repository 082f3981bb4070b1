// Reading a flow element by element: each reader hands every top-level
// element on once, in file order and with its position, keeps everything but
// the elements, and hands on nothing after its first error.

#include "flow_test_support.hpp"
#include "json_flow_test_support.hpp"
#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/json_flow.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace velk {
namespace {

using test::error_text;
using test::json_flow_with;

// What a reading handed on ("position:id ...") and how it ended, with the
// milestones of the document ("title[members]").
struct Reading {
    // Entries are joined by one blank, as in "0:a 1:b", so an empty string means that nothing was
    // handed on.
    std::string handed;
    // Holds either the error's text alone or the summary built by outcome_of. It is kept apart
    // from the handed entries because a reading can hand on elements and still fail.
    std::string outcome;
};

using ReadWith = std::function<Reading(std::string_view)>;

// The returned handler keeps a reference to the string, so the string must outlive the reading.
// The readers below pass a member of their local Reading, which lives until after the call.
ElementHandler noting(std::string& handed) {
    return [&handed](std::size_t position, Element&& element) {
        // The blank goes before every entry but the first, so the text has no trailing separator
        // for the tables to allow for.
        handed += (handed.empty() ? "" : " ") + std::to_string(position) + ":" + element.id;
    };
}

// One template serves both result types: a FlowDocument with loose elements and milestones, and a
// flow read without them.
template <class Document>
std::string outcome_of(const std::expected<Document, LoadError>& read) {
    if (!read)
        return error_text(read);
    // The element count is part of the text because handed-on elements must not also stay in the
    // document. The successful rows therefore all expect "elements 0".
    std::string out =
        read->id + " " + read->version + " elements " + std::to_string(read->elements.size());
    // The branch is dropped at compile time for other types, which therefore need no loose or
    // milestones member. Their summary ends after the count, as in "f 1 elements 0".
    if constexpr (std::is_same_v<Document, FlowDocument>) {
        // Each position is followed by a comma, even the last, so one loose element gives
        // "loose[0,]" and none gives "loose[]".
        out += " loose[";
        for (std::size_t position : read->loose)
            out += std::to_string(position) + ",";
        out += "]";
        for (const Milestone& milestone : read->milestones) {
            out += " " + milestone.title + "[";
            for (std::size_t position : milestone.members)
                out += std::to_string(position) + ",";
            out += "]";
        }
    }
    return out;
}

const ReadWith flow_language = [](std::string_view text) {
    Reading reading;
    // The handler fills reading.handed while the parse runs, and the outcome is set once it has
    // returned. What was handed on before an error is thus kept.
    reading.outcome = outcome_of(parse_dsl(text, noting(reading.handed)));
    return reading;
};
const ReadWith json_with_markers = [](std::string_view text) {
    Reading reading;
    reading.outcome = outcome_of(read_json_flow(text, noting(reading.handed)));
    return reading;
};
const ReadWith json_without_markers = [](std::string_view text) {
    Reading reading;
    reading.outcome = outcome_of(read_json_flow_without_milestones(text, noting(reading.handed)));
    return reading;
};

// Google Test uses the name as the test's suffix, so it must be unique in the table and consist of
// letters, digits and underscores.
struct HandlerCase {
    const char* name;
    ReadWith read;
    std::string text;
    std::string handed;
    std::string outcome;
};

// Google Test finds this overload by argument lookup and prints the short name instead of the raw
// bytes of the struct.
void PrintTo(const HandlerCase& c, std::ostream* out) {
    *out << c.name;
}

class ElementByElement : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(ElementByElement, HandsOnEachTopLevelElementOnceInFileOrder) {
    const HandlerCase& c = GetParam();
    const Reading reading = c.read(c.text);
    EXPECT_EQ(reading.handed, c.handed);
    EXPECT_EQ(reading.outcome, c.outcome);
}

// The id is pasted in without escaping, so it must be free of quotes and backslashes. The elements
// differ in nothing but this id, which is enough to check their order.
std::string set_json(std::string_view id) {
    return R"({"kind": "set", "id": ")" + std::string(id) + R"(", "key": "k", "value": 1})";
}

const std::string marker = R"({"kind": "no-op", "title": "M"})";
// Four items but three elements: a, b and c get positions 0, 1 and 2, and the marker takes none.
// This string uses marker, so it must stay defined after it.
const std::string markers_flow =
    json_flow_with(set_json("a") + ", " + marker + ", " + set_json("b") + ", " + set_json("c"));

// Positions and error indexes count differently. In the flow language the header and the schema
// line are items 0 and 1, so the third set is "element 4" although only positions 0 and 1 were
// handed on. In JSON the marker counts for the error index, which makes the item after a and the
// marker "element 2". The set inside group g is not handed on by itself.
INSTANTIATE_TEST_SUITE_P(
    Readers, ElementByElement,
    ::testing::Values(
        HandlerCase{"flow_language", flow_language,
                    "flow f 1\n  schemaVersion 1\nset a = 1\nmilestone \"M\"\n"
                    "group g:\n  set b = 2\nset c = 3\nexit\n  c\n",
                    "0:builtin.set.a 1:g 2:builtin.set.c", "f 1 elements 0 loose[0,] M[1,2,]"},
        HandlerCase{"flow_language_stops_at_its_error", flow_language,
                    "flow f 1\n  schemaVersion 1\nset a = 1\nset b = 2\nset = 3\nset d = 4\n",
                    "0:builtin.set.a 1:builtin.set.b", "element 4 (set): missing field '= or +='"},
        HandlerCase{"flow_language_exit_error_after_the_elements", flow_language,
                    "flow f 1\n  schemaVersion 1\nset a = 1\nexit\n  c\nset d = 4\n",
                    "0:builtin.set.a",
                    "element 0: invalid value for 'exit': Zeile 6: keine Elemente nach "
                    "exit-Block erlaubt"},
        HandlerCase{"json_markers_not_counted", json_with_markers, markers_flow, "0:a 1:b 2:c",
                    "f 1 elements 0 loose[0,] M[1,2,]"},
        HandlerCase{"json_without_markers", json_without_markers, markers_flow, "0:a 1:b 2:c",
                    "f 1 elements 0"},
        HandlerCase{"json_elements_before_the_head", json_with_markers,
                    R"({"elements": [)" + set_json("a") + R"(], "version": "2", "id": "g"})", "0:a",
                    "g 2 elements 0 loose[0,]"},
        // A failed item ends the handing on, though the text is read on.
        HandlerCase{
            "json_stops_at_a_bad_item", json_with_markers,
            json_flow_with(set_json("a") + ", " + marker + R"(, {"kind": "x"}, )" + set_json("c")),
            "0:a", "element 2: unknown kind 'x'"},
        HandlerCase{"json_without_markers_stops_at_a_bad_item", json_without_markers,
                    json_flow_with(set_json("a") + R"(, {"kind": "no-op"}, {}, )" + set_json("c")),
                    "0:a", "element 2 (unknown): missing field 'kind'"},
        // The text's own error still wins over the element's.
        HandlerCase{"json_text_error_after_a_bad_item", json_with_markers,
                    R"({"id": "f", "elements": [)" + set_json("a") + R"(, {"kind": "x"}, )" +
                        set_json("c") + "]}",
                    "0:a", "invalid JSON: missing field `version` at line 1 column 144"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velk
