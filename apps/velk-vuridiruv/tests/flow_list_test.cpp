// "list_flows": the flows folder made on first use, the demo flows written
// byte for byte when missing and never over a user's edit, the listing's
// filter and byte order, and the failures when a file blocks the folder.

#include "sha256_hex.hpp"
#include "temp_home.hpp"
#include "velk/app/app.hpp"
#include "velk/app/commands.hpp"
#include "velk/app/config.hpp"
#include "velk/app/events.hpp"
#include "velk/app/flow_list.hpp"
#include "wire/flow_list_json.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace velk::app {
namespace {

namespace fs = std::filesystem;
using velk::testing::sha256_hex;

// Pins one demo flow by file name, length and digest, so a single changed byte fails the tests
// without a second copy of the text in here. A wrong size points to a changed length, a wrong
// digest alone to changed content.
struct DemoFile {
    const char* name;
    std::size_t size;
    const char* sha256;
};

// The order matters: entry i is compared with demo_flows()[i], and demo_files[1] is taken as the
// English flow further down. A change to a demo's text needs both its size and its digest renewed.
const std::array<DemoFile, 2> demo_files{{
    {"hello-velk.velm", 672, "3a616149235efadccf19ccc79f67a7b590bc7cb1fb78cbb8a6364ebbae696702"},
    {"hello-velk-en.velm", 658, "4b442b5557c3a0b36b8a5483ca694bde03c213d8516242e6905d03449da2367c"},
}};

using testing::read_file;
using testing::write_file;

// A home folder of its own per test; extra folders go beside ".velk" in it.
class FlowListTest : public ::testing::Test {
protected:
    // The default flows folder below the home folder.
    fs::path default_flows() const { return home_.path() / "Documents" / "VELK" / "Flows"; }

    // Must stay above env_ and root_: members are initialised in declaration order, and both
    // references are bound to what home_ hands out.
    testing::TempHome home_;
    AppEnv& env_ = home_.env();
    const fs::path& root_ = home_.path();
};

TEST(DemoFlows, EmbeddedBytesAreTheDemoFlows) {
    // Has to stop the test on a mismatch, since the loop below indexes demo_flows() by the length
    // of demo_files.
    ASSERT_EQ(demo_flows().size(), demo_files.size());
    for (std::size_t i = 0; i < demo_files.size(); ++i) {
        SCOPED_TRACE(demo_files[i].name);
        EXPECT_EQ(demo_flows()[i].file_name, demo_files[i].name);
        EXPECT_EQ(demo_flows()[i].bytes.size(), demo_files[i].size);
        EXPECT_EQ(sha256_hex(demo_flows()[i].bytes), demo_files[i].sha256);
    }
}

TEST_F(FlowListTest, FirstCallCreatesTheFolderAndWritesBothDemoFlows) {
    const auto flows = list_flows(env_);
    ASSERT_TRUE(flows) << flows.error();

    const fs::path dir = default_flows();
    ASSERT_TRUE(fs::is_directory(dir));
    for (const DemoFile& demo : demo_files) {
        SCOPED_TRACE(demo.name);
        const std::string bytes = read_file(dir / demo.name);
        EXPECT_EQ(bytes.size(), demo.size);
        EXPECT_EQ(sha256_hex(bytes), demo.sha256);
    }
    // Nothing but the two flows: no temporary files left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

    const std::vector<FlowListEntry> expected{
        {"hello-velk", (dir / "hello-velk.velm").native()},
        {"hello-velk-en", (dir / "hello-velk-en.velm").native()},
    };
    // The order shows that the name without ".velm" is the sort key: "hello-velk" is a prefix of
    // "hello-velk-en" and comes first, while whole file names would put "hello-velk-en.velm"
    // first, '-' (0x2D) being below '.' (0x2E).
    EXPECT_EQ(*flows, expected);
    // The path goes into the expected text unescaped, which holds as long as the temporary
    // folder's path has no quote, backslash or control character.
    EXPECT_EQ(flow_list_json(*flows), R"([{"name":"hello-velk","path":")" + expected[0].path +
                                          R"("},{"name":"hello-velk-en","path":")" +
                                          expected[1].path + R"("}])");
}

TEST_F(FlowListTest, WritesAMissingDemoFlowAgainAndKeepsAnEditedOne) {
    ASSERT_TRUE(list_flows(env_));
    const fs::path dir = default_flows();
    fs::remove(dir / "hello-velk-en.velm");
    write_file(dir / "hello-velk.velm", "flow mine 1\n");

    const auto flows = list_flows(env_);
    ASSERT_TRUE(flows) << flows.error();
    EXPECT_EQ(flows->size(), 2u);
    EXPECT_EQ(read_file(dir / "hello-velk.velm"), "flow mine 1\n");
    EXPECT_EQ(sha256_hex(read_file(dir / "hello-velk-en.velm")), demo_files[1].sha256);
}

TEST_F(FlowListTest, AnythingAtADemoNameIsLeftAlone) {
    const fs::path dir = root_ / "flows";
    fs::create_directories(dir / "hello-velk.velm");
    write_file(dir / "hello-velk-en.velm", "");
    env_.flows_dir = dir.native();

    const auto flows = list_flows(env_);
    ASSERT_TRUE(flows) << flows.error();
    EXPECT_TRUE(fs::is_directory(dir / "hello-velk.velm"));
    EXPECT_EQ(fs::file_size(dir / "hello-velk-en.velm"), 0u);
    // A folder whose name ends in ".velm" is listed like a file.
    ASSERT_EQ(flows->size(), 2u);
    EXPECT_EQ((*flows)[0].name, "hello-velk");
}

