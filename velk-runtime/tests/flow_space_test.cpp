// open_flow_space on real trees: own space or shared directory, stems, and
// the settings file.

#include "space_test_support.hpp"
#include "velk/runtime/flow_space.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace velk {
namespace {

namespace fs = std::filesystem;

class FlowSpaceTest : public test::TempTreeTest {};

struct LayoutCase {
    std::string name;
    // Builds the tree for one case before the space is opened; it gets the fixture as an argument
    // to reach its helpers.
    std::function<void(FlowSpaceTest&)> prepare;
    std::string flow;     // relative to the tree
    std::string root;     // relative to the tree ("" = the tree itself)
    std::string runs_dir; // relative to the tree
};

TEST_F(FlowSpaceTest, RootAndDirectoriesFollowTheStemDirectory) {
    // Only the second case writes a flow file at all: the layout follows from the name and from
    // whether a directory with the stem's name exists. "a.b.velm" has the stem "a.b", and ".velm"
    // is its own stem.
    const std::vector<LayoutCase> cases = {
        {"stem directory gives an own space", [](FlowSpaceTest& t) { t.make_dir("alpha"); },
         "alpha.velm", "alpha", "alpha/runs"},
        {"without it the directory is shared and the settings stay unread",
         [](FlowSpaceTest& t) {
             t.write("alpha.velm", "flow alpha 1\n");
             // Both lines would show if they were read: traces would be off and the runs directory
             // would be "elsewhere". The case expects the defaults instead.
             t.write("alpha.velkspace", "storage.runs_trace = false\nstorage.runs = elsewhere\n");
         },
         "alpha.velm", "", "runs/alpha"},
        {"a regular file named like the stem is no space",
         [](FlowSpaceTest& t) { t.write("alpha", "not a directory"); }, "alpha.velm", "",
         "runs/alpha"},
        {"only the last extension leaves the stem", [](FlowSpaceTest& t) { t.make_dir("a.b"); },
         "a.b.velm", "a.b", "a.b/runs"},
        {"a name whose only dot leads is its own stem", [](FlowSpaceTest&) {}, ".velm", "",
         "runs/.velm"},
        {"a name without dot is its own stem", [](FlowSpaceTest& t) { t.make_dir("beta"); }, "beta",
         "beta", "beta/runs"},
        {"a link to a directory counts as the stem directory",
         [](FlowSpaceTest& t) {
             t.make_dir("elsewhere/gamma");
             t.link("gamma", t.at("elsewhere/gamma").native());
         },
         "gamma.velm", "gamma", "gamma/runs"},
    };

    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case an empty tree. Without this the alpha directory of the first case would
        // turn the later shared cases into own spaces.
        TearDown();
        SetUp();
        c.prepare(*this);
        const FlowSpace space = open_flow_space(at(c.flow));
        const fs::path root = c.root.empty() ? base() : at(c.root);
        // For the linked directory the root stays the path of the link, gamma, and is not resolved
        // to elsewhere/gamma.
        EXPECT_EQ(space.root, root);
        EXPECT_EQ(space.runs_dir, at(c.runs_dir));
        // Registry and evidence lie directly below the root in both layouts. Only the runs get a
        // folder per stem when the directory is shared, as in runs/alpha.
        EXPECT_EQ(space.registry_dir, root / "registry");
        EXPECT_EQ(space.evidence_dir, root / "evidence");
        EXPECT_TRUE(space.runs_trace);
    }
}

TEST_F(FlowSpaceTest, NothingIsCreated) {
    // Covers both layouts: alpha has its stem directory, other has none and would share the tree.
    make_dir("alpha");
    (void)open_flow_space(at("alpha.velm"));
    (void)open_flow_space(at("other.velm"));
    EXPECT_FALSE(exists("alpha/runs"));
    EXPECT_FALSE(exists("alpha/registry"));
    EXPECT_FALSE(exists("runs"));
    EXPECT_FALSE(exists("alpha.velm"));
}

