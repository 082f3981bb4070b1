#pragma once

// The path guard's answers together with what opening beneath the root
// needs: the canonical root the path was checked against and the path
// relative to it. resolve_existing_path and resolve_target_path
// (path_guard.hpp) answer the `path` of these; their messages are the same.

#include "velk/runtime/flow_space.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velk::detail {

struct GuardedLocation {
    std::filesystem::path path;           // canonical, inside the root
    std::filesystem::path canonical_root; // the root as canonicalised for the check
    std::filesystem::path relative;       // path below canonical_root; empty for the root
};

using GuardedAnswer = std::expected<GuardedLocation, std::string>;

// resolve_existing_path with the location.
[[nodiscard]] GuardedAnswer guard_existing(const FlowSpace& space, std::string_view argument);

// resolve_target_path with the location.
[[nodiscard]] GuardedAnswer guard_target(const FlowSpace& space, std::string_view argument);

// ensure_inside_root with the location: `path` must be canonical.
[[nodiscard]] GuardedAnswer guard_inside_root(const std::filesystem::path& root,
                                              const std::filesystem::path& path);

// "Pfad liegt außerhalb des Flow-Verzeichnisses: {} (erlaubt: {})".
[[nodiscard]] std::string outside_root_message(const std::filesystem::path& path,
                                               const std::filesystem::path& canonical_root);

// "Flow-Verzeichnis nicht auflösbar: {} ({})" with the root as stored.
[[nodiscard]] std::string unresolvable_root_message(const std::filesystem::path& root,
                                                    const std::string& error);

} // namespace velk::detail
