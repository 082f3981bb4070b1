/*
 * Gathers what the app takes from the process environment into one AppEnv: the home folder, two
 * optional settings and the languages in order of preference.
 */
#include "velk/app/app_env.hpp"

#include "velk/base/os/home_dir.hpp"

#include <cstdlib>
#include <string_view>

namespace velk::app {
namespace {

// A variable set to nothing gives an empty string, not nullopt. The value is copied because
// getenv's pointer may not outlast later changes to the environment.
std::optional<std::string> variable(const char* name) {
    if (const char* value = std::getenv(name); value != nullptr)
        return std::string(value);
    return std::nullopt;
}

// Like gettext: LANGUAGE lists the languages in the user's order; the locale
// variables name one, LC_ALL overriding LC_MESSAGES overriding LANG.
std::vector<std::string> preferred_languages() {
    std::vector<std::string> languages;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::optional<std::string> value = variable(name);
        if (!value || value->empty())
            continue;
        if (std::string_view(name) != "LANGUAGE")
            return {*value};
        std::string_view rest = *value;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (!entry.empty())
                languages.emplace_back(entry);
            // After the last entry colon is npos, and npos + 1 wraps to 0, which would repeat the
            // same text forever. For "de:en" the rest goes from "de:en" to "en" to empty.
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
        // A LANGUAGE of only colons adds no entry, so the locale variables are still asked.
        if (!languages.empty())
            return languages;
    }
    return languages;
}

} // namespace

AppEnv AppEnv::from_process_environment() {
    AppEnv env;
    env.home = velk::home_dir().value_or(std::filesystem::path{});
    env.flows_dir = variable("VELK_FLOWS_DIR");
    env.dev_mode = variable("VELK_DEV_MODE");
    env.ui_languages = preferred_languages();
    return env;
}

} // namespace velk::app