struct SettingsCase {
    std::string name;
    std::string text;
    bool runs_trace;
    std::string runs_dir; // empty: the default alpha/runs; else as written
};

TEST_F(FlowSpaceTest, SettingsLines) {
    // Only the value "false", in whatever letter case, switches traces off. With "false # c" the
    // comment is part of the value, so traces stay on. A byte-order mark becomes part of the first
    // key, which is then unknown, while the second line still counts. 0xC3 needs a continuation
    // byte and 0x28 is none, so the two valid lines before it are lost too.
    const std::vector<SettingsCase> cases = {
        {"false in capitals switches traces off", "storage.runs_trace = FALSE\n", false, ""},
        {"no, 0 and the empty value leave them on",
         "storage.runs_trace = no\nstorage.runs_trace = 0\nstorage.runs_trace =\n", true, ""},
        {"the last occurrence wins", "storage.runs_trace = false\nstorage.runs_trace = true\n",
         true, ""},
        {"a comment after the value belongs to it", "storage.runs_trace = false # c\n", true, ""},
        {"a line starting with # is a comment", "   # storage.runs_trace = false\n", true, ""},
        {"keys compare with letter case", "Storage.Runs_Trace = false\n", true, ""},
        {"a byte-order mark spoils the first key only",
         "\xEF\xBB\xBFstorage.runs_trace = false\nstorage.runs = first-line-ok\n", true,
         "first-line-ok"},
        {"carriage returns are trimmed", "storage.runs_trace=false\r\nstorage.runs = traces\r\n",
         false, "traces"},
        {"only the first = splits", "storage.runs = x = y\n", true, "x = y"},
        {"an absolute runs directory is taken as written", "storage.runs = /srv/traces/alpha\n",
         true, "/srv/traces/alpha"},
        {"lines without = and unknown keys are skipped",
         "storage.runs_trace false\nstorage.other = false\n", true, ""},
        {"invalid UTF-8 discards the whole file",
         "storage.runs_trace = false\nstorage.runs = t\n\xC3\x28\n", true, ""},
    };

    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        make_dir("alpha");
        write("alpha.velkspace", c.text);
        const FlowSpace space = open_flow_space(at("alpha.velm"));
        EXPECT_EQ(space.runs_trace, c.runs_trace);
        // A relative runs directory is expected exactly as written: "traces" is not joined to the
        // root or to the tree.
        EXPECT_EQ(space.runs_dir, c.runs_dir.empty() ? at("alpha/runs") : fs::path(c.runs_dir));
        EXPECT_EQ(space.root, at("alpha"));
    }
}

TEST_F(FlowSpaceTest, SettingsThatAreNoRegularFileAreIgnored) {
    make_dir("alpha");
    // A directory takes the place of the settings file; opening the space must still succeed with
    // the defaults.
    make_dir("alpha.velkspace");
    EXPECT_TRUE(open_flow_space(at("alpha.velm")).runs_trace);
}

