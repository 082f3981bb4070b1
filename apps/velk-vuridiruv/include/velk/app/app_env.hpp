#pragma once

// AppEnv: what the application takes from the process environment, read once
// when the host starts. Every other part of the application asks this record,
// never the environment itself, so tests build one by hand around a temporary
// home directory.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velk::app {

struct AppEnv {
    // The user's home directory: the base of ".velk" (configuration, developer
    // mode marker) and of "Documents/VELK". Empty when it cannot be determined;
    // the paths built on it are then relative to the working directory.
    std::filesystem::path home;

    // "VELK_FLOWS_DIR" as set, its bytes unchanged; none when unset.
    std::optional<std::string> flows_dir;

    // "VELK_DEV_MODE" as set, its bytes unchanged; none when unset.
    std::optional<std::string> dev_mode;

    // The user's preferred interface languages, most preferred first, as
    // locale names such as "de_CH" or "en_US.UTF-8". Taken from the first of
    // LANGUAGE, LC_ALL, LC_MESSAGES and LANG that gives a name: LANGUAGE is a
    // colon-separated list and gives its non-empty entries ("de_CH:en" gives
    // "de_CH" then "en"), the others their whole value when not empty. Empty
    // when none gives one.
    std::vector<std::string> ui_languages;

    // Reads the process environment: `home` from velk::home_dir() ($HOME when
    // set and not empty, else the password database), the other members as
    // described above. Never fails.
    [[nodiscard]] static AppEnv from_process_environment();
};

} // namespace velk::app
