// The configuration file: where it lives, reading it forgivingly, replacing it
// whole, and the language and theme read from it.

#include "velk/app/config.hpp"
#include "velk/base/os/atomic_file.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/os/file_text.hpp"
#include "velk/base/text/text.hpp"
#include "wire/config_json.hpp"

#include <cstdint>

namespace velk::app {

using velk::detail::os_error_text;

namespace {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The file is a few hundred bytes; a larger one than this is no
// configuration of ours and counts as missing.
constexpr std::uint64_t config_file_cap = velk::detail::kMiB;

} // namespace

std::filesystem::path config_path(const AppEnv& env) {
    return env.home / ".velk" / "config.json";
}

VelkConfig load_config(const AppEnv& env) {
    // Missing, a folder, a dangling link, something that could block a
    // reader (a FIFO, a device, a link to one) or a file far too large: all
    // of them count as no file.
    const auto text = velk::detail::read_file_bytes(config_path(env), config_file_cap);
    if (!text || !is_valid_utf8(*text))
        return {};
    auto config = read_config_record(std::string_view(*text));
    return config ? *std::move(config) : VelkConfig{};
}

std::expected<void, std::string> store_config(const AppEnv& env, const VelkConfig& config) {
    const std::filesystem::path path = config_path(env);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
        return std::unexpected(os_error_text(ec));
    if (auto written = atomic_replace(path, config_file_text(config)); !written)
        return std::unexpected(os_error_text(written.error()));
    return {};
}

std::string normalize_lang(std::string_view lang) {
    const std::string lower = ascii_lower(lang);
    return lower.size() >= 2 && lower.starts_with("de") ? "de" : "en";
}

std::string current_lang(const AppEnv& env) {
    if (const VelkConfig config = load_config(env); config.lang)
        return normalize_lang(*config.lang);
    for (const std::string& language : env.ui_languages) {
        if (is_valid_utf8(language))
            return normalize_lang(language);
    }
    return "en";
}

std::string current_theme(const AppEnv& env) {
    const VelkConfig config = load_config(env);
    if (!config.theme)
        return "system";
    const std::string theme = ascii_lower(*config.theme);
    return theme == "dark" || theme == "light" ? theme : "system";
}

VelkConfig get_config(const AppEnv& env) {
    return load_config(env);
}

std::expected<void, std::string> save_config(const AppEnv& env, const VelkConfig& config) {
    return store_config(env, config);
}

std::string get_lang(const AppEnv& env) {
    return current_lang(env);
}

std::string get_theme(const AppEnv& env) {
    return current_theme(env);
}

} // namespace velk::app
