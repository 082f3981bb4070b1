#pragma once

// Helpers shared by the trace, manifest and aggregation tests: a real
// temporary directory, whole-file helpers and small record builders.

#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_value.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/trace.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace velk {

// Readable failure output: the records as their file text.
inline void PrintTo(const ManifestEntry& entry, std::ostream* os) {
    *os << manifest_to_json(std::span(&entry, 1));
}

inline void PrintTo(const VelkTrace& trace, std::ostream* os) {
    *os << trace_to_json(trace);
}

inline void PrintTo(const TraceRecord& record, std::ostream* os) {
    *os << trace_to_json(VelkTrace{"", "", "", "", std::nullopt, "", {record}});
}

} // namespace velk

namespace velk::trace_test {

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it when the value goes away.
// Every trace and manifest write is flushed to the disk, which costs some
// 15 ms on a journaling file system; the tests rewrite files hundreds of
// times, so the directory lies in memory (/dev/shm) where there is one, and
// under the system's temporary directory otherwise. Renames behave the same.
class TempDir {
public:
    TempDir() {
        for (const fs::path& base : {fs::path("/dev/shm"), fs::temp_directory_path()}) {
            std::string pattern = (base / "velk-trace-XXXXXX").native();
            if (::mkdtemp(pattern.data()) != nullptr) {
                path_ = pattern;
                return;
            }
        }
        ADD_FAILURE() << "mkdtemp failed";
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

    [[nodiscard]] const fs::path& path() const noexcept { return path_; }
    [[nodiscard]] fs::path operator/(std::string_view name) const { return path_ / name; }

private:
    fs::path path_;
};

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline fs::path test_data(std::string_view name) {
    return fs::path(VELK_TEST_DATA_DIR) / name;
}

// A JSON value from its text; fails the test on a syntax error.
inline json::JsonValue json_of(std::string_view text) {
    auto value = json::parse_json(text);
    if (!value) {
        ADD_FAILURE() << "bad JSON in test: " << value.error().text();
        return {};
    }
    return std::move(*value);
}

inline TraceRecord record(std::uint64_t seq, std::string element_id, std::string kind,
                          std::string_view context_state, std::string status = "ok") {
    return TraceRecord{seq,
                       std::move(element_id),
                       std::move(kind),
                       "2025-03-14T09:26:53Z",
                       "2025-03-14T09:26:54Z",
                       json_of(context_state),
                       std::move(status)};
}

inline VelkTrace trace(std::string run_id, std::string flow_id = "invoice-check") {
    return VelkTrace{std::move(run_id), std::move(flow_id), "1.0", "2025-03-14T09:26:53Z",
                     std::nullopt,      "awaiting",         {}};
}

inline ManifestEntry entry(std::string run_id, std::string flow_id = "invoice-check",
                           std::optional<std::string> file = std::nullopt,
                           std::string status = "ok") {
    return ManifestEntry{std::move(run_id), "2025-03-14T09:26:53Z", std::move(status),
                         std::move(flow_id), std::move(file)};
}

} // namespace velk::trace_test
