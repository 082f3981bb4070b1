#pragma once

// Where the flow files live, whether developer mode is on, and the slot for a
// path waiting to be opened by the page.
//
// The flows directory is, the first that applies: "VELK_FLOWS_DIR"; the
// configured base directory ("flowsBaseDir") joined with "Flows"; the default
// base directory (home, "Documents", "VELK") joined with "Flows". Nothing is
// cached: every call reads the configuration anew, and nothing here creates
// or tests a directory. None of these operations fails.

#include "velk/app/app_env.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace velk::app {

// The home directory joined with "Documents" and "VELK" ("Documents" is the
// literal folder name); the relative "VELK" without a home directory.
[[nodiscard]] std::filesystem::path default_base_dir(const AppEnv& env);

// The configured "flowsBaseDir" with Unicode white space removed at both
// ends, taken as a path unchanged (no expansion; a relative one stays
// relative), when that leaves text; otherwise default_base_dir. Loads the
// configuration.
[[nodiscard]] std::filesystem::path base_dir(const AppEnv& env);

// "VELK_FLOWS_DIR" whole and untrimmed when it is set, valid UTF-8 and not
// blank (empty after removing Unicode white space at both ends); otherwise
// base_dir joined with "Flows".
[[nodiscard]] std::filesystem::path flows_dir(const AppEnv& env);

// Command "default_save_dir": base_dir as text (never the flows directory nor
// "VELK_FLOWS_DIR"): where the page starts its save dialog.
[[nodiscard]] std::string default_save_dir(const AppEnv& env);

// The answer of "get_flows_dir_info"; JSON keys "base", "default_base",
// "is_default", "env_override", in this order.
struct FlowsDirInfo {
    std::string base;         // base_dir as text
    std::string default_base; // default_base_dir as text
    bool is_default = true;   // "flowsBaseDir" absent or blank
    // "VELK_FLOWS_DIR" untrimmed when the flows directory is taken from it.
    std::optional<std::string> env_override;

    bool operator==(const FlowsDirInfo&) const = default;
};

// Command "get_flows_dir_info". Path texts have each malformed UTF-8
// sequence replaced by U+FFFD.
[[nodiscard]] FlowsDirInfo get_flows_dir_info(const AppEnv& env);

// Command "get_dev_mode_state": true when anything (file, empty file,
// folder) stands at ".velk/dev_mode" below a known home directory, or when
// "VELK_DEV_MODE" is exactly "1" or "true".
[[nodiscard]] bool get_dev_mode_state(const AppEnv& env);

// At most one path waiting to be opened by the page. Safe to use from any
// thread. Nothing in the application fills it; the window's program puts
// the file named on its command line there.
class PendingOpen {
public:
    void put(std::string path);
    // The waiting path, leaving the slot empty; none when it was empty.
    [[nodiscard]] std::optional<std::string> take();

private:
    std::mutex mutex_;
    std::optional<std::string> path_;
};

// Command "take_pending_open": the path taken out of `slot`, or none.
[[nodiscard]] std::optional<std::string> take_pending_open(PendingOpen& slot);

} // namespace velk::app
