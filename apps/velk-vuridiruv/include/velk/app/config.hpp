#pragma once

// The configuration store: the user's settings in "config.json" in ".velk"
// below the home directory, one VelkConfig record.
//
// Nothing is held in memory: every reader loads the file anew and every
// writer replaces it whole, so a change made by hand is seen by the next
// reader. Reading never fails: a missing, unreadable or malformed file gives
// the default record, silently. The store is used from the one thread that
// runs the command bodies and the window events; it takes no lock.

#include "velk/app/app_env.hpp"
#include "velk/base/json/json_error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velk::json {
class JsonReader;
}

namespace velk::app {

// Saved geometry of the main window, in logical pixels. A position is applied
// only when both x and y are present.
struct WindowConfig {
    std::uint32_t width = 1200;
    std::uint32_t height = 800;
    std::optional<std::int32_t> x;
    std::optional<std::int32_t> y;

    bool operator==(const WindowConfig&) const = default;
};

struct RunConfig {
    // Pause in milliseconds before each step of a live run; 0 means none.
    std::uint64_t step_delay_ms = 800;

    bool operator==(const RunConfig&) const = default;
};

// Members in the order in which they are read from arrays and written.
// The defaults make the default record.
struct VelkConfig {
    WindowConfig window;
    RunConfig run;
    // The interface language as stored; read it through current_lang.
    std::optional<std::string> lang;
    // Base directory of the flows as stored ("flowsBaseDir"); absent or blank
    // selects the default base (directories.hpp).
    std::optional<std::string> flows_base_dir;
    // The colour theme as stored; read it through current_theme.
    std::optional<std::string> theme;

    bool operator==(const VelkConfig&) const = default;
};

// Reads a VelkConfig by the reading rules, from the reader's next value:
//   - an object (keys "window", "run", "lang", "flowsBaseDir", "theme";
//     other keys skipped whatever they hold; missing keys take their
//     defaults) or an array of at most five values in that order;
//   - "window" an object that must hold "width" and "height" ("x" and "y"
//     missing or null mean absent), or an array of exactly four values;
//   - "run" an object with an optional "stepDelayMs", or an array of at most
//     one value;
//   - "lang", "flowsBaseDir", "theme" a string taken unchanged, or null;
//   - integers without fraction or exponent (800.0 and 8e2 are refused),
//     within 0..4294967295 (width, height), -2147483648..2147483647 (x, y),
//     0..18446744073709551615 (stepDelayMs).
// Failures are the reader's texts; the record types are named
// "struct VelkConfig", "struct WindowConfig" and "struct RunConfig", e.g.
//   "invalid type: null, expected struct WindowConfig"
//   "invalid length 2, expected struct WindowConfig with 4 elements"
//   "missing field `width`", "duplicate field `lang`", "trailing characters"
//   "invalid type: floating point `800.0`, expected u64"
// The dispatcher decodes the "cfg" argument of "save_config" with it.
[[nodiscard]] json::JsonResult<VelkConfig> read_config_record(json::JsonReader& reader);

// The whole text as a VelkConfig by the rules above. Only blank, tab, line
// feed and carriage return may stand around the value: a byte-order mark or
// text after the value fails ("trailing characters" and the reader's other
// syntax texts, with line and column).
[[nodiscard]] json::JsonResult<VelkConfig> read_config_record(std::string_view json);

// The home directory joined with ".velk" and "config.json" (relative to the
// working directory when the home directory is unknown).
[[nodiscard]] std::filesystem::path config_path(const AppEnv& env);

// The record in the file, or the default record when there is no regular
// file (a folder or a FIFO in its place), it cannot be read, it is not UTF-8
// or it breaks the reading rules in any way: one bad member discards the
// whole file. Never fails and reports nothing.
[[nodiscard]] VelkConfig load_config(const AppEnv& env);

// Replaces the file whole with `config` in the written form (two-space
// indentation, every member written, absent values as null, no line feed
// after the last brace), creating ".velk" with its missing parents first.
// The file is replaced atomically: a failed write leaves the old file as it
// was. Fails with the operating system's error as
// "{message} (os error {number})", for example
// "Is a directory (os error 21)" when a folder stands at the file's place or
// "Not a directory (os error 20)" when a file stands at the place of ".velk".
[[nodiscard]] std::expected<void, std::string> store_config(const AppEnv& env,
                                                            const VelkConfig& config);

// "de" when `lang`, its ASCII letters lower-cased, has at least two bytes and
// begins with "de" (DE, de-AT, deutsch); "en" for anything else.
[[nodiscard]] std::string normalize_lang(std::string_view lang);

// The interface language, "de" or "en": normalize_lang of the stored "lang"
// when present (an empty one gives "en"); otherwise normalize_lang of the
// first of the user's preferred languages (AppEnv::ui_languages) that is
// valid UTF-8; "en" when there is none.
[[nodiscard]] std::string current_lang(const AppEnv& env);

// The colour theme: "dark" or "light" when the stored "theme", its ASCII
// letters lower-cased, is exactly that word; "system" for an absent theme and
// anything else (blanks around the word included).
[[nodiscard]] std::string current_theme(const AppEnv& env);

// Command "get_config": the record of load_config. Never fails.
[[nodiscard]] VelkConfig get_config(const AppEnv& env);

// Command "save_config": stores `config` whole (members the page left out
// were given their defaults when it was read, not taken from the file).
// Fails with store_config's text, unchanged and not localized.
[[nodiscard]] std::expected<void, std::string> save_config(const AppEnv& env,
                                                           const VelkConfig& config);

// Commands "get_lang" and "get_theme": current_lang and current_theme.
[[nodiscard]] std::string get_lang(const AppEnv& env);
[[nodiscard]] std::string get_theme(const AppEnv& env);

} // namespace velk::app
