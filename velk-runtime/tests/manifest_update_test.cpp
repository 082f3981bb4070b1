/*
 * Runs update_manifest and read_manifest against real directories and compares the resulting
 * manifest.json byte for byte or entry by entry. An update creates the directory, takes the lock,
 * reads the old entries, replaces the first one with the same run_id or appends, and writes the
 * file. The failure tests block one of these steps each and check the message prefix that belongs
 * to it, and that what was on disk is still there. Reading needs neither the lock nor an existing
 * directory.
 */
#include "trace_test_support.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/run_locks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velk {
namespace {

using trace_test::entry;
using trace_test::read_file;
using trace_test::TempDir;
using trace_test::test_data;
using trace_test::write_file;

// A failed read is reported but does not stop the test, and gives an empty list. Where a caller
// expects an empty list, the check in here is therefore the only one that notices the failure.
std::vector<ManifestEntry> entries_of(const std::filesystem::path& runs) {
    auto entries = read_manifest(runs);
    EXPECT_TRUE(entries) << entries.error();
    return entries ? std::move(*entries) : std::vector<ManifestEntry>{};
}

// Neither space nor space/runs exists beforehand, so the update has to create both levels. The
// expected text ends at the bracket, without a line feed.
TEST(UpdateManifest, CreatesDirectoryAndFileWithOneEntry) {
    TempDir dir;
    const auto runs = dir / "space/runs";
    ASSERT_TRUE(update_manifest(runs, entry("r1", "f", "x.velktrace")));
    EXPECT_EQ(read_file(runs / "manifest.json"), R"([
  {
    "run_id": "r1",
    "started_at": "2025-03-14T09:26:53Z",
    "status": "ok",
    "flow_id": "f",
    "file": "x.velktrace"
  }
])");
}

// The first update creates the file and the second appends to it, so the golden file covers both
// paths. A change to indentation, key order or escaping has to be made there too.
TEST(UpdateManifest, FileIsByteExact) {
    TempDir runs;
    ASSERT_TRUE(update_manifest(
        runs.path(),
        ManifestEntry{"3f2a9c1e-5b7d-4e21-9a0c-6d8e2f1b4c3a", "2025-03-14T09:26:53Z", "ok",
                      "invoice check", "2025-03-14_092653_invoice-check_3f2a9c1e.velktrace"}));
    ASSERT_TRUE(update_manifest(runs.path(), ManifestEntry{"run \"2\"", "2025-03-14T10:00:00Z",
                                                           "awaiting", "Prüfung", std::nullopt}));
    EXPECT_EQ(read_file(runs / "manifest.json"), read_file(test_data("golden/manifest.json")));
}

TEST(UpdateManifest, ReplacesInPlaceOrAppends) {
    struct Case {
        const char* what;
        std::vector<ManifestEntry> before;
        ManifestEntry update;
        std::vector<ManifestEntry> after;
    };
    // Differs from the old entry "b" in every field but the id, so a field left over from the old
    // entry shows up in the comparison.
    const ManifestEntry replaced{"b", "2026-01-01T00:00:00Z", "error", "g", "new.velktrace"};
    const std::vector<Case> cases = {
        {"known id keeps its position, all five fields replaced",
         {entry("a"), entry("b", "f", "old.velktrace", "awaiting"), entry("c")},
         replaced,
         {entry("a"), replaced, entry("c")}},
        {"ids differing in letter case are different runs",
         {entry("a"), entry("B")},
         replaced,
         {entry("a"), entry("B"), replaced}},
        {"of two entries with the id only the first is replaced",
         {entry("b", "f", "1"), entry("a"), entry("b", "f", "2")},
         replaced,
         {replaced, entry("a"), entry("b", "f", "2")}},
        {"any status text is kept",
         {entry("a")},
         entry("z", "f", std::nullopt, "Abgebrochen?"),
         {entry("a"), entry("z", "f", std::nullopt, "Abgebrochen?")}},
    };
    for (const Case& c : cases) {
        TempDir runs;
        write_file(runs / "manifest.json", manifest_to_json(c.before));
        ASSERT_TRUE(update_manifest(runs.path(), c.update)) << c.what;
        EXPECT_EQ(entries_of(runs.path()), c.after) << c.what;
    }
}

