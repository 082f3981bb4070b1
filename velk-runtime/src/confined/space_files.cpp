/*
 * Turns an argument or a path of the space into an open descriptor in two stages. The guard first
 * answers a canonical location, then open_below walks its relative part from the root descriptor,
 * so the open does not depend on the tree still being as the guard saw it. Failures of both stages
 * end as an OpenFailure: Refused carries a finished message, Io an error code with its path, and
 * describe makes one text of either.
 */
#include "confined/space_files.hpp"

#include "confined/guarded_location.hpp"
#include "confined/open_beneath.hpp"
#include "confined/read_beneath.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/os/file_text.hpp"

#include <fcntl.h>

namespace velk::confined {

namespace {

namespace fs = std::filesystem;
using Kind = OpenFailure::Kind;

std::unexpected<OpenFailure> refused(std::string message) {
    return std::unexpected(OpenFailure{Kind::Refused, std::move(message), {}, {}});
}

std::unexpected<OpenFailure> io_failure(std::error_code error, fs::path path) {
    return std::unexpected(OpenFailure{Kind::Io, {}, error, std::move(path)});
}

// `relative` opened beneath the root; `at` names the path in messages.
std::expected<detail::UniqueFd, OpenFailure> open_below(const FlowSpace& space,
                                                        const detail::GuardedLocation& at,
                                                        const fs::path& relative, int flags) {
    // This shared_ptr has to outlive the open and the error lookup below: when root_of opened the
    // directory just for this call, it is the owner of the descriptor.
    const auto root = root_of(space);
    if (!root)
        return std::unexpected(root.error());
    auto opened = open_beneath((*root)->fd(), relative, flags);
    if (opened)
        return std::move(*opened);
    // Tested before the Io answer, so that an escape met while opening reads the same as one the
    // guard finds.
    if (leads_outside(opened.error()))
        return refused(detail::outside_root_message(at.path, at.canonical_root));
    return io_failure(named_open_error((*root)->fd(), relative, opened.error()), at.path);
}

} // namespace

std::expected<std::shared_ptr<const detail::RootDir>, OpenFailure> root_of(const FlowSpace& space) {
    // The paths are compared as written, so a changed `root` is not served by the descriptor of
    // the old one. A root opened further down is not stored in the space; the next call opens it
    // again.
    if (space.root_dir && space.root_dir->path() == space.root)
        return space.root_dir;
    auto opened = detail::RootDir::open(space.root);
    if (!opened)
        return refused(
            detail::unresolvable_root_message(space.root, detail::os_error_text(opened.error())));
    return std::move(*opened);
}

std::expected<FlowFile, OpenFailure> open_existing(const FlowSpace& space,
                                                   std::string_view argument) {
    auto at = detail::guard_existing(space, argument);
    if (!at)
        return refused(std::move(at.error()));
    auto fd = open_below(space, *at, at->relative, detail::kReadFlags);
    if (!fd)
        return std::unexpected(std::move(fd.error()));
    return FlowFile{std::move(*fd), std::move(at->path)};
}

std::expected<FlowTarget, OpenFailure> open_target(const FlowSpace& space,
                                                   std::string_view argument) {
    auto at = detail::guard_target(space, argument);
    if (!at)
        return refused(std::move(at.error()));
    // A link that leads to the root itself: there is no name to replace in
    // a directory below it, and writing over a directory fails anyway.
    if (at->relative.empty())
        return io_failure(std::make_error_code(std::errc::is_a_directory), at->path);
    // For "a/b.txt" this opens "a" and leaves "b.txt" as the name. For "b.txt" the parent path is
    // empty, which open_beneath takes as the root directory itself.
    auto dir = open_below(space, *at, at->relative.parent_path(), O_RDONLY | O_DIRECTORY);
    if (!dir)
        return std::unexpected(std::move(dir.error()));
    return FlowTarget{std::move(*dir), at->relative.filename().native(), std::move(at->path)};
}

std::expected<FlowFile, OpenFailure> open_space_path(const FlowSpace& space, const fs::path& path,
                                                     int flags) {
    if (path.native().find('\0') != std::string::npos)
        return io_failure(std::make_error_code(std::errc::invalid_argument), path);
    std::error_code error;
    // canonical() needs the whole path to exist, so a missing file ends as Io with the path as
    // given, before the root check is reached.
    const fs::path canonical = fs::canonical(path, error);
    if (error)
        return io_failure(error, path);
    auto at = detail::guard_inside_root(space.root, canonical);
    if (!at)
        return refused(std::move(at.error()));
    auto fd = open_below(space, *at, at->relative, flags);
    if (!fd)
        return std::unexpected(std::move(fd.error()));
    return FlowFile{std::move(*fd), std::move(at->path)};
}

std::string describe(const OpenFailure& failure) {
    if (failure.kind == Kind::Refused)
        return failure.message;
    return detail::os_error_text(failure.error);
}

} // namespace velk::confined
