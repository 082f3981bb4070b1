#pragma once

// The native texts: menu labels and error templates in German and English,
// looked up by key, and the localized errors that the commands answer.
//
// Language codes: the tables choose German when the code is exactly "de"
// (two lower-case bytes) and English for every other text ("DE", "de-AT" and
// "" included); callers pass normalize_lang's "de" or "en". The details placed
// into error templates are the failing component's own messages and are
// never translated. The table look-ups work on constant data and may be
// called from any thread.

#include "velk/app/app_env.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace velk {
struct LoadError;
struct CryptoError;
namespace json {
struct JsonError;
}
} // namespace velk

namespace velk::app {

class MenuLabels;

// One entry of a two-language table.
struct TextEntry {
    std::string_view key;
    std::string_view de;
    std::string_view en;
};

// The tables whole, in their order: 21 menu labels, 2 labels holding the
// application name as "{}", 16 error templates holding at most one "{0}"
// (and "err.tooManySteps" one "{1}" besides).
[[nodiscard]] std::span<const TextEntry> menu_label_table() noexcept;
[[nodiscard]] std::span<const TextEntry> named_label_table() noexcept;
[[nodiscard]] std::span<const TextEntry> error_template_table() noexcept;

// The label of `key` in the chosen language; "·" (U+00B7) for a key that is
// not in the menu label table, in both languages.
[[nodiscard]] std::string_view menu_label(std::string_view key, std::string_view lang) noexcept;

// "menu.quit.named" and "menu.about" with `name` in place of "{}"
// ("{name} beenden" / "Quit {name}", "Über {name} …" / "About {name} …");
// any other key gives the key itself.
[[nodiscard]] std::string menu_label_with_name(std::string_view key, std::string_view lang,
                                               std::string_view name);

// The error template of `key` in the chosen language with every "{0}"
// replaced by `detail` (inserted as it is: a "{0}" inside the detail stays).
// A key that is not in the table serves as the template itself. The two
// templates without "{0}" ("err.runsDir", "err.homeDir") drop the detail.
[[nodiscard]] std::string error_text(std::string_view key, std::string_view lang,
                                     std::string_view detail);

// As above, with `second` in place of every "{1}" as well (neither detail is
// searched for the other's placeholder).
[[nodiscard]] std::string error_text(std::string_view key, std::string_view lang,
                                     std::string_view detail, std::string_view second);

// `count` in decimal digits grouped by three: "300.000" in German, "300,000"
// otherwise.
[[nodiscard]] std::string count_text(std::uint64_t count, std::string_view lang);

// Why a byte text is not UTF-8, as a decoder reports it: the well-formed
// prefix and, unless the text merely ends inside a sequence, the length of
// the offending sequence.
struct Utf8Error {
    std::size_t valid_up_to = 0;
    std::optional<std::size_t> error_len;

    // The first fault of `bytes`; none when they are valid UTF-8.
    [[nodiscard]] static std::optional<Utf8Error> find(std::string_view bytes) noexcept;

    // "invalid utf-8 sequence of {error_len} bytes from index {valid_up_to}"
    // or "incomplete utf-8 byte sequence from index {valid_up_to}".
    [[nodiscard]] std::string message() const;

    bool operator==(const Utf8Error&) const = default;
};

// error_text of `key` in the language of current_lang (the configuration is
// read at each call) with the error's display text as the detail:
//   LoadError            its message               "err.parse", "err.dslParse"
//   json::JsonError      its text, with "at line {} column {}" when it has a
//                        position                   "err.contextParse", "err.envelope"
//   CryptoError          its message               "err.encrypt", "err.decrypt"
//   Utf8Error            its message               "err.fileUtf8", "err.decryptUtf8"
//   std::error_code      "{message} (os error {number})" for a system error
//                        "err.fileRead", "err.save", "err.runsDirUnwritable",
//                        "err.firstRunDemo"
//   std::string_view     a detail already rendered (an I/O error's own text)
// Never fails.
[[nodiscard]] std::string localized_error(const AppEnv& env, std::string_view key,
                                          std::string_view detail);
[[nodiscard]] std::string localized_error(const AppEnv& env, std::string_view key,
                                          const LoadError& error);
[[nodiscard]] std::string localized_error(const AppEnv& env, std::string_view key,
                                          const json::JsonError& error);
[[nodiscard]] std::string localized_error(const AppEnv& env, std::string_view key,
                                          const CryptoError& error);
[[nodiscard]] std::string localized_error(const AppEnv& env, std::string_view key,
                                          const Utf8Error& error);
[[nodiscard]] std::string localized_error(const AppEnv& env, std::string_view key,
                                          const std::error_code& error);

// "err.tooManySteps" in the language of current_lang with count_text of
// `steps` and of shown_step_limit (flow_view.hpp):
//   "Der Flow ist zu groß zum Anzeigen: Er hat {steps} Schritte, angezeigt
//    werden höchstens {limit}."
//   "The flow is too large to show: it has {steps} steps, at most {limit}
//    can be shown."
[[nodiscard]] std::string step_limit_error(const AppEnv& env, std::uint64_t steps);

// Command "set_lang": stores normalize_lang(`lang`) as the configuration's
// "lang" (the other settings as load_config gives them), then relabels the
// menu in that language when `labels` is given (the menu was built).
// Fails with store_config's own text ("{message} (os error {number})", not
// localized); the menu then keeps its labels.
[[nodiscard]] std::expected<void, std::string> set_lang(const AppEnv& env, std::string_view lang,
                                                        const MenuLabels* labels);

} // namespace velk::app
