#pragma once

// The path guard: turns a path argument of a connector (taken from the flow
// or from run-time data) into a canonical path inside the flow root, or
// refuses it with one of six messages:
//
//   "Pfad nicht auflösbar: {} ({})"                  existing path that cannot
//                                                    be canonicalised (candidate,
//                                                    error)
//   "Pfad ohne Verzeichnis: {}"                      target without parent
//   "Pfad ohne Dateinamen: {}"                       target without final name
//   "Ziel-Verzeichnis nicht auflösbar: {} ({})"      target's parent (as derived,
//                                                    error)
//   "Flow-Verzeichnis nicht auflösbar: {} ({})"      root as stored, error
//   "Pfad liegt außerhalb des Flow-Verzeichnisses: {} (erlaubt: {})"
//                                                    canonical path, canonical root
//
// The candidate is the root joined with the argument (an absolute argument
// replaces the root). Nothing is created or changed; the file system is asked
// anew on every call.
//
// These answers are texts, and a text can be turned elsewhere by a link
// swapped in after the check. The connectors therefore never open the answer
// again: they open the file along it beneath the root held open
// (FlowSpace::root_dir), which decides; an escape met there is refused with
// the outside message above.

#include "velk/runtime/flow_space.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velk {

using GuardedPath = std::expected<std::filesystem::path, std::string>;

// The canonical path of the existing object the argument names, when it lies
// inside the root. Links are followed, so a link inside the root that leads
// outside is refused as outside.
[[nodiscard]] GuardedPath resolve_existing_path(const FlowSpace& space, std::string_view argument);

// The path to write: the canonical parent directory joined with the final
// name, which need not exist. When something of that name exists (a dangling
// link included), links are followed to the object that a write would reach,
// and that object's path is checked and answered instead: a link inside the
// root that points outside is refused as outside.
[[nodiscard]] GuardedPath resolve_target_path(const FlowSpace& space, std::string_view argument);

// `path` (canonical) when its leading components are exactly those of the
// canonical `root`; the root is canonicalised on every call.
[[nodiscard]] GuardedPath ensure_inside_root(const std::filesystem::path& root,
                                             const std::filesystem::path& path);

} // namespace velk
