// atomic_replace, atomic_replace_at and StagedReplace on a real directory:
// replacing, creating, failing without damage, and clearing away the
// temporary files of writers that were killed.

#include "velk/base/os/atomic_file.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;
using WriteResult = std::expected<void, std::error_code>;

// Every directory of this program lives below one root that is removed only
// at the end: a directory made after another was removed may get its inode
// number, even its creation time, and a process that already looked through
// the removed one for stale temporary files would take the new one for it.
const fs::path& test_root() {
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "velk-atomic-XXXXXX").native();
        return ::mkdtemp(pattern.data()) == nullptr ? fs::path() : fs::path(pattern);
    }();
    return root;
}

class RemoveTestRoot : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ec;
        if (!test_root().empty())
            fs::remove_all(test_root(), ec);
    }
};
[[maybe_unused]] ::testing::Environment* const remove_test_root =
    ::testing::AddGlobalTestEnvironment(new RemoveTestRoot);

// Closes the descriptor it owns.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

// The exit status of a child, or -1 when it did not end within `limit` (it
// is killed then), so that a hanging writer fails the test instead of the
// whole suite.
int wait_bounded(pid_t child, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        ::usleep(5000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sets the modification time `seconds_ago`; the entry itself, not what a
// link points to.
bool age(const fs::path& path, std::time_t seconds_ago) {
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - seconds_ago, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

constexpr std::time_t two_hours = 2 * 60 * 60;

class AtomicReplaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(test_root().empty());
        std::string pattern = (test_root() / "dir-XXXXXX").native();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }

    static void put(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string get(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The names in a directory: a temporary file left behind shows here.
    static std::vector<std::string> names_in(const fs::path& dir) {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().native());
        return names;
    }

    fs::path dir_;
};

TEST_F(AtomicReplaceTest, ReplacesTheWholeContent) {
    const fs::path file = dir_ / "flow.velm";
    put(file, "a long earlier content that is longer than the new one");
    ASSERT_TRUE(atomic_replace(file, "neu").has_value());
    EXPECT_EQ(get(file), "neu");
    EXPECT_THAT(names_in(dir_), ElementsAre("flow.velm"));
}

TEST_F(AtomicReplaceTest, CreatesMissingFilesWithAnyBytes) {
    const std::string bytes("nul\0byte\xff\n", 10);
    ASSERT_TRUE(atomic_replace(dir_ / "new.bin", bytes).has_value());
    EXPECT_EQ(get(dir_ / "new.bin"), bytes);
    ASSERT_TRUE(atomic_replace(dir_ / "empty.txt", "").has_value());
    EXPECT_EQ(get(dir_ / "empty.txt"), "");
    EXPECT_THAT(names_in(dir_), UnorderedElementsAre("new.bin", "empty.txt"));
}

TEST_F(AtomicReplaceTest, LongestFileNamesStillWork) {
    const std::string name(255, 'n');
    ASSERT_TRUE(atomic_replace(dir_ / name, "x").has_value());
    EXPECT_EQ(get(dir_ / name), "x");
    EXPECT_THAT(names_in(dir_), ElementsAre(name));
}

TEST_F(AtomicReplaceTest, KeepsThePermissionsOfTheReplacedFile) {
    const fs::path file = dir_ / "config.json";
    put(file, "{}");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(atomic_replace(file, "{\"a\":1}").has_value());
    EXPECT_EQ(fs::status(file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(AtomicReplaceTest, DirectoryThatIsAFileFailsAndChangesNothing) {
    put(dir_ / "runs", "a file where a directory is expected");
    const auto result = atomic_replace(dir_ / "runs" / "trace.json", "{}");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), std::error_code(ENOTDIR, std::system_category()));
    EXPECT_EQ(get(dir_ / "runs"), "a file where a directory is expected");
    EXPECT_THAT(names_in(dir_), ElementsAre("runs"));
}

TEST_F(AtomicReplaceTest, FailedRenameLeavesTheTargetAndNoTemporaryFile) {
    fs::create_directory(dir_ / "taken");
    put(dir_ / "taken" / "keep.txt", "kept");
    put(dir_ / "old.txt", "old");

    const auto result = atomic_replace(dir_ / "taken", "new");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), std::error_code(EISDIR, std::system_category()));
    EXPECT_EQ(get(dir_ / "taken" / "keep.txt"), "kept");
    EXPECT_EQ(get(dir_ / "old.txt"), "old");
    EXPECT_THAT(names_in(dir_), UnorderedElementsAre("taken", "old.txt"));
}

// A staged replacement: parts written at their offsets in any order, the
// target untouched until the commit, which keeps the target's permissions.
TEST_F(AtomicReplaceTest, StagedPartsBecomeTheFileOnlyAtCommit) {
    const fs::path file = dir_ / "trace.json";
    put(file, "old");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    auto staged = StagedReplace::begin(file);
    ASSERT_TRUE(staged.has_value()) << staged.error().message();
    ASSERT_TRUE(staged->write_at(6, "world").has_value());
    ASSERT_TRUE(staged->write_at(0, "hello ").has_value());
    // A flush on the way writes nothing to the target; what was written
    // reads back, up to the content's end.
    ASSERT_TRUE(staged->flush().has_value());
    EXPECT_EQ(get(file), "old");
    EXPECT_EQ(staged->read_at(4, 100).value(), "o world");
    EXPECT_EQ(names_in(dir_).size(), 2u);

    ASSERT_TRUE(staged->commit().has_value());
    EXPECT_EQ(get(file), "hello world");
    EXPECT_THAT(names_in(dir_), ElementsAre("trace.json"));
    EXPECT_EQ(fs::status(file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(staged->write_at(0, "x").error(), std::errc::bad_file_descriptor);
    EXPECT_EQ(staged->commit().error(), std::errc::bad_file_descriptor);
    EXPECT_EQ(staged->flush().error(), std::errc::bad_file_descriptor);
    EXPECT_EQ(staged->read_at(0, 1).error(), std::errc::bad_file_descriptor);
}

TEST_F(AtomicReplaceTest, StagedReplaceDroppedOrFailingLeavesTheTargetAndNoTemporaryFile) {
    put(dir_ / "old.txt", "old");
    {
        auto staged = StagedReplace::begin(dir_ / "old.txt");
        ASSERT_TRUE(staged.has_value());
        ASSERT_TRUE(staged->write_at(0, "never committed").has_value());
    }
    EXPECT_EQ(get(dir_ / "old.txt"), "old");
    EXPECT_THAT(names_in(dir_), ElementsAre("old.txt"));

    fs::create_directory(dir_ / "taken");
    put(dir_ / "taken" / "keep.txt", "kept");
    auto over_directory = StagedReplace::begin(dir_ / "taken");
    ASSERT_TRUE(over_directory.has_value());
    ASSERT_TRUE(over_directory->write_at(0, "new").has_value());
    const auto committed = over_directory->commit();
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error(), std::error_code(EISDIR, std::system_category()));
    EXPECT_EQ(get(dir_ / "taken" / "keep.txt"), "kept");
    EXPECT_THAT(names_in(dir_), UnorderedElementsAre("taken", "old.txt"));

    const auto in_a_file = StagedReplace::begin(dir_ / "old.txt" / "t");
    ASSERT_FALSE(in_a_file.has_value());
    EXPECT_EQ(in_a_file.error(), std::error_code(ENOTDIR, std::system_category()));
}

TEST_F(AtomicReplaceTest, PathsWithoutFileNameOrWithNulAreRefused) {
    EXPECT_FALSE(atomic_replace(dir_ / "", "x").has_value());
    EXPECT_FALSE(
        atomic_replace(fs::path(dir_.native() + std::string("/a\0b", 4)), "x").has_value());
    EXPECT_TRUE(names_in(dir_).empty());
}

TEST_F(AtomicReplaceTest, NamesThatAreNotOnePathComponentAreRefused) {
    const Fd dir(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(dir.get(), 0);
    fs::create_directory(dir_ / "sub");
    for (const std::string& name :
         {std::string(), std::string("."), std::string(".."), std::string("sub/file"),
          std::string("/tmp/file"), std::string("file/"), std::string("a\0b", 3)}) {
        const auto result = atomic_replace_at(dir.get(), name, "x");
        ASSERT_FALSE(result.has_value()) << name;
        EXPECT_EQ(result.error(), std::make_error_code(std::errc::invalid_argument)) << name;
    }
    EXPECT_THAT(names_in(dir_), ElementsAre("sub"));
    EXPECT_THAT(names_in(dir_ / "sub"), IsEmpty());
}

TEST_F(AtomicReplaceTest, DescriptorsThatHoldNoDirectoryFail) {
    put(dir_ / "plain.txt", "plain");
    const Fd file(::open((dir_ / "plain.txt").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(file.get(), 0);
    const struct {
        int fd;
        int error;
    } cases[] = {{-1, EBADF}, {file.get(), ENOTDIR}};
    for (const auto& c : cases) {
        const auto result = atomic_replace_at(c.fd, "x.txt", "x");
        ASSERT_FALSE(result.has_value()) << c.fd;
        EXPECT_EQ(result.error(), std::error_code(c.error, std::system_category())) << c.fd;
    }
    EXPECT_THAT(names_in(dir_), ElementsAre("plain.txt"));
}

// The same rules hold for a path and for a directory held open, read-only or
// with O_PATH (which can neither list nor flush the directory by itself).
struct Form {
    const char* label;
    std::function<WriteResult(const fs::path& dir, const std::string& name, std::string_view)>
        write;
};

void PrintTo(const Form& form, std::ostream* out) {
    *out << form.label;
}

WriteResult write_at(const fs::path& dir, int flags, const std::string& name,
                     std::string_view bytes) {
    const Fd fd(::open(dir.c_str(), flags | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    return atomic_replace_at(fd.get(), name, bytes);
}

const Form forms[] = {
    {"Path", [](const fs::path& dir, const std::string& name,
                std::string_view bytes) { return atomic_replace(dir / name, bytes); }},
    {"ReadOnlyDescriptor",
     [](const fs::path& dir, const std::string& name, std::string_view bytes) {
         return write_at(dir, O_RDONLY, name, bytes);
     }},
    {"PathDescriptor", [](const fs::path& dir, const std::string& name,
                          std::string_view bytes) { return write_at(dir, O_PATH, name, bytes); }},
};

class AtomicReplaceFormTest : public AtomicReplaceTest, public ::testing::WithParamInterface<Form> {
protected:
    WriteResult write(const std::string& name, std::string_view bytes) {
        return GetParam().write(dir_, name, bytes);
    }
};

// A reader that opened the old file, seen here through a second link to it,
// keeps the old bytes: the new content goes to a new file.
TEST_P(AtomicReplaceFormTest, OtherLinksToTheOldFileKeepTheOldBytes) {
    put(dir_ / "trace.json", "old content");
    fs::create_hard_link(dir_ / "trace.json", dir_ / "reader.json");
    ASSERT_TRUE(write("trace.json", "new").has_value());
    EXPECT_EQ(get(dir_ / "trace.json"), "new");
    EXPECT_EQ(get(dir_ / "reader.json"), "old content");
    EXPECT_EQ(fs::hard_link_count(dir_ / "trace.json"), 1u);
    EXPECT_THAT(names_in(dir_), UnorderedElementsAre("trace.json", "reader.json"));
}

TEST_P(AtomicReplaceFormTest, SymbolicLinksAreReplacedNotFollowed) {
    put(dir_ / "target.txt", "kept");
    fs::permissions(dir_ / "target.txt", fs::perms::owner_read);
    fs::create_symlink("target.txt", dir_ / "live");
    fs::create_symlink("nowhere.txt", dir_ / "dangling");
    for (const std::string name : {"live", "dangling"}) {
        ASSERT_TRUE(write(name, "new " + name).has_value()) << name;
        const fs::file_status status = fs::symlink_status(dir_ / name);
        EXPECT_EQ(status.type(), fs::file_type::regular) << name;
        EXPECT_NE(status.permissions(), fs::perms::owner_read) << name;
        EXPECT_EQ(get(dir_ / name), "new " + name);
    }
    EXPECT_EQ(get(dir_ / "target.txt"), "kept");
    EXPECT_THAT(names_in(dir_), UnorderedElementsAre("target.txt", "live", "dangling"));
}

TEST_P(AtomicReplaceFormTest, KeepsThePermissionBitsOfTheReplacedFile) {
    for (const mode_t mode : {0600, 0640, 0755, 0444, 0}) {
        const std::string name = "mode-" + std::to_string(mode);
        put(dir_ / name, "old");
        ASSERT_EQ(::chmod((dir_ / name).c_str(), mode), 0);
        ASSERT_TRUE(write(name, "new").has_value()) << name;
        struct stat st {};
        ASSERT_EQ(::stat((dir_ / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
        EXPECT_EQ(get(dir_ / name), "new");
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, AtomicReplaceFormTest, ::testing::ValuesIn(forms),
                         [](const auto& info) { return std::string(info.param.label); });

// Cleaning up after killed writers. Each process looks through a directory
// once, so the cleanup is watched from forked children that have not yet
// written there.
class StaleTemporaryTest : public AtomicReplaceTest {
protected:
    // Lays down a regular file, a directory or a symbolic link (to an old
    // regular file) under `name`, last modified `seconds_ago`.
    enum class Kind { File, Directory, Link };
    struct Planted {
        std::string name;
        Kind kind;
        std::time_t seconds_ago;
        bool removed;
    };
    static bool plant(const fs::path& dir, const Planted& p) {
        const fs::path path = dir / p.name;
        std::error_code ec;
        switch (p.kind) {
        case Kind::File:
            put(path, "left over");
            break;
        case Kind::Directory:
            fs::create_directory(path, ec);
            break;
        case Kind::Link:
            put(dir / "link-target.txt", "old");
            age(dir / "link-target.txt", p.seconds_ago);
            fs::create_symlink("link-target.txt", path, ec);
            break;
        }
        return !ec && age(path, p.seconds_ago);
    }
};

TEST_F(StaleTemporaryTest, KilledWritersLeaveFilesThatTheNextProcessRemovesOnceOld) {
    const fs::path target = dir_ / "trace.velktrace";
    const std::regex temporary(R"(\.trace\.velktrace\.velk-tmp-[0-9a-f]{16})");
    const std::size_t size = 256 * 1024;

    // Writers rewrite the trace until they are killed at a random moment:
    // some 300 rounds, and on until a kill has landed in a write, however
    // slow the machine. The deadline only ends a test that hangs.
    std::mt19937 random(20250314);
    std::uniform_int_distribution<useconds_t> delay_us(0, 4000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::vector<std::string> left;
    for (int round = 0; (round < 300 || left.empty()) && left.size() < 8 &&
                        std::chrono::steady_clock::now() < deadline;
         ++round) {
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const char go = 'g';
            (void)::write(started[1], &go, 1);
            for (unsigned i = 0;; ++i)
                (void)atomic_replace(target, std::string(size, static_cast<char>('a' + i % 26)));
        }
        ::close(started[1]);
        char go = 0;
        (void)::read(started[0], &go, 1);
        ::close(started[0]);
        ::usleep(delay_us(random));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        left.clear();
        for (const std::string& name : names_in(dir_)) {
            if (std::regex_match(name, temporary))
                left.push_back(name);
            else
                ASSERT_EQ(name, "trace.velktrace");
        }
    }
    ASSERT_FALSE(left.empty()) << "no writer was killed while it wrote";
    if (fs::exists(target)) {
        const std::string bytes = get(target);
        ASSERT_EQ(bytes.size(), size);
        EXPECT_EQ(bytes.find_first_not_of(bytes.front()), std::string::npos);
    }

    // All but one of the leftovers are made old; beside them lie old and new
    // entries that are not this writer's temporary files.
    std::vector<std::string> expected = names_in(dir_);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (i == 0 && left.size() > 1)
            continue;
        ASSERT_TRUE(age(dir_ / left[i], two_hours));
        std::erase(expected, left[i]);
    }
    const std::string digits = "0123456789abcdef";
    const Planted planted[] = {
        {".manifest.json.velk-tmp-" + digits, Kind::File, two_hours, true},
        {"." + std::string(228, 'n') + ".velk-tmp-" + digits, Kind::File, two_hours, true},
        {".fresh.json.velk-tmp-fedcba9876543210", Kind::File, 60, false},
        {".folder.velk-tmp-" + digits, Kind::Directory, two_hours, false},
        {".link.velk-tmp-" + digits, Kind::Link, two_hours, false},
        {"notes.txt", Kind::File, two_hours, false},
        {"trace.velktrace.velk-tmp-" + digits, Kind::File, two_hours, false},
        {".velk-tmp-" + digits, Kind::File, two_hours, false},
        {".x.velk-tmp-0123456789abcde", Kind::File, two_hours, false},
        {".x.velk-tmp-" + digits + "0", Kind::File, two_hours, false},
        {".x.velk-tmp-0123456789ABCDEF", Kind::File, two_hours, false},
        {".x.velk-tmp-0123456789abcdeg", Kind::File, two_hours, false},
        {".x.velk-tmp-" + digits + ".bak", Kind::File, two_hours, false},
        {".x.velk_tmp-" + digits, Kind::File, two_hours, false},
        {"x.velk-tmp-" + digits, Kind::File, two_hours, false},
    };
    for (const Planted& p : planted) {
        ASSERT_TRUE(plant(dir_, p)) << p.name;
        if (!p.removed)
            expected.push_back(p.name);
    }
    expected.push_back("link-target.txt");
    expected.push_back("manifest.json");

    // A process that has not written here yet writes the manifest.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const Fd dir(::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ::_exit(atomic_replace_at(dir.get(), "manifest.json", "{}") ? 0 : 1);
    }
    ASSERT_EQ(wait_bounded(child, std::chrono::minutes(1)), 0);
    EXPECT_THAT(names_in(dir_), UnorderedElementsAreArray(expected));
}

TEST_F(StaleTemporaryTest, EachDirectoryIsLookedThroughOncePerProcess) {
    fs::create_directory(dir_ / "a");
    fs::create_directory(dir_ / "b");
    const std::string first = ".t.velk-tmp-0000000000000001";
    const std::string second = ".t.velk-tmp-0000000000000002";
    ASSERT_TRUE(plant(dir_ / "a", {first, Kind::File, two_hours, true}));
    ASSERT_TRUE(plant(dir_ / "b", {first, Kind::File, two_hours, true}));

    // Each step is checked in the child; its exit status names the first
    // step that went wrong.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto present = [&](const char* sub, const std::string& name) {
            return fs::exists(fs::symlink_status(dir_ / sub / name));
        };
        if (!atomic_replace(dir_ / "a" / "t", "1"))
            ::_exit(10);
        if (present("a", first) || !present("b", first))
            ::_exit(11);
        if (!plant(dir_ / "a", {second, Kind::File, two_hours, true}))
            ::_exit(12);
        if (!atomic_replace(dir_ / "b" / "t", "1") || present("b", first))
            ::_exit(13);
        if (!atomic_replace(dir_ / "a" / "t", "2") || !present("a", second))
            ::_exit(14);
        ::_exit(0);
    }
    EXPECT_EQ(wait_bounded(child, std::chrono::minutes(1)), 0)
        << "10/13/14: a write failed or 13 left b's old file; 11: the first write did not "
           "clean a or cleaned b; 14: a was looked through a second time";
}

// A process that has not written into `dir` yet writes "manifest.json" there,
// which looks the directory through for stale temporary files; true when it
// wrote.
bool write_from_another_process(const fs::path& dir) {
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
        ::_exit(atomic_replace(dir / "manifest.json", "{}") ? 0 : 1);
    return wait_bounded(child, std::chrono::seconds(60)) == 0;
}

// A temporary file that its writer still holds is left however old it looks;
// once the writer lets go (killed, say), the same file is stale.
TEST_F(StaleTemporaryTest, HeldTemporariesAreLeftUntilReleased) {
    const std::string name = ".trace.velktrace.velk-tmp-0123456789abcdef";
    ASSERT_TRUE(plant(dir_, {name, Kind::File, two_hours, false}));
    {
        const Fd writer(::open((dir_ / name).c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_GE(writer.get(), 0);
        ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
        ASSERT_TRUE(write_from_another_process(dir_));
        EXPECT_THAT(names_in(dir_), UnorderedElementsAre(name, "manifest.json"));
    }
    ASSERT_TRUE(write_from_another_process(dir_));
    EXPECT_THAT(names_in(dir_), ElementsAre("manifest.json"));
}

// A run's trace staged at its start and committed when the run ends, hours
// later: another program writing into the runs folder meanwhile leaves the
// staged file, and the commit brings the whole content into place.
TEST_F(StaleTemporaryTest, StagedReplacementWaitingForHoursSurvivesOtherWriters) {
    const fs::path target = dir_ / "run.velktrace";
    int staged_pipe[2];
    int go_pipe[2];
    ASSERT_EQ(::pipe(staged_pipe), 0);
    ASSERT_EQ(::pipe(go_pipe), 0);
    // Each step is checked in the writer; its exit status names the first
    // step that went wrong.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::close(staged_pipe[0]);
        ::close(go_pipe[1]);
        auto staged = StagedReplace::begin(target);
        if (!staged || !staged->write_at(0, "the whole trace"))
            ::_exit(10);
        const char ready = 'r';
        char go = 0;
        if (::write(staged_pipe[1], &ready, 1) != 1 || ::read(go_pipe[0], &go, 1) != 1)
            ::_exit(11);
        ::_exit(staged->commit() ? 0 : 12);
    }
    ::close(staged_pipe[1]);
    ::close(go_pipe[0]);
    char ready = 0;
    const bool staged = ::read(staged_pipe[0], &ready, 1) == 1;
    ::close(staged_pipe[0]);

    std::vector<std::string> temporaries = names_in(dir_);
    const bool one_temporary =
        staged && temporaries.size() == 1 && age(dir_ / temporaries[0], two_hours);
    const bool other_writer_wrote = one_temporary && write_from_another_process(dir_);
    const std::vector<std::string> during = names_in(dir_);
    const char go = 'g';
    (void)::write(go_pipe[1], &go, 1);
    ::close(go_pipe[1]);
    const int status = wait_bounded(writer, std::chrono::seconds(60));

    ASSERT_TRUE(one_temporary) << "the writer staged no single temporary file";
    ASSERT_TRUE(other_writer_wrote);
    EXPECT_THAT(during, UnorderedElementsAre(temporaries[0], "manifest.json"));
    EXPECT_EQ(status, 0) << "10: staging failed; 11: the pipe failed; 12: the commit failed";
    EXPECT_EQ(get(target), "the whole trace");
    EXPECT_THAT(names_in(dir_), UnorderedElementsAre("run.velktrace", "manifest.json"));
}

} // namespace
} // namespace velk
