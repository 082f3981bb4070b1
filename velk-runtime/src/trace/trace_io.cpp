// Writing a run's trace file and finding and reading it again.

#include "trace/file_io.hpp"
#include "trace/trace_lookup.hpp"
#include "velk/base/os/atomic_file.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/os/file_text.hpp"
#include "velk/base/text/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velk {
namespace trace_detail {

// Stores each run's trace as one file directly inside the runs directory and loads it back by run
// id. Writing narrows from a whole trace to one text to a list of text parts, so directory
// creation, the size limit and the staged replacement sit in write_trace_parts alone. Reading
// starts at the manifest, which may name the file; trace_path_for settles the path and
// read_trace_file loads and parses it. Failures on both ways come back as display text with a
// prefix naming the step.
std::expected<std::filesystem::path, std::error_code>
trace_path_for(const std::filesystem::path& runs_dir, const ManifestEntry* entry,
               std::string_view run_id) {
    if (entry != nullptr && entry->file && is_plain_file_name(*entry->file)) {
        std::filesystem::path named = runs_dir / *entry->file;
        std::error_code error;
        // Only existence counts here. A missing file gives a status that does not count as
        // existing, so the fallback name is tried and `error` is not looked at.
        if (std::filesystem::exists(std::filesystem::status(named, error))) {
            return named;
        }
    }
    std::string fallback = fmt::format("{}.velktrace", run_id);
    if (!is_plain_file_name(fallback)) {
        return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    }
    // Existence is not tested for the fallback; a missing file shows up as a read error in
    // read_trace_file.
    return runs_dir / fallback;
}

std::expected<VelkTrace, std::string>
read_trace_file(const std::expected<std::filesystem::path, std::error_code>& path) {
    // Taking the unopened result of trace_path_for gives a failed lookup the same message prefix
    // as a failed read.
    if (!path) {
        return std::unexpected(
            fmt::format("Trace-Datei lesen: {}", detail::os_error_text(path.error())));
    }
    // The path is the runs directory joined with one plain name.
    auto text = read_runs_file(path->parent_path(), path->filename().native());
    if (!text) {
        return std::unexpected(fmt::format("Trace-Datei lesen: {}", text.error().text));
    }
    // A text that reads as a trace is UTF-8 throughout (the reader checks
    // every byte inside strings and refuses any other byte above 0x7F), so
    // the whole text is checked only to name a failure.
    auto trace = parse_trace(*text);
    if (!trace) {
        if (!is_valid_utf8(*text)) {
            return std::unexpected(fmt::format("Trace-Datei lesen: {}", invalid_utf8_text));
        }
        return std::unexpected(fmt::format("Trace-Parse: {}", trace.error().text()));
    }
    return std::move(*trace);
}

} // namespace trace_detail

std::expected<std::filesystem::path, std::string> write_trace(const std::filesystem::path& runs_dir,
                                                              const VelkTrace& trace) {
    return write_trace_text(runs_dir, trace_file_name(trace), trace_to_json(trace));
}

std::expected<std::filesystem::path, std::string>
write_trace_text(const std::filesystem::path& runs_dir, std::string_view file_name,
                 std::string_view text) {
    // The span points at the parameter itself, which is enough because the parts are used up
    // before the call returns.
    return write_trace_parts(runs_dir, file_name, std::span<const std::string_view>(&text, 1));
}

std::expected<std::filesystem::path, std::string>
write_trace_parts(const std::filesystem::path& runs_dir, std::string_view file_name,
                  std::span<const std::string_view> parts) {
    std::error_code error;
    std::filesystem::create_directories(runs_dir, error);
    if (error) {
        return std::unexpected(
            fmt::format("Kann runs/-Verzeichnis nicht anlegen: {}", detail::os_error_text(error)));
    }
    std::filesystem::path path = runs_dir / file_name;
    const auto failed = [](std::error_code code) {
        return std::unexpected(
            fmt::format("Trace-Schreiben fehlgeschlagen: {}", detail::os_error_text(code)));
    };
    // A trace that could not be read back is not written.
    std::uint64_t size = 0;
    // The total is checked before anything is staged, so an oversized trace leaves an existing
    // file as it was. A total equal to the cap is still accepted.
    for (const std::string_view part : parts) {
        size += part.size();
    }
    if (size > runs_file_cap()) {
        return failed(detail::too_large_error(runs_file_cap()));
    }
    auto staged = StagedReplace::begin(path);
    if (!staged) {
        return failed(staged.error());
    }
    // Parts are joined without a separator: parts of 10 and 5 bytes go to offsets 0 and 10.
    std::uint64_t offset = 0;
    for (const std::string_view part : parts) {
        if (auto written = staged->write_at(offset, part); !written) {
            return failed(written.error());
        }
        offset += part.size();
    }
    if (auto committed = staged->commit(); !committed) {
        return failed(committed.error());
    }
    return path;
}

std::expected<VelkTrace, std::string> read_trace(const std::filesystem::path& runs_dir,
                                                 std::string_view run_id) {
    const auto manifest = read_manifest(runs_dir);
    const ManifestEntry* entry = nullptr;
    if (manifest) {
        const auto found = std::ranges::find(*manifest, run_id, &ManifestEntry::run_id);
        // With duplicate run ids the first entry wins. An unreadable manifest is no error here:
        // `entry` stays null and the name is built from the run id.
        if (found != manifest->end()) {
            entry = &*found;
        }
    }
    return trace_detail::read_trace_file(trace_detail::trace_path_for(runs_dir, entry, run_id));
}

} // namespace velk