// Whether the file was the writer's own (untouched entries copied) or
// written by hand (all entries written anew), the result is byte for byte
// what writing the updated entries gives.
TEST(UpdateManifest, FileIsTheUpdatedEntriesWrittenWhole) {
    // Text that makes copying entries by their bytes hard: escapes, control characters and
    // multi-byte characters. The id "b" occurs twice, at index 1 and 3, and an update of "b" may
    // touch only index 1.
    const std::vector<ManifestEntry> odd = {
        {"esc \"q\" \\ \n\t\x01\x1F", "2025-03-14T09:26:53Z", "ok", "Prüfung €", "x.velktrace"},
        {"b", "", "awaiting", "\xF0\x9F\x98\x80", std::nullopt},
        {"a\xEF\xBF\xBD", "s", "ok", "f", "y"},
        {"b", "s", "error", "f", "second b"},
    };
    const std::string written = manifest_to_json(odd);
    // The same data model in a layout the writer does not produce: reversed keys, an array entry,
    // other white space. The last id is spelled with escapes and reads as "c/", so an id must be
    // compared after decoding, not as raw text.
    const std::string by_hand =
        R"([{"file": "x", "flow_id": "f", "status": "ok", "started_at": "s", "run_id": "a"},)"
        "\r\n\t[\"b\", \"s\", \"ok\", \"f\"], {\"run_id\": \"\\u0063\\/\", \"started_at\": \"s\","
        " \"status\": \"ok\", \"flow_id\": \"f\", \"file\": null}]\n";
    struct Case {
        const char* what;
        std::string before;
        ManifestEntry update;
    };
    // The two last cases are one small step away from the writer's own form, a final line feed and
    // a P written as an escape. Both still parse to the same entries, but the result must contain
    // neither. The same-size case changes a single byte of the file, the last one of a four-byte
    // character, so an unchanged length must not be taken for unchanged content.
    const std::vector<Case> cases = {
        {"written: first entry, longer",
         written,
         {odd[0].run_id, "2025-03-14T09:26:53Z", "awaiting", "Prüfung € und mehr", "z"}},
        {"written: middle entry, shorter", written, entry("b", "g", std::nullopt, "ok")},
        {"written: same size", written, {"b", "", "awaiting", "\xF0\x9F\x98\x81", std::nullopt}},
        {"written: last entry", written, {"a\xEF\xBF\xBD", "t", "error", "f", std::nullopt}},
        {"written: appended", written, entry("new \"one\"", "Ärger", "n.velktrace")},
        {"written: an id that is not UTF-8 is new", written, entry("a\xFF")},
        {"written: one entry replaced",
         manifest_to_json(std::span(odd).first(1)),
         {odd[0].run_id, "t", "error", "f", std::nullopt}},
        {"written: empty", "[]", entry("a")},
        {"by hand: replaced", by_hand, entry("b", "g", "new.velktrace")},
        {"by hand: escaped id replaced", by_hand, entry("c/", "g")},
        {"by hand: appended", by_hand, entry("d")},
        {"by hand: empty", "[ ]", entry("a")},
        {"written plus a line feed", written + "\n", entry("b")},
        {"written with a needless escape",
         written.substr(0, written.find("Pr")) + "\\u0050" + written.substr(written.find("Pr") + 1),
         entry("b")},
    };
    for (const Case& c : cases) {
        auto entries = parse_manifest(c.before);
        ASSERT_TRUE(entries) << c.what << ": " << entries.error().text();
        // A plain model of the update: the first entry with exactly this id is overwritten,
        // otherwise the new one goes to the end. The id "a\xFF" equals no entry here, not even the
        // one with the replacement character.
        const auto known = std::ranges::find(*entries, c.update.run_id, &ManifestEntry::run_id);
        if (known != entries->end()) {
            *known = c.update;
        } else {
            entries->push_back(c.update);
        }
        TempDir runs;
        write_file(runs / "manifest.json", c.before);
        ASSERT_TRUE(update_manifest(runs.path(), c.update)) << c.what;
        EXPECT_EQ(read_file(runs / "manifest.json"), manifest_to_json(*entries)) << c.what;
        // The file is compared with entries that went through the writer and the reader as well,
        // because an id that is not UTF-8 cannot come back from JSON with its original bytes.
        const auto reread = parse_manifest(manifest_to_json(*entries));
        ASSERT_TRUE(reread) << c.what;
        EXPECT_EQ(entries_of(runs.path()), *reread) << c.what;
    }
}

