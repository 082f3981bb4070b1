// The flows directory and its base, developer mode and the pending-open slot.

#include "velk/app/directories.hpp"

#include "velk/app/config.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/text/text.hpp"

#include <utility>

namespace velk::app {

using velk::detail::path_text;

namespace {

// Works out directories and flags from the environment and the configuration. Nothing is cached
// here: the functions that need the base directory load the configuration anew on each call. An
// override or configured base made only of white space counts as absent. PendingOpen holds the
// only shared state, guarded by its mutex.
bool is_blank(std::string_view text) {
    return trim_white_space(text).empty();
}

// The base directory the configuration names, when it names one.
std::optional<std::filesystem::path> configured_base(const VelkConfig& config) {
    if (!config.flows_base_dir)
        return std::nullopt;
    const std::string_view trimmed = trim_white_space(*config.flows_base_dir);
    if (trimmed.empty())
        return std::nullopt;
    return std::filesystem::path(trimmed);
}

// "VELK_FLOWS_DIR" when it decides the flows directory.
std::optional<std::string> flows_dir_override(const AppEnv& env) {
    if (!env.flows_dir || !is_valid_utf8(*env.flows_dir) || is_blank(*env.flows_dir))
        return std::nullopt;
    // Handed on untrimmed, unlike the configured base.
    return env.flows_dir;
}

} // namespace

std::filesystem::path default_base_dir(const AppEnv& env) {
    // Without a home there is no "Documents" to look into either.
    if (env.home.empty())
        return "VELK";
    return env.home / "Documents" / "VELK";
}

std::filesystem::path base_dir(const AppEnv& env) {
    return configured_base(load_config(env)).value_or(default_base_dir(env));
}

std::filesystem::path flows_dir(const AppEnv& env) {
    if (std::optional<std::string> value = flows_dir_override(env))
        return std::filesystem::path(*std::move(value));
    // "Flows" is appended only to the base; an override is the flows directory itself.
    return base_dir(env) / "Flows";
}

std::string default_save_dir(const AppEnv& env) {
    return path_text(base_dir(env));
}

FlowsDirInfo get_flows_dir_info(const AppEnv& env) {
    FlowsDirInfo info;
    // Tells only whether a base is configured: one equal to the default still gives false, and an
    // override changes nothing here.
    info.is_default = !configured_base(load_config(env)).has_value();
    info.env_override = flows_dir_override(env);
    info.base = path_text(base_dir(env));
    info.default_base = path_text(default_base_dir(env));
    return info;
}

bool get_dev_mode_state(const AppEnv& env) {
    if (!env.home.empty()) {
        std::error_code ec;
        // The link itself is looked at, so a dangling one counts as the marker. Errors end up in
        // `ec` and read as no marker.
        const auto marker = std::filesystem::symlink_status(env.home / ".velk" / "dev_mode", ec);
        if (std::filesystem::exists(marker))
            return true;
    }
    return env.dev_mode == "1" || env.dev_mode == "true";
}

void PendingOpen::put(std::string path) {
    const std::lock_guard lock(mutex_);
    // One slot only: a newer path replaces one not yet taken.
    path_ = std::move(path);
}

std::optional<std::string> PendingOpen::take() {
    const std::lock_guard lock(mutex_);
    // Emptied in the same step, so each path is handed out once; a plain move would leave the
    // optional engaged.
    return std::exchange(path_, std::nullopt);
}

std::optional<std::string> take_pending_open(PendingOpen& slot) {
    return slot.take();
}

} // namespace velk::app
