#pragma once

// The flow space: the directories that belong to one flow file.
//
// A flow owns a space when a directory named after the file's stem stands
// beside it ("alpha.velm" and "alpha/"): that directory is the root, with
// "runs", "registry" and "evidence" inside, and the settings file
// "alpha.velkspace" beside it may switch traces off or move the runs
// directory. Otherwise the flow shares the directory of its file, and its
// runs go to "runs/<stem>" there.
//
// Files of the flow are opened beneath the root directory held open
// (root_dir), never by joining a path to the root and opening that again: a
// link swapped into the tree between a check and an open cannot lead out.

#include <filesystem>
#include <memory>

namespace velk {

namespace detail {
class RootDir; // confined/root_dir.hpp
} // namespace detail

struct FlowSpace {
    // The stem directory, or the directory of the flow file. Connectors may
    // read and write inside it (path_guard.hpp).
    std::filesystem::path root;
    // Trace files and manifest.json of the flow's runs.
    std::filesystem::path runs_dir;
    // root / "registry": the named reference lists.
    std::filesystem::path registry_dir;
    // root / "evidence"; carried along, read by nothing here.
    std::filesystem::path evidence_dir;
    // Whether runs write a trace and a manifest entry.
    bool runs_trace = true;
    // The root directory as open_flow_space found and opened it; shared by
    // every copy of the space. None when the root could not be opened then,
    // and in a space built field by field: the root is then opened anew
    // wherever a file beneath it is opened. Used only while `root` is still
    // the path it was opened from.
    std::shared_ptr<const detail::RootDir> root_dir;

    // The five fields; the held directory is not compared.
    [[nodiscard]] bool operator==(const FlowSpace& other) const {
        return root == other.root && runs_dir == other.runs_dir &&
               registry_dir == other.registry_dir && evidence_dir == other.evidence_dir &&
               runs_trace == other.runs_trace;
    }
};

// The space of the flow file at `flow_path` (which need not exist). Paths keep
// the form of `flow_path`: nothing is made absolute or canonical, and nothing
// is created. Never fails: a stem directory or settings file that cannot be
// examined or read counts as absent.
//
// Settings file lines (UTF-8; a file that is not is ignored whole): trimmed of
// Unicode white space; empty lines and lines starting with "#" skipped; the
// rest split at the first "=" into key and value, both trimmed, lines without
// "=" skipped. `storage.runs_trace` = false in any ASCII letter case switches
// traces off, any other value on; `storage.runs` = the runs directory as
// written. The last occurrence of a key wins; other keys are ignored. The
// settings file is read only when it is a regular file of at most 1 MiB.
//
// The root is opened (links followed) and held in `root_dir` when it is a
// directory.
[[nodiscard]] FlowSpace open_flow_space(const std::filesystem::path& flow_path);

} // namespace velk
