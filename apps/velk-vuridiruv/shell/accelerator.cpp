/*
 * Translates a shortcut text from left to right: gtk_accelerator cuts it at each '+', puts every
 * part in lower case, and looks up the leading parts with modifier and the last one with key. The
 * prefixes gather in the order written and the key name goes behind them, so "CmdOrCtrl+Shift+S"
 * gives "<Control><Shift>s". A part without a match ends the translation with nullopt, never with
 * a partial result.
 */
#include "accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace velk::shell {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Compares exactly, so `name` must already be in lower case; the same holds for key.
std::optional<std::string_view> modifier(std::string_view name) {
    // CmdOrCtrl is the Control key everywhere but on a Mac; Super is the
    // closest a Linux keyboard has to a bare Command key.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> table{{
        {"cmdorctrl", "<Control>"},
        {"commandorcontrol", "<Control>"},
        {"cmdorcontrol", "<Control>"},
        {"commandorctrl", "<Control>"},
        {"ctrl", "<Control>"},
        {"control", "<Control>"},
        {"cmd", "<Super>"},
        {"command", "<Super>"},
        {"super", "<Super>"},
        {"shift", "<Shift>"},
        {"alt", "<Alt>"},
        {"option", "<Alt>"},
    }};
    for (const auto& [key, gtk] : table) {
        if (key == name)
            return gtk;
    }
    if (name == "altgr")
        return "<Mod5>";
    return std::nullopt;
}

std::optional<std::string> key(std::string_view name) {
    // A single character that is no letter or digit falls through to the table, which has no such
    // name: "," gives nullopt where "comma" is accepted.
    if (name.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(name[0]);
        if (std::isalnum(c))
            return std::string(1, static_cast<char>(std::tolower(c)));
    }
    // "f12" reads 1, then 1 * 10 + 2 = 12, and gives "F12"; "f0" and "f25" fail the range check.
    // Returning early hides no table entry, as none of two or three letters starts with 'f'.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
        int number = 0;
        for (char c : name.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (number >= 1 && number <= 24)
            return "F" + std::to_string(number);
        return std::nullopt;
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> table{{
        {"comma", "comma"},    {"period", "period"},       {"plus", "plus"},
        {"minus", "minus"},    {"space", "space"},         {"tab", "Tab"},
        {"enter", "Return"},   {"return", "Return"},       {"escape", "Escape"},
        {"esc", "Escape"},     {"backspace", "BackSpace"}, {"delete", "Delete"},
        {"insert", "Insert"},  {"home", "Home"},           {"end", "End"},
        {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},  {"up", "Up"},
        {"down", "Down"},      {"left", "Left"},           {"right", "Right"},
    }};
    for (const auto& [known, gtk] : table) {
        if (known == name)
            return std::string(gtk);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> gtk_accelerator(std::string_view accelerator) {
    std::string modifiers;
    std::string_view rest = accelerator;
    while (true) {
        const std::size_t plus = rest.find('+');
        // "Ctrl++" names the plus key itself as the last part.
        const bool last = plus == std::string_view::npos || (plus == 0 && rest.size() == 1);
        const std::string part = lower(last ? rest : rest.substr(0, plus));
        // Catches the empty text, a missing key ("Ctrl+" leaves nothing after the '+') and a stray
        // separator ("Ctrl++S" leaves "+S", whose first part is empty).
        if (part.empty())
            return std::nullopt;
        if (last) {
            const auto gtk_key = part == "+" ? std::optional<std::string>("plus") : key(part);
            if (!gtk_key)
                return std::nullopt;
            return modifiers + *gtk_key;
        }
        const auto gtk_modifier = modifier(part);
        if (!gtk_modifier)
            return std::nullopt;
        modifiers += *gtk_modifier;
        // Drops the part together with its '+', so the text shrinks on each round and the loop
        // ends.
        rest.remove_prefix(plus + 1);
    }
}

} // namespace velk::shell
