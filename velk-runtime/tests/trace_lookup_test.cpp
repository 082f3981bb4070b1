/*
 * Shows how read_trace finds the file of a run and what it reports on failure. The lookup takes
 * the file named by the run's first manifest entry if that is a plain name present in the runs
 * directory, and otherwise the run id with .velktrace added. The lookup tests lay out files by
 * hand, with markers that tell them apart. The error's opening words tell a failed read from a
 * failed parse.
 */
#include "trace_test_support.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/trace.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

using trace_test::entry;
using trace_test::TempDir;
using trace_test::write_file;

// Stores a trace whose flow_version marks where it was found.
void put_trace(const std::filesystem::path& path, std::string run_id, std::string marker) {
    // Writes straight to the given path instead of through write_trace, so a trace can lie under a
    // name that does not follow from its fields.
    VelkTrace t = trace_test::trace(std::move(run_id));
    t.flow_version = std::move(marker);
    write_file(path, trace_to_json(t));
}

void put_manifest(const std::filesystem::path& runs, const std::vector<ManifestEntry>& entries) {
    write_file(runs / "manifest.json", manifest_to_json(entries));
}

// Where read_trace found the trace of `run_id`, or its error text.
std::string found(const std::filesystem::path& runs, std::string_view run_id) {
    const auto trace = read_trace(runs, run_id);
    return trace ? trace->flow_version : "error: " + trace.error();
}

TEST(ReadTraceLookup, FileNamedByTheManifestEntry) {
    TempDir runs;
    put_trace(runs / "named.velktrace", "run-1", "named");
    put_trace(runs / "run-1.velktrace", "run-1", "fallback");
    put_manifest(runs.path(), {entry("run-1", "f", "named.velktrace")});
    EXPECT_EQ(found(runs.path(), "run-1"), "named");
}

TEST(ReadTraceLookup, FallsBackToTheRunIdName) {
    struct Case {
        const char* what;
        std::vector<ManifestEntry> manifest;
        std::string manifest_text; // used when not empty, in place of `manifest`
    };
    // The damaged text lacks its closing brackets but names an existing file, so the manifest is
    // set aside rather than read up to the break. With two entries for run-1 the first decides:
    // its file is gone, and the second is not tried although its file exists.
    const std::vector<Case> cases = {
        {"no manifest", {}, ""},
        {"run id unknown", {entry("other", "f", "named.velktrace")}, ""},
        {"entry without file", {entry("run-1", "f", std::nullopt)}, ""},
        {"file deleted", {entry("run-1", "f", "deleted.velktrace")}, ""},
        {"only the first entry of the run id counts",
         {entry("run-1", "f", "deleted.velktrace"), entry("run-1", "f", "named.velktrace")},
         ""},
        {"ids differ in letter case", {entry("RUN-1", "f", "named.velktrace")}, ""},
        {"damaged manifest", {}, R"([{"run_id": "run-1", "file": "named.velktrace")"},
        {"manifest of the wrong shape", {}, R"({"run_id": "run-1"})"},
        {"file pointing up", {entry("run-1", "f", "../outside.velktrace")}, ""},
        {"file with a directory part", {entry("run-1", "f", "sub/named.velktrace")}, ""},
        {"absolute file", {entry("run-1", "f", "/outside.velktrace")}, ""},
        {"file names the directory itself", {entry("run-1", "f", ".")}, ""},
        {"file names the parent", {entry("run-1", "f", "..")}, ""},
        {"empty file", {entry("run-1", "f", "")}, ""},
    };
    for (const Case& c : cases) {
        TempDir space;
        // One level below the temporary directory, so that an entry pointing up has a real target:
        // following ../outside.velktrace would return outside instead of fallback.
        const auto runs = space / "runs";
        std::filesystem::create_directories(runs / "sub");
        put_trace(runs / "named.velktrace", "run-1", "named");
        put_trace(runs / "sub/named.velktrace", "run-1", "sub");
        put_trace(space / "outside.velktrace", "run-1", "outside");
        put_trace(runs / "run-1.velktrace", "run-1", "fallback");
        if (!c.manifest_text.empty()) {
            write_file(runs / "manifest.json", c.manifest_text);
        } else if (!c.manifest.empty()) {
            put_manifest(runs, c.manifest);
        }
        EXPECT_EQ(found(runs, "run-1"), "fallback") << c.what;
    }
}

