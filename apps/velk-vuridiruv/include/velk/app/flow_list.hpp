#pragma once

// The flow list of the page's picker and the two demo flows that a new
// installation starts with. Listing makes sure the flows directory exists
// and puts back each demo flow that is missing, at every call; a demo flow
// the user changed is kept as it is.

#include "velk/app/app_env.hpp"

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

// One flow file of the flows directory; JSON keys "name", "path", in this
// order.
struct FlowListEntry {
    // The file name without its last extension ("hello-velk" for
    // "hello-velk.velm"); "unknown" when that is not UTF-8.
    std::string name;
    // The flows directory joined with the file name, as text (each malformed
    // UTF-8 sequence replaced by U+FFFD).
    std::string path;

    bool operator==(const FlowListEntry&) const = default;
};

// A demo flow: its file name in the flows directory and its exact bytes
// (flow-language text, UTF-8, LF line ends), compiled into the program from
// the tree's demo-flows folder.
struct DemoFlow {
    std::string_view file_name;
    std::string_view bytes;
};

// "hello-velk.velm" (German, 672 bytes), then "hello-velk-en.velm" (English,
// 658 bytes): the order in which they are written.
[[nodiscard]] std::span<const DemoFlow> demo_flows() noexcept;

// Writes each demo flow, in demo_flows() order, that has no entry in `dir`
// (one that cannot be examined counts as missing); an existing entry is left
// untouched whatever it holds. Each file is replaced atomically, so a demo
// flow is never left half written. Fails at the first flow that cannot be
// written, the later ones untried, with "err.firstRunDemo" localized and the
// system's error as detail, e.g. "First-run demo write failed: Not a
// directory (os error 20)" when `dir` names a file.
[[nodiscard]] std::expected<void, std::string> write_demo_flows(const AppEnv& env,
                                                                const std::filesystem::path& dir);

// Command "list_flows": in the flows directory (flows_dir), which it creates
// with its missing parents when it cannot be examined, after write_demo_flows,
// the entries whose file name has the last extension exactly "velm" (the text
// after the last dot; a leading dot starts no extension, so ".velm" is not
// listed; the case counts, so "Flow.VELM" is not either; a folder named
// "x.velm" is; a FIFO, socket or device, or a link to one, is not, whatever
// its name), sorted by name in ascending byte order (Zeta, a, a-b, alpha),
// entries of equal name in listing order. An entry that cannot be read is
// skipped; a directory gone before the listing gives an empty list.
// Failures:
//   - the directory cannot be created or listed: the system's error itself,
//     "{message} (os error {number})", not localized, e.g.
//     "Not a directory (os error 20)" when a file stands on its path;
//   - a demo flow cannot be written: write_demo_flows's text.
[[nodiscard]] std::expected<std::vector<FlowListEntry>, std::string> list_flows(const AppEnv& env);

} // namespace velk::app
