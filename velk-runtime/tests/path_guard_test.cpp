// The path guard on a real tree with real links: what it accepts, what it
// answers, and each of its six messages.

#include "space_test_support.hpp"
#include "velk/runtime/path_guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

// {tmp}/flows/alpha is the flow root:
//   data/in.txt, out/, inner -> data/in.txt,
//   linked_dir -> {tmp}/flows/beta, final_out -> {tmp}/flows/beta/in.txt,
//   dangling_out -> {tmp}/flows/beta/new.txt (missing),
//   dangling_in -> out/later.txt (missing)
// beside it: beta/in.txt, alpha2/x.txt.
class PathGuardTest : public test::TempTreeTest {
protected:
    void SetUp() override {
        // The base class has to set up first, since the calls below create files in its tree.
        TempTreeTest::SetUp();
        write("flows/alpha/data/in.txt", "in");
        make_dir("flows/alpha/out");
        write("flows/beta/in.txt", "beta");
        // The name begins with the text "alpha", so a guard that compared plain string prefixes
        // would take this sibling for a part of the root.
        write("flows/alpha2/x.txt", "x");
        // A relative link target counts from the directory of the link, here flows/alpha. The
        // links leading to beta are absolute.
        link("flows/alpha/inner", "data/in.txt");
        link("flows/alpha/linked_dir", at("flows/beta").native());
        link("flows/alpha/final_out", at("flows/beta/in.txt").native());
        link("flows/alpha/dangling_out", at("flows/beta/new.txt").native());
        link("flows/alpha/dangling_in", "out/later.txt");
        space_.root = at("flows/alpha");
    }

    FlowSpace space_;
};

struct GuardCase {
    std::string argument; // "{tmp}" stands for the tree
    // Messages are compared whole and may contain the placeholder too, so this string is expanded
    // just like the argument.
    std::string expected; // the path, or the message when `refused`
    bool refused;
};

// Shared by several arguments, because the message names the resolved path and not the one asked
// for: "../beta/in.txt" and "final_out" both end here.
constexpr char outside_beta[] =
    "Pfad liegt außerhalb des Flow-Verzeichnisses: {tmp}/flows/beta/in.txt "
    "(erlaubt: {tmp}/flows/alpha)";

// Everything must exist, the target of a link included, so dangling_in is refused although it
// points inside the root. Relative arguments start at the root, which makes the empty one the root
// itself. A path that cannot be resolved is reported as joined, before links are followed.
TEST_F(PathGuardTest, ExistingPaths) {
    const std::vector<GuardCase> cases = {
        {"data/in.txt", "{tmp}/flows/alpha/data/in.txt", false},
        {"./data/../data/in.txt", "{tmp}/flows/alpha/data/in.txt", false},
        {"{tmp}/flows/alpha/data/in.txt", "{tmp}/flows/alpha/data/in.txt", false},
        {"inner", "{tmp}/flows/alpha/data/in.txt", false},
        {"", "{tmp}/flows/alpha", false},
        {"../beta/in.txt", outside_beta, true},
        {"{tmp}/flows/beta/in.txt", outside_beta, true},
        {"linked_dir/in.txt", outside_beta, true},
        {"final_out", outside_beta, true},
        {"{tmp}/flows/alpha2/x.txt",
         "Pfad liegt außerhalb des Flow-Verzeichnisses: {tmp}/flows/alpha2/x.txt "
         "(erlaubt: {tmp}/flows/alpha)",
         true},
        {"missing.txt",
         "Pfad nicht auflösbar: {tmp}/flows/alpha/missing.txt "
         "(No such file or directory (os error 2))",
         true},
        {"dangling_in",
         "Pfad nicht auflösbar: {tmp}/flows/alpha/dangling_in "
         "(No such file or directory (os error 2))",
         true},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.argument);
        const GuardedPath answer = resolve_existing_path(space_, expand(c.argument));
        if (c.refused) {
            // The streamed value is evaluated only if the assertion fails, which is exactly when
            // an answer exists to print.
            ASSERT_FALSE(answer.has_value()) << *answer;
            EXPECT_EQ(answer.error(), expand(c.expected));
        } else {
            ASSERT_TRUE(answer.has_value()) << answer.error();
            // Compares the text, so a doubled separator would show, which path equality ignores.
            EXPECT_EQ(answer->native(), expand(c.expected));
        }
    }
}

