#include "velk/runtime/path_guard.hpp"

#include "confined/guarded_location.hpp"
#include "path_parts.hpp"
#include "velk/base/os/display_text.hpp"

#include <fmt/format.h>

#include <expected>
#include <string>
#include <system_error>

namespace velk {

namespace {

namespace fs = std::filesystem;
using detail::os_error_text;
using detail::path_text;

// Following more links than this is a loop, as for the kernel.
constexpr int max_link_hops = 40;

bool has_nul(const fs::path& path) noexcept {
    return path.native().find('\0') != std::string::npos;
}

// The canonical form of an existing path; a path holding a NUL byte names
// nothing the operating system could look up.
std::expected<fs::path, std::string> canonical_of(const fs::path& path) {
    if (has_nul(path))
        return std::unexpected(std::string("file name contained an unexpected NUL byte"));
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec)
        return std::unexpected(os_error_text(ec));
    return canonical;
}

fs::path candidate_of(const FlowSpace& space, std::string_view argument) {
    return space.root / fs::path(std::string(argument));
}

std::string unresolvable_target_dir(const fs::path& parent, const std::string& error) {
    return fmt::format("Ziel-Verzeichnis nicht auflösbar: {} ({})", path_text(parent), error);
}

// A path whose parent is canonical and whose final name is not "." or "..":
// when the final name is a link, the object the link leads to, reached the
// same way (canonical parent, final name), so that the answer is where a
// write through the link lands. Anything else is answered unchanged.
GuardedPath follow_final_links(fs::path target) {
    if (has_nul(target))
        return target; // no such object; opening it fails later
    for (int hop = 0; hop < max_link_hops; ++hop) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(target, ec);
        if (ec || !fs::is_symlink(status))
            return target;

        fs::path resolved = fs::canonical(target, ec);
        if (!ec)
            return resolved;

        // A dangling link (or one of a loop): take its text one step further.
        const fs::path link = fs::read_symlink(target, ec);
        if (ec)
            return std::unexpected(
                fmt::format("Pfad nicht auflösbar: {} ({})", path_text(target), os_error_text(ec)));
        const fs::path next = link.is_absolute() ? link : target.parent_path() / link;
        const auto parent = detail::path_parent(next);
        const auto name = detail::path_file_name(next);
        if (!parent)
            return std::unexpected(fmt::format("Pfad ohne Verzeichnis: {}", path_text(next)));
        if (!name)
            return std::unexpected(fmt::format("Pfad ohne Dateinamen: {}", path_text(next)));
        auto canonical_parent = canonical_of(*parent);
        if (!canonical_parent)
            return std::unexpected(unresolvable_target_dir(*parent, canonical_parent.error()));
        target = *canonical_parent / *name;
    }
    return std::unexpected(
        fmt::format("Pfad nicht auflösbar: {} ({})", path_text(target),
                    os_error_text(std::make_error_code(std::errc::too_many_symbolic_link_levels))));
}

// The location of an answered path, or the message.
GuardedPath path_of(detail::GuardedAnswer answer) {
    if (!answer)
        return std::unexpected(std::move(answer.error()));
    return std::move(answer->path);
}

} // namespace

namespace detail {

std::string outside_root_message(const fs::path& path, const fs::path& canonical_root) {
    return fmt::format("Pfad liegt außerhalb des Flow-Verzeichnisses: {} (erlaubt: {})",
                       path_text(path), path_text(canonical_root));
}

std::string unresolvable_root_message(const fs::path& root, const std::string& error) {
    return fmt::format("Flow-Verzeichnis nicht auflösbar: {} ({})", path_text(root), error);
}

GuardedAnswer guard_inside_root(const fs::path& root, const fs::path& path) {
    const auto canonical_root_or = canonical_of(root);
    if (!canonical_root_or)
        return std::unexpected(unresolvable_root_message(root, canonical_root_or.error()));
    const fs::path& canonical_root = *canonical_root_or;

    // Component by component: "/flows/alpha2" does not lie in "/flows/alpha".
    auto inside = path.begin();
    for (const fs::path& part : canonical_root) {
        if (inside == path.end() || *inside != part)
            return std::unexpected(outside_root_message(path, canonical_root));
        ++inside;
    }
    fs::path relative;
    for (; inside != path.end(); ++inside) {
        if (!inside->empty())
            relative /= *inside;
    }
    return GuardedLocation{path, canonical_root, std::move(relative)};
}

GuardedAnswer guard_existing(const FlowSpace& space, std::string_view argument) {
    const fs::path candidate = candidate_of(space, argument);
    const auto canonical = canonical_of(candidate);
    if (!canonical)
        return std::unexpected(
            fmt::format("Pfad nicht auflösbar: {} ({})", path_text(candidate), canonical.error()));
    return guard_inside_root(space.root, *canonical);
}

GuardedAnswer guard_target(const FlowSpace& space, std::string_view argument) {
    const fs::path candidate = candidate_of(space, argument);
    const auto parent = detail::path_parent(candidate);
    if (!parent)
        return std::unexpected(fmt::format("Pfad ohne Verzeichnis: {}", path_text(candidate)));
    const auto name = detail::path_file_name(candidate);
    if (!name)
        return std::unexpected(fmt::format("Pfad ohne Dateinamen: {}", path_text(candidate)));

    const auto canonical_parent = canonical_of(*parent);
    if (!canonical_parent)
        return std::unexpected(unresolvable_target_dir(*parent, canonical_parent.error()));

    GuardedPath target = follow_final_links(*canonical_parent / *name);
    if (!target)
        return std::unexpected(std::move(target.error()));
    return guard_inside_root(space.root, *target);
}

} // namespace detail

GuardedPath ensure_inside_root(const fs::path& root, const fs::path& path) {
    return path_of(detail::guard_inside_root(root, path));
}

GuardedPath resolve_existing_path(const FlowSpace& space, std::string_view argument) {
    return path_of(detail::guard_existing(space, argument));
}

GuardedPath resolve_target_path(const FlowSpace& space, std::string_view argument) {
    return path_of(detail::guard_target(space, argument));
}

} // namespace velk