TEST_F(FlowListTest, ListsVelmNamesInByteOrder) {
    const fs::path dir = root_ / "flows";
    fs::create_directory(dir);
    // Among the names left out, "Flow.VELM" fails on case, "x.velm.bak" and "y.velm." because
    // ".velm" is not at the end, and ".velm" because nothing stands before the suffix.
    for (const char* name :
         {"alpha.velm", "Zeta.velm", "a-b.velm", "a.velm", "a.b.velm", "x.velm", "notes.txt",
          "Flow.VELM", "x.velm.bak", ".velm", "velm", "y.velm.", "\xff.velm"}) {
        write_file(dir / name, "flow x 1\n");
    }
    fs::create_directory(dir / "folder.velm");
    env_.flows_dir = dir.native();

    const auto flows = list_flows(env_);
    ASSERT_TRUE(flows) << flows.error();
    std::vector<std::string> names;
    for (const FlowListEntry& entry : *flows) {
        names.push_back(entry.name);
    }
    // Bytes decide: 'Z' (0x5A) comes before 'a' (0x61), and "a.b" before "alpha" since '.' is
    // below 'l'. The file "\xff.velm" has no valid UTF-8 name, is listed as "unknown" and sorted
    // under that word, before "x"; by its raw byte 0xFF it would be last.
    EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "a", "a-b", "a.b", "alpha", "folder",
                                               "hello-velk", "hello-velk-en", "unknown", "x"}));
    // The path keeps the real file name, its malformed byte shown as U+FFFD.
    EXPECT_EQ((*flows)[8].path, (dir / "\xEF\xBF\xBD.velm").native());
    EXPECT_EQ((*flows)[3].path, (dir / "a.b.velm").native());
}

struct BlockedCase {
    const char* name;
    const char* lang;
    const char* expected;
};

// Adds the parameter through WithParamInterface because FlowListTest already brings
// ::testing::Test; TestWithParam would add a second copy of that base.
class FlowsPathIsAFile : public FlowListTest, public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(FlowsPathIsAFile, AnswersTheLocalizedDemoWriteError) {
    VelkConfig config;
    config.lang = GetParam().lang;
    // list_flows is handed nothing but env_, so the language has to be stored there before the
    // call.
    ASSERT_TRUE(store_config(env_, config));
    const fs::path file = root_ / "flows";
    write_file(file, "not a folder");
    // The flows path itself exists here, as a file, so it is the writing of the demos that is
    // reported as failed, unlike the case of a blocked parent folder.
    env_.flows_dir = file.native();

    const auto flows = list_flows(env_);
    ASSERT_FALSE(flows);
    EXPECT_EQ(flows.error(), GetParam().expected);
    EXPECT_EQ(read_file(file), "not a folder");
}

INSTANTIATE_TEST_SUITE_P(
    Languages, FlowsPathIsAFile,
    ::testing::Values(
        BlockedCase{"English", "en", "First-run demo write failed: Not a directory (os error 20)"},
        BlockedCase{"German", "de",
                    "First-Run-Demo-Schreiben fehlgeschlagen: Not a directory (os error 20)"}),
    [](const ::testing::TestParamInfo<BlockedCase>& info) { return std::string(info.param.name); });

TEST_F(FlowListTest, AnswersTheSystemErrorWhenTheFolderCannotBeMade) {
    write_file(root_ / "blocker", "");
    // Here the parent of the flows folder is a file, so making the folder already fails, before a
    // demo could be written.
    env_.flows_dir = (root_ / "blocker" / "Flows").native();

    const auto flows = list_flows(env_);
    ASSERT_FALSE(flows);
    // The system's own text, in whatever language is set: no "err." template.
    EXPECT_EQ(flows.error(), "Not a directory (os error 20)");
}

class NoEvents : public EventSink {
public:
    void emit(std::string_view, std::string) override {}
};

TEST_F(FlowListTest, DispatchAnswersTheListAsJsonAndFailuresUnchanged) {
    NoEvents events;
    const fs::path dir = root_ / "flows";
    env_.flows_dir = dir.native();
    App listing(env_, events, std::nullopt);
    const auto answer = dispatch_command(listing, "list_flows", CallArgs());
    // There are two layers: the outer one is empty when the dispatcher does not know the command,
    // the inner one holds the JSON or the error text. The outer must be tested first, as the inner
    // is reached by dereferencing it.
    ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "not recognised");
    EXPECT_EQ(**answer, R"([{"name":"hello-velk","path":")" + (dir / "hello-velk.velm").native() +
                            R"("},{"name":"hello-velk-en","path":")" +
                            (dir / "hello-velk-en.velm").native() + R"("}])");

    write_file(root_ / "blocker", "");
    env_.flows_dir = (root_ / "blocker" / "Flows").native();
    App blocked(env_, events, std::nullopt);
    const auto failure = dispatch_command(blocked, "list_flows", CallArgs());
    ASSERT_TRUE(failure && !*failure);
    EXPECT_EQ(failure->error(), "Not a directory (os error 20)");
}

} // namespace
} // namespace velk::app