TEST(ReadTraceLookup, MissingTraceUnderEveryNameIsAReadError) {
    // The last manifest gives its values by position instead of by key. However it is read,
    // neither gone nor run-1.velktrace exists, and the error speaks of the trace, not of the
    // manifest.
    for (const std::string manifest :
         {"", "[]", "not json", R"([["run-1", "s", "ok", "f", "gone"]])"}) {
        TempDir runs;
        if (!manifest.empty()) {
            write_file(runs / "manifest.json", manifest);
        }
        const auto trace = read_trace(runs.path(), "run-1");
        ASSERT_FALSE(trace) << manifest;
        EXPECT_TRUE(trace.error().starts_with("Trace-Datei lesen: ")) << trace.error();
        EXPECT_EQ(trace.error(), "Trace-Datei lesen: No such file or directory (os error 2)");
    }
}

TEST(ReadTraceLookup, StoredTraceIsReturnedEvenWithAnotherRunId) {
    TempDir runs;
    // The run id inside the file is not compared with the one asked for; the caller gets what the
    // entry's file holds.
    put_trace(runs / "named.velktrace", "someone-else", "named");
    put_manifest(runs.path(), {entry("run-1", "f", "named.velktrace")});
    const auto trace = read_trace(runs.path(), "run-1");
    ASSERT_TRUE(trace) << trace.error();
    EXPECT_EQ(trace->run_id, "someone-else");
}

TEST(ReadTraceLookup, RunIdsThatAreNoPlainNameReadNothingOutside) {
    TempDir space;
    const auto runs = space / "runs";
    std::filesystem::create_directories(runs);
    // A real trace lies where ../x would lead, so following that id would succeed and fail the
    // test. The id with a NUL would find runs/a.velktrace if it were cut there before the ending
    // is added. The ids tried give the same error as a missing file.
    put_trace(space / "x.velktrace", "../x", "outside");
    put_trace(space / "runs/a.velktrace", "a", "inside");
    for (const std::string& run_id :
         {std::string("../x"), std::string("/x"), std::string("a\0b", 3)}) {
        const auto trace = read_trace(runs, run_id);
        ASSERT_FALSE(trace) << run_id;
        EXPECT_TRUE(trace.error().starts_with("Trace-Datei lesen: ")) << trace.error();
        EXPECT_EQ(trace.error(), "Trace-Datei lesen: No such file or directory (os error 2)");
    }
}

TEST(ReadTraceLookup, EntryNamingADirectoryCountsAsExisting) {
    TempDir runs;
    // Existence alone decides the choice: the directory is taken, run-1.velktrace is not tried
    // afterwards, and the read ends in error 21.
    std::filesystem::create_directory(runs / "dir.velktrace");
    put_trace(runs / "run-1.velktrace", "run-1", "fallback");
    put_manifest(runs.path(), {entry("run-1", "f", "dir.velktrace")});
    const auto trace = read_trace(runs.path(), "run-1");
    ASSERT_FALSE(trace);
    EXPECT_TRUE(trace.error().starts_with("Trace-Datei lesen: ")) << trace.error();
    EXPECT_EQ(trace.error(), "Trace-Datei lesen: Is a directory (os error 21)");
}

TEST(ReadTraceFile, FailuresOfTheChosenFile) {
    struct Case {
        const char* what;
        std::string content;
        std::string prefix;
    };
    // Without a manifest the run id name is read. The byte FF occurs in no valid UTF-8 and is
    // reported as a read failure, while the trailing comma and the empty file are parse failures.
    const std::vector<Case> cases = {
        {"invalid UTF-8", "{\"run_id\": \"\xFF\"}", "Trace-Datei lesen: "},
        {"broken JSON", "{\n  \"run_id\": \"r\",\n}", "Trace-Parse: "},
        {"empty file", "", "Trace-Parse: "},
    };
    for (const Case& c : cases) {
        TempDir runs;
        write_file(runs / "run-1.velktrace", c.content);
        const auto trace = read_trace(runs.path(), "run-1");
        ASSERT_FALSE(trace) << c.what;
        EXPECT_TRUE(trace.error().starts_with(c.prefix)) << c.what << ": " << trace.error();
        if (c.prefix == "Trace-Parse: ") {
            EXPECT_NE(trace.error().find(" at line "), std::string::npos) << trace.error();
        }
    }
}

TEST(ReadTraceFile, WrittenTraceIsFoundThroughItsManifestEntry) {
    TempDir runs;
    VelkTrace written = trace_test::trace("3f2a9c1e-aaaa");
    written.records.push_back(trace_test::record(0, "e", "set", R"({"k": 1.0})"));
    const auto path = write_trace(runs.path(), written);
    ASSERT_TRUE(path) << path.error();
    // The written name ends in the shortened run id, _3f2a9c1e.velktrace, so the fallback
    // 3f2a9c1e-aaaa.velktrace does not exist and the trace can only be found through this entry.
    ManifestEntry e = entry(written.run_id, written.flow_id, manifest_file_of(*path));
    ASSERT_TRUE(update_manifest(runs.path(), e));
    EXPECT_EQ(read_trace(runs.path(), written.run_id), written);
}

} // namespace
} // namespace velk
