/*
 * Checks how trace_file_name builds a name from a start time, a flow id and a run id: date, time,
 * flow and run part joined by underscores, then .velktrace. A table pairs inputs with the full
 * name expected, and one parameterised test runs over its rows. A last test passes a whole trace
 * and expects the name to follow from the same three values.
 */
#include "velk/runtime/trace.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velk {
namespace {

struct NameCase {
    const char* what;
    std::string started_at;
    std::string flow_id;
    std::string run_id;
    std::string expected;
};

// Test names show the case, not its bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.what;
}

const std::string uuid = "3f2a9c1e-5b7d-4e21-9a0c-6d8e2f1b4c3a";
// The first 64 characters are 35 a and 29 B, so the row using this also shows that letter case is
// kept.
const std::string letters70 = std::string(35, 'a') + std::string(35, 'B');

// In the flow part the cut to 64 characters comes before hyphens are trimmed: ten hyphens and 60 x
// are cut to ten hyphens and 54 x, and 54 x remain. The run part takes the first eight characters:
// ../../etc/passwd gives ../../et and then ..-..-et. The rows use uuid and letters70, which must
// stay defined above the table because such objects are initialised in the order of the source.
const NameCase name_cases[] = {
    {"application values", "2025-03-14T09:26:53Z", "invoice check", uuid,
     "2025-03-14_092653_invoice-check_3f2a9c1e.velktrace"},
    // date and time parts
    {"no T: digits before it notwithstanding", "2025-03-14", "f", uuid,
     "0000-00-00_000000_f_3f2a9c1e.velktrace"},
    {"empty start time", "", "f", uuid, "0000-00-00_000000_f_3f2a9c1e.velktrace"},
    {"lower-case t is no T", "2025-03-14t09:26:53Z", "f", uuid,
     "0000-00-00_000000_f_3f2a9c1e.velktrace"},
    {"nothing before T", "T12:34", "f", uuid, "0000-00-00_1234_f_3f2a9c1e.velktrace"},
    {"slashes dropped, short time not padded", "2025/03/14T9:5:3Z", "f", uuid,
     "20250314_953_f_3f2a9c1e.velktrace"},
    {"fraction of a second ignored", "2025-03-14T09:26:53.123Z", "f", uuid,
     "2025-03-14_092653_f_3f2a9c1e.velktrace"},
    {"no digit after T", "2025-03-14TZ", "f", uuid, "2025-03-14_000000_f_3f2a9c1e.velktrace"},
    {"only the first T splits", "2025-03-14T09T26:53Z", "f", uuid,
     "2025-03-14_092653_f_3f2a9c1e.velktrace"},
    {"non-ASCII digits dropped", "٢٠٢٥-03T1", "f", uuid, "-03_1_f_3f2a9c1e.velktrace"},
    // flow part
    {"slash inside, hyphens trimmed", "T", "--a/b--", uuid,
     "0000-00-00_000000_a-b_3f2a9c1e.velktrace"},
    {"full stops stay at the ends", "T", "..x..", uuid,
     "0000-00-00_000000_..x.._3f2a9c1e.velktrace"},
    {"underscores stay", "T", "_a b_", uuid, "0000-00-00_000000__a-b__3f2a9c1e.velktrace"},
    {"empty flow id", "T", "", uuid, "0000-00-00_000000_flow_3f2a9c1e.velktrace"},
    {"only hyphens", "T", "-----", uuid, "0000-00-00_000000_flow_3f2a9c1e.velktrace"},
    {"only replaced characters", "T", "/\\: ", uuid, "0000-00-00_000000_flow_3f2a9c1e.velktrace"},
    {"umlaut is one hyphen", "T", "Prüfung", uuid, "0000-00-00_000000_Pr-fung_3f2a9c1e.velktrace"},
    {"four-byte character is one hyphen", "T", "a😀b", uuid,
     "0000-00-00_000000_a-b_3f2a9c1e.velktrace"},
    {"70 letters keep the first 64", "T", letters70, uuid,
     "0000-00-00_000000_" + letters70.substr(0, 64) + "_3f2a9c1e.velktrace"},
    {"hyphens count towards the 64", "T", std::string(10, '-') + std::string(60, 'x'), uuid,
     "0000-00-00_000000_" + std::string(54, 'x') + "_3f2a9c1e.velktrace"},
    {"64 counts characters, not bytes", "T", std::string(63, 'a') + "äb", uuid,
     "0000-00-00_000000_" + std::string(63, 'a') + "_3f2a9c1e.velktrace"},
    // run part
    {"empty run id", "T", "f", "", "0000-00-00_000000_f_run.velktrace"},
    {"short run id used whole", "T", "f", "abc", "0000-00-00_000000_f_abc.velktrace"},
    {"run part is not sanitised", "T", "f", "a b:c*?", "0000-00-00_000000_f_a b:c*?.velktrace"},
    {"eight characters, not bytes", "T", "f", "äöüßÄÖÜẞxyz",
     "0000-00-00_000000_f_äöüßÄÖÜẞ.velktrace"},
    {"slashes cannot leave the directory", "T", "f", "../../etc/passwd",
     "0000-00-00_000000_f_..-..-et.velktrace"},
    {"NUL cannot cut the name", "T", "f", std::string("ab\0cd", 5),
     "0000-00-00_000000_f_ab-cd.velktrace"},
    {"dot run ids stay inside the name", "T", "f", "..", "0000-00-00_000000_f_...velktrace"},
};

class TraceFileName : public testing::TestWithParam<NameCase> {};

TEST_P(TraceFileName, FollowsTheNameRule) {
    const NameCase& c = GetParam();
    EXPECT_EQ(trace_file_name(c.started_at, c.flow_id, c.run_id), c.expected) << c.what;
}

// GoogleTest numbers the instances from 0 in table order, so a row added in the middle shifts the
// numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Examples, TraceFileName, testing::ValuesIn(name_cases));

TEST(TraceFileNameOfTrace, UsesStartTimeFlowIdAndRunId) {
    // Flow version, finish time and status hold the word ignored, so a name that took in one of
    // them would show it.
    VelkTrace trace{uuid,      "invoice check", "ignored", "2025-03-14T09:26:53Z",
                    "ignored", "ignored",       {}};
    EXPECT_EQ(trace_file_name(trace), "2025-03-14_092653_invoice-check_3f2a9c1e.velktrace");
}

} // namespace
} // namespace velk