// The file itself may be missing, but its directory must resolve. A final link is followed even if
// its target is missing: dangling_in becomes out/later.txt and is accepted, while dangling_out
// leads to beta and is refused. "sub/.." fails for its missing file name although sub does not
// exist either, so that check comes before the directory is resolved.
TEST_F(PathGuardTest, TargetPaths) {
    const std::vector<GuardCase> cases = {
        {"out/new.txt", "{tmp}/flows/alpha/out/new.txt", false},
        {"data/in.txt", "{tmp}/flows/alpha/data/in.txt", false},
        {"{tmp}/flows/alpha/out/new.txt", "{tmp}/flows/alpha/out/new.txt", false},
        {"out/new.txt/", "{tmp}/flows/alpha/out/new.txt", false},
        {"inner", "{tmp}/flows/alpha/data/in.txt", false},
        {"dangling_in", "{tmp}/flows/alpha/out/later.txt", false},
        {"../x.txt",
         "Pfad liegt außerhalb des Flow-Verzeichnisses: {tmp}/flows/x.txt "
         "(erlaubt: {tmp}/flows/alpha)",
         true},
        {"{tmp}/flows/alpha2/new.txt",
         "Pfad liegt außerhalb des Flow-Verzeichnisses: {tmp}/flows/alpha2/new.txt "
         "(erlaubt: {tmp}/flows/alpha)",
         true},
        {"linked_dir/new.txt",
         "Pfad liegt außerhalb des Flow-Verzeichnisses: {tmp}/flows/beta/new.txt "
         "(erlaubt: {tmp}/flows/alpha)",
         true},
        {"final_out", outside_beta, true},
        {"dangling_out",
         "Pfad liegt außerhalb des Flow-Verzeichnisses: {tmp}/flows/beta/new.txt "
         "(erlaubt: {tmp}/flows/alpha)",
         true},
        {"missing/new.txt",
         "Ziel-Verzeichnis nicht auflösbar: {tmp}/flows/alpha/missing "
         "(No such file or directory (os error 2))",
         true},
        {"data/in.txt/new.txt/x",
         "Ziel-Verzeichnis nicht auflösbar: {tmp}/flows/alpha/data/in.txt/new.txt "
         "(Not a directory (os error 20))",
         true},
        {"sub/..", "Pfad ohne Dateinamen: {tmp}/flows/alpha/sub/..", true},
        {"..", "Pfad ohne Dateinamen: {tmp}/flows/alpha/..", true},
        {"/", "Pfad ohne Verzeichnis: /", true},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.argument);
        const GuardedPath answer = resolve_target_path(space_, expand(c.argument));
        if (c.refused) {
            ASSERT_FALSE(answer.has_value()) << *answer;
            EXPECT_EQ(answer.error(), expand(c.expected));
        } else {
            ASSERT_TRUE(answer.has_value()) << answer.error();
            EXPECT_EQ(answer->native(), expand(c.expected));
        }
    }
}

TEST_F(PathGuardTest, MissingRoot) {
    FlowSpace gone;
    gone.root = at("flows/gone");

    // An existing path is canonicalised before the root, so a missing root
    // shows first as an unresolvable path.
    const GuardedPath relative = resolve_existing_path(gone, "in.txt");
    ASSERT_FALSE(relative.has_value());
    EXPECT_EQ(relative.error(), expand("Pfad nicht auflösbar: {tmp}/flows/gone/in.txt "
                                       "(No such file or directory (os error 2))"));

    const std::string expected = expand("Flow-Verzeichnis nicht auflösbar: {tmp}/flows/gone "
                                        "(No such file or directory (os error 2))");
    // This file exists outside the root, so resolving it succeeds and the missing root is the
    // first thing to fail. It must not be reported as a path outside.
    const GuardedPath existing = resolve_existing_path(gone, expand("{tmp}/flows/beta/in.txt"));
    ASSERT_FALSE(existing.has_value());
    EXPECT_EQ(existing.error(), expected);
    // Only the directory beta has to exist here, so new.txt being absent does not hide the root's
    // error.
    const GuardedPath target = resolve_target_path(gone, expand("{tmp}/flows/beta/new.txt"));
    ASSERT_FALSE(target.has_value());
    EXPECT_EQ(target.error(), expected);
}

// The file resolves to a path below alpha, which does not lie below "via" as text. It is accepted
// only if the root is resolved as well, and the answer names alpha, not the link.
TEST_F(PathGuardTest, RootReachedThroughALinkComparesCanonically) {
    link("via", at("flows/alpha").native());
    FlowSpace linked;
    linked.root = at("via");
    const GuardedPath answer = resolve_existing_path(linked, "data/in.txt");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, at("flows/alpha/data/in.txt"));
}

// The root counts as inside itself, its parent does not. Nothing exists at alpha/x/y, so the
// decision rests on the two paths alone and needs no file on disk.
TEST_F(PathGuardTest, EnsureInsideRootComparesWholeComponents) {
    EXPECT_TRUE(ensure_inside_root(at("flows/alpha"), at("flows/alpha")).has_value());
    EXPECT_TRUE(ensure_inside_root(at("flows/alpha"), at("flows/alpha/x/y")).has_value());
    EXPECT_FALSE(ensure_inside_root(at("flows/alpha"), at("flows/alpha2/x.txt")).has_value());
    EXPECT_FALSE(ensure_inside_root(at("flows/alpha"), at("flows")).has_value());
}

} // namespace
} // namespace velk