// Rewriting keeps just the five known fields. A missing file key and an explicit null both read as
// no file and are both written as null.
TEST(UpdateManifest, ExtraKeysGoAndAbsentFilesStayNull) {
    TempDir runs;
    write_file(runs / "manifest.json",
               R"([{"run_id": "a", "extra": [1, {"x": 2}], "started_at": "s", "status": "ok",)"
               R"( "flow_id": "f"}, ["b", "s", "ok", "f", null]])");
    ASSERT_TRUE(update_manifest(runs.path(), entry("c")));
    const std::string text = read_file(runs / "manifest.json");
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_EQ(entries_of(runs.path()),
              (std::vector<ManifestEntry>{{"a", "s", "ok", "f", std::nullopt},
                                          {"b", "s", "ok", "f", std::nullopt},
                                          entry("c")}));
    EXPECT_NE(text.find(R"("file": null)"), std::string::npos);
}

// An empty file is an error, unlike a missing one, which reads as an empty list. Invalid UTF-8
// fails as a read ("lesen") before parsing begins, while a byte-order mark is left to the parser,
// which refuses it. Reader and updater must report the same text.
TEST(UpdateManifest, UnreadableManifestIsNeverOverwritten) {
    struct Case {
        const char* what;
        std::string content;
        const char* prefix;
    };
    const std::vector<Case> cases = {
        {"empty file", "", "manifest.json parse: "},
        {"white space only", " \n", "manifest.json parse: "},
        {"broken JSON", "[{\"run_id\": \"a\"", "manifest.json parse: "},
        {"an object", R"({"run_id": "a"})", "manifest.json parse: "},
        {"an entry missing a field", R"([{"run_id": "a", "status": "ok", "flow_id": "f"}])",
         "manifest.json parse: "},
        {"a byte-order mark", "\xEF\xBB\xBF[]", "manifest.json parse: "},
        {"invalid UTF-8", "[\"\xC3\x28\"]", "manifest.json lesen: "},
    };
    for (const Case& c : cases) {
        TempDir runs;
        write_file(runs / "manifest.json", c.content);
        const auto updated = update_manifest(runs.path(), entry("new"));
        ASSERT_FALSE(updated) << c.what;
        EXPECT_TRUE(updated.error().starts_with(c.prefix)) << c.what << ": " << updated.error();
        EXPECT_EQ(read_file(runs / "manifest.json"), c.content) << c.what;
        const auto listed = read_manifest(runs.path());
        ASSERT_FALSE(listed) << c.what;
        EXPECT_EQ(listed.error(), updated.error()) << c.what;
    }
}

TEST(UpdateManifest, ParseMessageNamesThePosition) {
    TempDir runs;
    write_file(runs / "manifest.json", "[\n  {\"run_id\": 1}\n]");
    const auto updated = update_manifest(runs.path(), entry("new"));
    ASSERT_FALSE(updated);
    EXPECT_EQ(
        updated.error(),
        "manifest.json parse: invalid type: integer `1`, expected a string at line 2 column 14");
}

TEST(UpdateManifest, DirectoryNamedManifestIsAReadFailure) {
    TempDir runs;
    std::filesystem::create_directory(runs / "manifest.json");
    const auto updated = update_manifest(runs.path(), entry("new"));
    ASSERT_FALSE(updated);
    EXPECT_TRUE(updated.error().starts_with("manifest.json lesen: ")) << updated.error();
    EXPECT_EQ(updated.error(), "manifest.json lesen: Is a directory (os error 21)");
    const auto listed = read_manifest(runs.path());
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().starts_with("manifest.json lesen: ")) << listed.error();
    EXPECT_EQ(listed.error(), updated.error());
    EXPECT_TRUE(std::filesystem::is_directory(runs / "manifest.json"));
}

