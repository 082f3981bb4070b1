// The constant two-language tables and their look-ups.

#include "velk/app/texts.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace velk::app {
namespace {

// {key, German, English}
constexpr std::array<TextEntry, 21> menu_labels{{
    {"menu.file", "Datei", "File"},
    {"menu.open", "Öffnen …", "Open …"},
    {"menu.save", "Speichern", "Save"},
    {"menu.saveAs", "Speichern unter …", "Save as …"},
    {"menu.reveal", "Im Dateimanager zeigen", "Show in File Manager"},
    {"menu.closeFlow", "Flow schließen", "Close Flow"},
    {"menu.settings", "Einstellungen …", "Settings …"},
    {"menu.quit", "Beenden", "Quit"},
    {"menu.edit", "Bearbeiten", "Edit"},
    {"menu.undo", "Widerrufen", "Undo"},
    {"menu.redo", "Wiederholen", "Redo"},
    {"menu.cut", "Ausschneiden", "Cut"},
    {"menu.copy", "Kopieren", "Copy"},
    {"menu.paste", "Einsetzen", "Paste"},
    {"menu.selectAll", "Alles auswählen", "Select All"},
    {"menu.window", "Fenster", "Window"},
    {"menu.minimize", "Minimieren", "Minimize"},
    {"menu.maximize", "Maximieren", "Maximize"},
    {"menu.zoom", "Zoomen", "Zoom"},
    {"menu.help", "Hilfe", "Help"},
    {"menu.handbook", "VELK-Handbuch", "VELK Handbook"},
}};

// "{}" stands for the application name.
constexpr std::array<TextEntry, 2> named_labels{{
    {"menu.quit.named", "{} beenden", "Quit {}"},
    {"menu.about", "Über {} …", "About {} …"},
}};

// The row count is part of the type and must be changed along with the rows: one too many does not
// compile, one too few leaves an empty entry at the end. A template without "{0}", such as
// "err.runsDir", drops the detail.
constexpr std::array<TextEntry, 16> error_templates{{
    {"err.save", "Speichern fehlgeschlagen: {0}", "Save failed: {0}"},
    {"err.parse", "Parse-Fehler: {0}", "Parse error: {0}"},
    {"err.dslParse", "DSL-Parse-Fehler: {0}", "DSL parse error: {0}"},
    {"err.reorder", "Umsortieren fehlgeschlagen: {0}", "Reorder failed: {0}"},
    {"err.encrypt", "Verschlüsselung fehlgeschlagen: {0}", "Encryption failed: {0}"},
    {"err.decrypt", "Entschlüsselung fehlgeschlagen: {0}", "Decryption failed: {0}"},
    {"err.envelope", "Envelope-Serialisierung fehlgeschlagen: {0}",
     "Envelope serialization failed: {0}"},
    {"err.fileRead", "Datei kann nicht gelesen werden: {0}", "Cannot read file: {0}"},
    {"err.fileUtf8", "Datei ist kein gültiges UTF-8: {0}", "File is not valid UTF-8: {0}"},
    {"err.decryptUtf8", "Entschlüsselter Inhalt ist kein UTF-8: {0}",
     "Decrypted content is not UTF-8: {0}"},
    {"err.contextParse", "Context-Parse-Fehler: {0}", "Context parse error: {0}"},
    {"err.firstRunDemo", "First-Run-Demo-Schreiben fehlgeschlagen: {0}",
     "First-run demo write failed: {0}"},
    {"err.runsDir", "Runs-Verzeichnis nicht auflösbar", "Runs directory not resolvable"},
    {"err.homeDir", "Home-Verzeichnis nicht ermittelbar", "Home directory not determinable"},
    {"err.runsDirUnwritable",
     "Der Lauf wurde nicht gestartet: In das Nachweis-Verzeichnis kann nicht geschrieben werden "
     "({0}). Ein Lauf ohne Nachweis wäre nicht nachvollziehbar.",
     "The run was not started: the record directory is not writable ({0}). A run without a "
     "record would not be verifiable."},
    // {0} the flow's step count, {1} the most steps that are shown.
    {"err.tooManySteps",
     "Der Flow ist zu groß zum Anzeigen: Er hat {0} Schritte, angezeigt werden höchstens {1}.",
     "The flow is too large to show: it has {0} steps, at most {1} can be shown."},
}};

// A linear search in which the first match wins. The pointer leads into the table itself, so for
// the constant tables here it stays valid for the whole program.
const TextEntry* find_entry(std::span<const TextEntry> table, std::string_view key) noexcept {
    const auto it = std::ranges::find(table, key, &TextEntry::key);
    return it == table.end() ? nullptr : &*it;
}

// Only the exact code "de" is German; normalizing is the callers' business.
bool is_german(std::string_view lang) noexcept {
    // "de-AT" or "DE" would therefore get the English texts.
    return lang == "de";
}

std::string_view in_language(const TextEntry& entry, std::string_view lang) noexcept {
    return is_german(lang) ? entry.de : entry.en;
}

// Copies `text` with every occurrence of `placeholder` replaced by `value`;
// the inserted value is not searched again.
std::string replace_all(std::string_view text, std::string_view placeholder,
                        std::string_view value) {
    std::string out;
    // Enough for a single placeholder, the usual case; more of them only cost a reallocation.
    out.reserve(text.size() + value.size());
    std::size_t from = 0;
    // With "Quit {}" and the name "Demo", the placeholder is found at 5: "Quit " and "Demo" are
    // appended, from becomes 7 and nothing is left to copy. The placeholder must not be empty,
    // since from would then never advance.
    for (std::size_t at = text.find(placeholder); at != std::string_view::npos;
         at = text.find(placeholder, from)) {
        out.append(text.substr(from, at - from));
        out.append(value);
        from = at + placeholder.size();
    }
    out.append(text.substr(from));
    return out;
}

} // namespace

