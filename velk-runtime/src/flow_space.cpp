#include "velk/runtime/flow_space.hpp"

#include "confined/root_dir.hpp"
#include "path_parts.hpp"
#include "read_caps.hpp"
#include "velk/base/os/file_text.hpp"
#include "velk/base/text/ascii.hpp"
#include "velk/base/text/text.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace velk {

namespace {

// The file name without its last extension. A name whose only "." leads
// (".velm") and a name without "." are their own stem. None when the path has
// no file name or the name is not valid UTF-8.
std::optional<std::string> flow_stem(const std::filesystem::path& flow_path) {
    const std::optional<std::filesystem::path> name = detail::path_file_name(flow_path);
    if (!name)
        return std::nullopt;
    const std::string& text = name->native();
    if (!is_valid_utf8(text))
        return std::nullopt;
    const std::size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return text;
    return text.substr(0, dot);
}

void apply_settings(std::string_view text, FlowSpace& space) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        const std::string_view line = trim_white_space(raw);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = trim_white_space(line.substr(0, eq));
        const std::string_view value = trim_white_space(line.substr(eq + 1));

        if (key == "storage.runs_trace") {
            space.runs_trace = !equals_ignoring_ascii_case(value, "false");
        } else if (key == "storage.runs") {
            space.runs_dir = std::filesystem::path(std::string(value));
        }
    }
}

// The root held open when it can be opened now; otherwise it is opened where
// it is used (confined/space_files.hpp).
void hold_root(FlowSpace& space) {
    if (auto opened = detail::RootDir::open(space.root))
        space.root_dir = std::move(*opened);
}

} // namespace

FlowSpace open_flow_space(const std::filesystem::path& flow_path) {
    const std::filesystem::path dir =
        detail::path_parent(flow_path).value_or(std::filesystem::path("."));
    const std::optional<std::string> stem = flow_stem(flow_path);

    std::error_code ec;
    if (stem && std::filesystem::is_directory(dir / *stem, ec)) {
        FlowSpace space;
        space.root = dir / *stem;
        space.runs_dir = space.root / "runs";
        space.registry_dir = space.root / "registry";
        space.evidence_dir = space.root / "evidence";
        space.runs_trace = true;

        hold_root(space);

        // Tested before opening, so that no device is ever opened; the read
        // checks again what it opened.
        const std::filesystem::path settings = dir / (*stem + ".velkspace");
        if (std::filesystem::is_regular_file(settings, ec)) {
            if (auto text = detail::read_utf8_file(settings, detail::read_cap::space_settings))
                apply_settings(*text, space);
        }
        return space;
    }

    FlowSpace space;
    space.root = dir;
    space.registry_dir = space.root / "registry";
    space.evidence_dir = space.root / "evidence";
    space.runs_trace = true;
    space.runs_dir = stem ? space.root / "runs" / *stem : space.root / "runs";
    hold_root(space);
    return space;
}

} // namespace velk