// Tries a runs path that is a file and one that lies below a file. The pattern fixes the form of
// the system's reason but leaves its wording and number open.
TEST(UpdateManifest, RunsDirThatIsAFileCannotBeCreated) {
    TempDir dir;
    write_file(dir / "runs", "file");
    for (const auto& runs : {dir / "runs", dir / "runs/below"}) {
        const auto updated = update_manifest(runs, entry("new"));
        ASSERT_FALSE(updated) << runs;
        EXPECT_TRUE(updated.error().starts_with("runs/-Verzeichnis: ")) << updated.error();
        EXPECT_THAT(updated.error(), testing::MatchesRegex("runs/-Verzeichnis: "
                                                           "[A-Z][a-z ]+ \\(os error [0-9]+\\)"));
    }
    EXPECT_EQ(read_file(dir / "runs"), "file");
}

// A directory sits where the lock file belongs, so the lock cannot be taken and the update must
// give up before it changes anything. The final read succeeds regardless of the lock.
TEST(UpdateManifest, UnusableLockFileRefusesTheUpdate) {
    TempDir runs;
    write_file(runs / "manifest.json", manifest_to_json(std::vector{entry("a")}));
    std::filesystem::create_directory(runs / ".manifest.lock");
    const auto updated = update_manifest(runs.path(), entry("new"));
    ASSERT_FALSE(updated);
    EXPECT_TRUE(updated.error().starts_with("manifest.json schreiben: ")) << updated.error();
    EXPECT_EQ(updated.error(), "manifest.json schreiben: Is a directory (os error 21)");
    EXPECT_EQ(entries_of(runs.path()), std::vector{entry("a")});
}

// update_manifest takes the same lock that this test holds until its end, so without re-entry it
// would block itself or fail. The second call spells the directory with a trailing dot, so the
// held lock must be recognised by the directory and not by the path's text.
TEST(UpdateManifest, HeldLockOfTheSameThreadIsReentered) {
    TempDir runs;
    auto lock = lock_runs_dir(runs.path());
    ASSERT_TRUE(lock) << lock.error();
    ASSERT_TRUE(update_manifest(runs.path(), entry("a")));
    ASSERT_TRUE(update_manifest(runs / ".", entry("b")));
    EXPECT_EQ(entries_of(runs.path()), (std::vector{entry("a"), entry("b")}));
}

TEST(ReadManifest, MissingOrEmptyListsNothing) {
    struct Case {
        const char* what;
        const char* content; // nullptr: no file
    };
    const Case cases[] = {
        {"no file", nullptr}, {"empty array", "[]"}, {"white space around", " \t\r\n[ ]\n"}};
    for (const Case& c : cases) {
        TempDir runs;
        if (c.content != nullptr) {
            write_file(runs / "manifest.json", c.content);
        }
        EXPECT_EQ(entries_of(runs.path()), std::vector<ManifestEntry>{}) << c.what;
    }
}

// Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a wrong
// reader would hang instead of failing. The update must also leave the FIFO in place and not put a
// regular file there.
TEST(ReadManifest, FifoInPlaceOfTheManifestDoesNotHoldTheReaderUp) {
    TempDir runs;
    ASSERT_EQ(::mkfifo((runs / "manifest.json").c_str(), 0600), 0);
    const auto listed = read_manifest(runs.path());
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), "manifest.json lesen: not a regular file (fifo)");
    EXPECT_FALSE(update_manifest(runs.path(), entry("a")));
    EXPECT_EQ(std::filesystem::status(runs / "manifest.json").type(),
              std::filesystem::file_type::fifo);
}

TEST(ReadManifest, CreatesNothing) {
    TempDir dir;
    const auto runs = dir / "space/runs";
    EXPECT_EQ(entries_of(runs), std::vector<ManifestEntry>{});
    EXPECT_FALSE(std::filesystem::exists(dir / "space"));
}

// A name that is not valid UTF-8 gives no value, and neither does a path ending in a slash, whose
// final component is empty.
TEST(ManifestFileOf, TakesTheFinalComponentWhenItIsText) {
    EXPECT_EQ(manifest_file_of("/runs/2025-03-14_092653_f_abc.velktrace"),
              "2025-03-14_092653_f_abc.velktrace");
    EXPECT_EQ(manifest_file_of("/runs/Prüfung.velktrace"), "Prüfung.velktrace");
    EXPECT_EQ(manifest_file_of("/runs/bad\xFF.velktrace"), std::nullopt);
    EXPECT_EQ(manifest_file_of("/runs/"), std::nullopt);
}

} // namespace
} // namespace velk