// A FIFO is never opened (a reader would wait for a writer), and a settings
// file beyond 1 MiB is ignored whole, its first line included.
TEST_F(FlowSpaceTest, SettingsThatAreFifosOrBeyondOneMibAreIgnored) {
    make_dir("alpha");
    ASSERT_EQ(::mkfifo(at("alpha.velkspace").c_str(), 0600), 0);
    // Runs in a thread of its own, so that a blocking open shows up as a failure after a minute
    // instead of hanging the test run.
    auto opened =
        std::async(std::launch::async, [this] { return open_flow_space(at("alpha.velm")); });
    if (opened.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        ADD_FAILURE() << "open_flow_space waits on the FIFO";
        // Opening for reading and writing does not wait on a Linux FIFO. It gives a stuck reader
        // its writer, and closing it then ends the input, so that get() below can return.
        const int writer = ::open(at("alpha.velkspace").c_str(), O_RDWR | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    EXPECT_TRUE(opened.get().runs_trace);

    make_dir("beta");
    std::string big = "storage.runs_trace = false\n";
    // The first line takes 27 bytes and the # signs fill up the rest as one comment line, so the
    // only thing wrong with the file is its size: 1048577 bytes, one too many.
    big.resize(1024 * 1024 + 1, '#');
    write("beta.velkspace", big);
    EXPECT_TRUE(open_flow_space(at("beta.velm")).runs_trace);
    // One byte less is exactly 1 MiB, which is still read, so the first line now switches traces
    // off.
    big.resize(1024 * 1024);
    write("beta.velkspace", big);
    EXPECT_FALSE(open_flow_space(at("beta.velm")).runs_trace);
}

// The space holds its root open from the moment it is computed; copies share
// it, and comparing spaces looks at the paths only.
TEST_F(FlowSpaceTest, RootIsHeldOpenAndSharedByCopies) {
    make_dir("alpha");
    const FlowSpace own = open_flow_space(at("alpha.velm"));
    ASSERT_NE(own.root_dir, nullptr);
    const FlowSpace copy = own;
    EXPECT_EQ(copy.root_dir, own.root_dir);
    // root_dir is not set here, so the two spaces can only be equal if the comparison leaves it
    // out.
    FlowSpace by_hand;
    by_hand.root = own.root;
    by_hand.runs_dir = own.runs_dir;
    by_hand.registry_dir = own.registry_dir;
    by_hand.evidence_dir = own.evidence_dir;
    EXPECT_EQ(by_hand, own);

    // The directory "gone" does not exist, so there is nothing to hold open. The call still
    // returns a space, only with a null root_dir.
    const FlowSpace missing = open_flow_space(at("gone/alpha.velm"));
    EXPECT_EQ(missing.root_dir, nullptr);
}

// The working directory is process-wide; the test puts it back.
class WorkingDirectory {
public:
    // The old directory is saved before the change. The overloads with an error code do not throw,
    // so a failed change is reported as a test failure.
    explicit WorkingDirectory(const fs::path& dir) {
        std::error_code ec;
        previous_ = fs::current_path(ec);
        fs::current_path(dir, ec);
        EXPECT_FALSE(ec) << ec.message();
    }
    // Runs as well when an ASSERT leaves the test early. The error is dropped because a destructor
    // must not throw.
    ~WorkingDirectory() {
        std::error_code ec;
        fs::current_path(previous_, ec);
    }
    // A copy would put the directory back a second time, possibly in the middle of another test.
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path previous_;
};

TEST_F(FlowSpaceTest, BareFileNameIsResolvedAgainstTheWorkingDirectory) {
    // Destroyed at the end of the test body, before TearDown, so the tree is no longer the working
    // directory when the fixture cleans up.
    const WorkingDirectory cwd(base());

    // A bare name has an empty parent path, so the root is empty and the directories stay
    // relative: "" / "registry" is "registry".
    const FlowSpace shared = open_flow_space("alpha.velm");
    EXPECT_EQ(shared.root, fs::path());
    EXPECT_EQ(shared.runs_dir, fs::path("runs/alpha"));
    EXPECT_EQ(shared.registry_dir, fs::path("registry"));

    make_dir("alpha");
    // The layout is worked out anew on each call: the same name gives an own space now that alpha
    // exists.
    const FlowSpace own = open_flow_space("alpha.velm");
    EXPECT_EQ(own.root, fs::path("alpha"));
    EXPECT_EQ(own.runs_dir, fs::path("alpha/runs"));
}

TEST_F(FlowSpaceTest, PathWithoutFileNameSharesItsDirectoryWithoutStem) {
    // "/" has no file name and hence no stem. The root becomes "." and the runs go straight into
    // ./runs, without a folder for the flow.
    const FlowSpace space = open_flow_space("/");
    EXPECT_EQ(space.root, fs::path("."));
    EXPECT_EQ(space.runs_dir, fs::path("./runs"));
}

} // namespace
} // namespace velk
