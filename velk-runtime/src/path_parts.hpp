#pragma once

// The lexical parent and final name of a path, read the way the flow space
// and the path guard need them: "." steps after the first one and empty steps
// (a trailing separator) mean nothing, so "a/b/" names b in a and "sub/."
// names sub; a bare root and the empty path have no parent, and a path ending
// in ".." (or consisting of ".") has no final name.

#include <filesystem>
#include <optional>

namespace velk::detail {

// The path without its final step: "" for a single relative step, "/" for
// "/x"; none for the empty path and for a bare root.
[[nodiscard]] std::optional<std::filesystem::path> path_parent(const std::filesystem::path& path);

// The final step when it is a name (not "." or ".."); none otherwise.
[[nodiscard]] std::optional<std::filesystem::path>
path_file_name(const std::filesystem::path& path);

} // namespace velk::detail