std::span<const TextEntry> menu_label_table() noexcept {
    return menu_labels;
}

std::span<const TextEntry> named_label_table() noexcept {
    return named_labels;
}

std::span<const TextEntry> error_template_table() noexcept {
    return error_templates;
}

// The view leads into constant data, so callers may keep it. An unknown key gives a dot, whereas
// menu_label_with_name gives back the key.
std::string_view menu_label(std::string_view key, std::string_view lang) noexcept {
    if (const TextEntry* entry = find_entry(menu_labels, key))
        return in_language(*entry, lang);
    return "·";
}

std::string menu_label_with_name(std::string_view key, std::string_view lang,
                                 std::string_view name) {
    if (const TextEntry* entry = find_entry(named_labels, key))
        return replace_all(in_language(*entry, lang), "{}", name);
    return std::string(key);
}

std::string error_text(std::string_view key, std::string_view lang, std::string_view detail) {
    const TextEntry* entry = find_entry(error_templates, key);
    // An unknown key serves as its own template: it comes back as it is, and the detail is lost
    // unless the key holds "{0}".
    return replace_all(entry != nullptr ? in_language(*entry, lang) : key, "{0}", detail);
}

std::string error_text(std::string_view key, std::string_view lang, std::string_view detail,
                       std::string_view second) {
    const TextEntry* entry = find_entry(error_templates, key);
    const std::string_view text = entry != nullptr ? in_language(*entry, lang) : key;
    // One pass, so that neither detail is searched for the other's place.
    std::string out;
    out.reserve(text.size() + detail.size() + second.size());
    std::size_t from = 0;
    for (std::size_t at = text.find('{'); at != std::string_view::npos;
         at = text.find('{', at + 1)) {
        // substr stops at the end of the text, so a brace among the last characters gives a
        // shorter piece that matches neither placeholder.
        const std::string_view place = text.substr(at, 3);
        // from stays where it is, so a brace that begins no placeholder is copied with the next
        // stretch of plain text.
        if (place != "{0}" && place != "{1}")
            continue;
        out.append(text.substr(from, at - from));
        out.append(place == "{0}" ? detail : second);
        from = at + 3;
        // Together with the loop's at + 1 this resumes just behind the placeholder. In "a {0} b
        // {1}" the first is found at 2, from becomes 5, and the search goes on from 5 to find the
        // second at 8.
        at += 2;
    }
    out.append(text.substr(from));
    return out;
}

std::string count_text(std::uint64_t count, std::string_view lang) {
    const std::string digits = std::to_string(count);
    const char separator = is_german(lang) ? '.' : ',';
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes in wherever the digits still to come are a multiple of three: 1234567
        // gets one at i = 1 (six left) and i = 4 (three left), giving 1,234,567. Without i > 0,
        // 123 would begin with a separator.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += separator;
        out += digits[i];
    }
    return out;
}

} // namespace velk::app
