// Opening beneath a directory: the kernel's walk (openat2) and the
// component-by-component walk used where the kernel lacks it give the same
// answer for every kind of path.

#include "space_test_support.hpp"
#include "velk/base/os/file_text.hpp"
#include "walk_scope.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

namespace velk {
namespace {

using confined::Walk;

// {tmp}/space is the directory opened beneath:
//   data/in.txt, data/sub/, data/sub/back -> ../in.txt, inner -> data/in.txt,
//   abs_inner -> {tmp}/space/data/in.txt, out_rel -> ../outside/secret.txt,
//   out_abs -> {tmp}/outside/secret.txt, out_dir -> ../outside,
//   dangling -> data/missing.txt, loop_a -> loop_b, loop_b -> loop_a
// beside it: outside/secret.txt.
class OpenBeneathTest : public test::TempTreeTest {
protected:
    void SetUp() override {
        TempTreeTest::SetUp();
        write("space/data/in.txt", "in");
        make_dir("space/data/sub");
        write("outside/secret.txt", "secret");
        // A relative link target counts from the directory that holds the link, not from the root:
        // data/sub/back with "../in.txt" therefore means data/in.txt, which stays inside.
        link("space/data/sub/back", "../in.txt");
        link("space/inner", "data/in.txt");
        // The target is absolute although the file lies inside the space. The table below expects
        // EXDEV for it, so an absolute link counts as leaving whatever it names.
        link("space/abs_inner", at("space/data/in.txt").native());
        link("space/out_rel", "../outside/secret.txt");
        link("space/out_abs", at("outside/secret.txt").native());
        link("space/out_dir", "../outside");
        link("space/dangling", "data/missing.txt");
        link("space/loop_a", "loop_b");
        link("space/loop_b", "loop_a");
        // O_PATH gives a descriptor that cannot be read from but can serve as the starting
        // directory of a walk, which is what the tests use it for.
        root_ = detail::UniqueFd(::open(at("space").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(root_.valid());
    }

    detail::UniqueFd root_;
};

// One path and its expected outcome. With `error` 0 the file must open and hold `content`;
// otherwise `content` is not looked at and stays empty.
struct BeneathCase {
    std::string path;    // "{tmp}" stands for the tree
    std::string content; // what the opened file holds, when `error` is 0
    int error;           // the errno of the refusal
};

TEST_F(OpenBeneathTest, BothWalksGiveTheSameAnswers) {
    const std::vector<BeneathCase> cases = {
        {"data/in.txt", "in", 0},
        {"./data/../data/in.txt", "in", 0},
        {"data/sub/../in.txt", "in", 0},
        {"inner", "in", 0},
        {"data/sub/back", "in", 0},
        {"../outside/secret.txt", "", EXDEV},
        {"data/../../outside/secret.txt", "", EXDEV},
        {"{tmp}/space/data/in.txt", "", EXDEV},
        {"abs_inner", "", EXDEV},
        {"out_rel", "", EXDEV},
        {"out_abs", "", EXDEV},
        {"out_dir/secret.txt", "", EXDEV},
        {"dangling", "", ENOENT},
        {"missing/in.txt", "", ENOENT},
        {"loop_a", "", ELOOP},
        {"data/in.txt/x", "", ENOTDIR},
    };
    // The walk is the outer loop, so one scope covers the whole table before the other walk gets
    // the same cases.
    for (const Walk walk : test::kBothWalks) {
        const test::WalkScope scope(walk);
        for (const BeneathCase& c : cases) {
            SCOPED_TRACE(c.path + " (" + test::walk_name(walk) + ")");
            // expand puts the real tree in place of "{tmp}", which turns that case into an
            // absolute path. It is refused with EXDEV even though it names data/in.txt inside the
            // space.
            auto opened = confined::open_beneath(root_.get(), expand(c.path), detail::kReadFlags);
            if (c.error != 0) {
                ASSERT_FALSE(opened.has_value());
                EXPECT_EQ(opened.error(), std::error_code(c.error, std::system_category()))
                    << opened.error().message();
                // ELOOP counts as leading outside as well: loop_a never leaves the space, yet must
                // answer true here, while ENOENT for "dangling" and ENOTDIR for "data/in.txt/x"
                // must answer false.
                EXPECT_EQ(confined::leads_outside(opened.error()),
                          c.error == EXDEV || c.error == ELOOP);
                continue;
            }
            ASSERT_TRUE(opened.has_value()) << opened.error().message();
            const auto bytes = detail::read_open_file(opened->get(), detail::kMiB);
            ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
            EXPECT_EQ(*bytes, c.content);
        }
    }
}

// Steps up are fine as long as they end no higher than the root: "data/sub/../.." goes down two
// levels and up two. One more ".." would be refused, as "../outside/secret.txt" is in the table
// above.
TEST_F(OpenBeneathTest, EmptyPathAndDotStepsOpenTheDirectoryItself) {
    for (const Walk walk : test::kBothWalks) {
        const test::WalkScope scope(walk);
        for (const std::string path : {"", ".", "data/..", "data/sub/../.."}) {
            SCOPED_TRACE(path);
            auto opened = confined::open_beneath(root_.get(), path, O_RDONLY | O_DIRECTORY);
            ASSERT_TRUE(opened.has_value()) << opened.error().message();
            struct stat seen {
            }, expected{};
            ASSERT_EQ(::fstat(opened->get(), &seen), 0);
            ASSERT_EQ(::stat(at("space").c_str(), &expected), 0);
            // Comparing inode numbers shows that the very same directory was opened, which a
            // successful open alone would not tell.
            EXPECT_EQ(seen.st_ino, expected.st_ino);
        }
    }
}

TEST_F(OpenBeneathTest, DirectoriesOpenThroughLinksThatStayInside) {
    link("space/data_link", "data");
    for (const Walk walk : test::kBothWalks) {
        const test::WalkScope scope(walk);
        auto dir = confined::open_beneath(root_.get(), "data_link", O_RDONLY | O_DIRECTORY);
        ASSERT_TRUE(dir.has_value()) << dir.error().message();
        // The descriptor from the first call becomes the starting directory of the second, so
        // "in.txt" is looked up in data, where the link led.
        auto file = confined::open_beneath(dir->get(), "in.txt", detail::kReadFlags);
        ASSERT_TRUE(file.has_value()) << file.error().message();
        // The directory opened is now the limit: ".." leads out of it.
        auto up = confined::open_beneath(dir->get(), "../inner", detail::kReadFlags);
        // The name exists: "data/../inner" from root_ would reach it. The refusal thus comes from
        // the narrower starting directory and not from a missing file.
        ASSERT_FALSE(up.has_value());
        EXPECT_EQ(up.error(), std::error_code(EXDEV, std::system_category()));
    }
}

} // namespace
} // namespace velk
