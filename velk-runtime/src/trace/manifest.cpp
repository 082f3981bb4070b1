// Reading and updating the run manifest of a runs directory.

#include "velk/runtime/manifest.hpp"

#include "trace/file_io.hpp"
#include "velk/base/os/atomic_file.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/text/text.hpp"
#include "velk/runtime/run_locks.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velk {
namespace {

// The manifest's entries; none when the file does not exist. Any other
// failure to read it is an error.
std::expected<std::vector<ManifestEntry>, std::string>
load_manifest(const std::filesystem::path& path) {
    auto text = trace_detail::read_whole_file(path);
    if (!text) {
        if (text.error() == std::errc::no_such_file_or_directory) {
            return std::vector<ManifestEntry>{};
        }
        return std::unexpected(
            fmt::format("manifest.json lesen: {}", detail::os_error_text(text.error())));
    }
    // A text that reads as a manifest is UTF-8 throughout (the reader checks
    // every byte inside strings and refuses any other byte above 0x7F), so
    // the whole text is checked only to name a failure.
    auto entries = parse_manifest(*text);
    if (!entries) {
        if (!is_valid_utf8(*text)) {
            return std::unexpected(
                fmt::format("manifest.json lesen: {}", trace_detail::invalid_utf8_text));
        }
        return std::unexpected(fmt::format("manifest.json parse: {}", entries.error().text()));
    }
    return std::move(*entries);
}

} // namespace

std::expected<void, std::string> update_manifest(const std::filesystem::path& runs_dir,
                                                 ManifestEntry entry) {
    // Creates the directory; held from the read to the end of the write.
    auto lock = lock_runs_dir(runs_dir);
    if (!lock) {
        return std::unexpected(std::move(lock.error()));
    }
    const std::filesystem::path path = runs_dir / manifest_file_name;
    auto entries = load_manifest(path);
    if (!entries) {
        return std::unexpected(std::move(entries.error()));
    }
    const auto known = std::ranges::find(*entries, entry.run_id, &ManifestEntry::run_id);
    if (known != entries->end()) {
        *known = std::move(entry);
    } else {
        entries->push_back(std::move(entry));
    }
    if (auto written = atomic_replace(path, manifest_to_json(*entries)); !written) {
        return std::unexpected(
            fmt::format("manifest.json schreiben: {}", detail::os_error_text(written.error())));
    }
    return {};
}

std::expected<std::vector<ManifestEntry>, std::string>
read_manifest(const std::filesystem::path& runs_dir) {
    return load_manifest(runs_dir / manifest_file_name);
}

} // namespace velk
