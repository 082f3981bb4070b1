#include "velk/app/flow_list.hpp"

#include "velk/app/directories.hpp"
#include "velk/app/texts.hpp"
#include "velk/base/os/atomic_file.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/text/text.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>

namespace velk::app {

using velk::detail::os_error_text;
using velk::detail::path_text;

namespace {

namespace fs = std::filesystem;

// Whether the system reports file information for `path` (following a
// symbolic link); any failure counts as nothing there.
bool examinable(const fs::path& path) {
    std::error_code error;
    (void)fs::status(path, error);
    return !error;
}

// A FIFO, socket or device, or a link to one: nothing a flow can be read
// from, and opening a FIFO could wait for a writer. Regular files and
// folders are listed (a folder answers its own reading error when opened),
// and so is an entry whose type cannot be told, such as a dangling link.
bool is_special_file(const fs::directory_entry& entry) {
    std::error_code error;
    const fs::file_type type = entry.status(error).type();
    if (error)
        return false;
    return type == fs::file_type::fifo || type == fs::file_type::socket ||
           type == fs::file_type::character || type == fs::file_type::block;
}

// The file name without its last extension when that extension is exactly
// "velm"; none otherwise. A dot that opens the name starts no extension.
std::optional<std::string_view> flow_stem(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || file_name.substr(dot + 1) != "velm") {
        return std::nullopt;
    }
    return file_name.substr(0, dot);
}

} // namespace

std::expected<void, std::string> write_demo_flows(const AppEnv& env, const fs::path& dir) {
    for (const DemoFlow& demo : demo_flows()) {
        const fs::path target = dir / demo.file_name;
        // A user's edit of a demo flow is theirs to keep.
        if (examinable(target)) {
            continue;
        }
        if (auto written = atomic_replace(target, demo.bytes); !written) {
            return std::unexpected(localized_error(env, "err.firstRunDemo", written.error()));
        }
    }
    return {};
}

std::expected<std::vector<FlowListEntry>, std::string> list_flows(const AppEnv& env) {
    const fs::path dir = flows_dir(env);
    if (!examinable(dir)) {
        std::error_code error;
        fs::create_directories(dir, error);
        if (error) {
            return std::unexpected(os_error_text(error));
        }
    }
    if (auto demos = write_demo_flows(env, dir); !demos) {
        return std::unexpected(std::move(demos.error()));
    }
    if (!examinable(dir)) {
        return std::vector<FlowListEntry>{};
    }

    std::error_code error;
    fs::directory_iterator entries(dir, error);
    if (error) {
        return std::unexpected(os_error_text(error));
    }
    std::vector<FlowListEntry> flows;
    // A failed step of the listing ends it (the iterator becomes the end);
    // what was read so far is listed.
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& path = entries->path();
        const std::string file_name = path.filename().native();
        const auto stem = flow_stem(file_name);
        if (!stem || is_special_file(*entries)) {
            continue;
        }
        flows.push_back(FlowListEntry{
            is_valid_utf8(*stem) ? std::string(*stem) : std::string("unknown"),
            path_text(path),
        });
    }
    // std::string compares bytes as unsigned char: upper case before lower
    // case, a prefix before the longer name.
    std::stable_sort(
        flows.begin(), flows.end(),
        [](const FlowListEntry& a, const FlowListEntry& b) { return a.name < b.name; });
    return flows;
}

} // namespace velk::app
