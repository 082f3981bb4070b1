// atomic_replace on a real directory: replacing, creating, and failing
// without damage.

#include "velk/core/atomic_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class AtomicReplaceTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    // dir_ is assigned only after success; if creation fails, TearDown gets an empty path instead
    // of the raw pattern.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velk-atomic-XXXXXX").native();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the caller goes on.
    static void put(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    // A missing file reads as an empty string, so a check for "" needs names_in() beside it to
    // show that the file exists.
    static std::string get(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The names in a directory: a temporary file left behind shows here.
    static std::vector<std::string> names_in(const fs::path& dir) {
        std::vector<std::string> names;
        // Directory iteration has no fixed order, so tests expecting several names compare them
        // unordered.
        for (const fs::directory_entry& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().native());
        return names;
    }

    fs::path dir_;
};

// The new content is shorter than the old, so a tail left over from overwriting in place would
// show.
TEST_F(AtomicReplaceTest, ReplacesTheWholeContent) {
    const fs::path file = dir_ / "flow.velm";
    put(file, "a long earlier content that is longer than the new one");
    ASSERT_TRUE(atomic_replace(file, "neu").has_value());
    EXPECT_EQ(get(file), "neu");
    EXPECT_THAT(names_in(dir_), ElementsAre("flow.velm"));
}

TEST_F(AtomicReplaceTest, CreatesMissingFilesWithAnyBytes) {
    // The length must be given, or the string would end at the NUL: 3 + 1 + 4 bytes, then \xff and
    // the newline, make 10.
    const std::string bytes("nul\0byte\xff\n", 10);
    ASSERT_TRUE(atomic_replace(dir_ / "new.bin", bytes).has_value());
    EXPECT_EQ(get(dir_ / "new.bin"), bytes);
    ASSERT_TRUE(atomic_replace(dir_ / "empty.txt", "").has_value());
    EXPECT_EQ(get(dir_ / "empty.txt"), "");
    EXPECT_THAT(names_in(dir_), UnorderedElementsAre("new.bin", "empty.txt"));
}

// 255 bytes is the usual limit for one file name, so a temporary name made by lengthening the
// target's name would be rejected.
TEST_F(AtomicReplaceTest, LongestFileNamesStillWork) {
    const std::string name(255, 'n');
    ASSERT_TRUE(atomic_replace(dir_ / name, "x").has_value());
    EXPECT_EQ(get(dir_ / name), "x");
    EXPECT_THAT(names_in(dir_), ElementsAre(name));
}

// Mode 0640 differs from both the 0600 of mkstemp and the common default of 0644, so the
// permissions must really come from the old file.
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

// The target is a directory, which a rename cannot replace with a file, hence EISDIR. The listing
// shows that the temporary file is gone too.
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

// Appending "" leaves a path that ends in a separator and has no file name.
TEST_F(AtomicReplaceTest, PathsWithoutFileNameOrWithNulAreRefused) {
    EXPECT_FALSE(atomic_replace(dir_ / "", "x").has_value());
    // The length 4 keeps the NUL inside the path. Passed on as a C string it would end at "/a", so
    // the empty directory below also shows that no file "a" was created.
    EXPECT_FALSE(
        atomic_replace(fs::path(dir_.native() + std::string("/a\0b", 4)), "x").has_value());
    EXPECT_TRUE(names_in(dir_).empty());
}

} // namespace
} // namespace velk
