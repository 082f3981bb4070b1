// "save_flow" and "save_flow_model": deciding what to write, plain or
// sealed, and writing it whole.

#include "velk/app/saving.hpp"

#include "velk/app/directories.hpp"
#include "velk/app/envelope_key.hpp"
#include "velk/app/flow_files.hpp"
#include "velk/app/flow_list.hpp"
#include "velk/app/texts.hpp"
#include "velk/base/os/atomic_file.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/text/text.hpp"
#include "velk/core/envelope.hpp"
#include "velk/parser/load_flow.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace velk::app {

using velk::detail::os_error_text;
using velk::detail::path_text;

namespace {

namespace fs = std::filesystem;

bool is_flow_language(std::string_view text) {
    return trim_white_space_start(text).starts_with("flow ");
}

// Whether the format argument decides plain or sealed by itself.
bool names_format(const std::optional<std::string>& format) {
    return format == "envelope" || format == "plaintext";
}

bool seals(const std::optional<std::string>& format, const fs::path& target) {
    if (names_format(format))
        return format == "envelope";
    return is_demo_target(target);
}

// The file behind a symbolic link, so that saving replaces what the link
// points to; the path itself for anything else, a dangling link included.
fs::path write_location(const fs::path& target) {
    std::error_code error;
    if (!fs::is_symlink(target, error))
        return target;
    fs::path resolved = fs::canonical(target, error);
    return error ? target : resolved;
}

std::expected<void, std::string> write_flow_bytes(const AppEnv& env, const fs::path& target,
                                                  std::string_view bytes) {
    if (auto written = atomic_replace(write_location(target), bytes); !written)
        return std::unexpected(localized_error(env, "err.save", written.error()));
    return {};
}

// The bytes to write for `text`: sealed or as it is.
std::expected<std::string, std::string> file_content(const AppEnv& env, std::string text,
                                                     bool sealed) {
    if (!sealed)
        return text;
    return seal_flow_text(env, text);
}

// Why flow-language text must not replace what `target` holds: a JSON flow
// that flow language cannot express. None when the target is missing,
// unreadable, no JSON flow, or one the flow language carries whole.
std::optional<std::string> json_flow_at_risk(const AppEnv& env, const fs::path& target) {
    const auto held = read_flow_file(env, target);
    if (!held || !trim_white_space_start(*held).starts_with('{'))
        return std::nullopt;
    const auto flow = load_flow(*held);
    if (!flow)
        return std::nullopt;
    auto written = write_flow_text_lossless(*flow);
    if (written)
        return std::nullopt;
    return std::move(written.error());
}

// The target of a save without one: the source's file name in the flows
// folder, which is created when missing.
std::expected<fs::path, std::string> default_target(const AppEnv& env,
                                                    std::string_view source_path) {
    const fs::path dir = flows_dir(env);
    std::error_code error;
    if (!fs::exists(dir, error)) {
        fs::create_directories(dir, error);
        if (error)
            return std::unexpected(os_error_text(error));
    }
    const fs::path name = fs::path(source_path).filename();
    if (name.empty() || name == "." || name == "..")
        return std::unexpected(std::string("Dateiname nicht ermittelbar"));
    return dir / path_text(name);
}

} // namespace

bool is_demo_target(const fs::path& target) {
    const std::string name = target.filename().native();
    if (!is_valid_utf8(name))
        return false;
    const auto demos = demo_flows();
    return std::any_of(demos.begin(), demos.end(),
                       [&](const DemoFlow& demo) { return demo.file_name == name; });
}

std::expected<std::string, std::string> seal_flow_text(const AppEnv& env, std::string_view text) {
    const BuiltinKeyProvider keys(env, KeyUse::Seal);
    const auto envelope = encrypt_envelope(text, "flow", keys);
    if (!envelope)
        return std::unexpected(localized_error(env, "err.encrypt", envelope.error()));
    return write_envelope(*envelope);
}

std::expected<std::string, std::string> save_flow_model(const AppEnv& env,
                                                        std::string_view dsl_text,
                                                        std::string_view target_path,
                                                        const std::optional<std::string>& format) {
    const fs::path target(target_path);
    if (const auto flow = load_flow(dsl_text); !flow)
        return std::unexpected(localized_error(env, "err.save", flow.error()));
    if (is_flow_language(dsl_text)) {
        if (auto loss = json_flow_at_risk(env, target)) {
            const std::string detail =
                fmt::format("{} is kept: it holds a JSON flow and {}", path_text(target), *loss);
            return std::unexpected(localized_error(env, "err.save", detail));
        }
    }
    auto content = file_content(env, std::string(dsl_text), seals(format, target));
    if (!content)
        return std::unexpected(std::move(content.error()));
    if (auto written = write_flow_bytes(env, target, *content); !written)
        return std::unexpected(std::move(written.error()));
    return std::string(target_path);
}

std::expected<std::string, std::string> save_flow(const AppEnv& env, std::string_view source_path,
                                                  const std::optional<std::string>& target_path,
                                                  const std::optional<std::string>& format) {
    auto text = read_flow_file(env, fs::path(source_path));
    if (!text)
        return std::unexpected(std::move(text.error()));

    fs::path target;
    if (target_path) {
        target = *target_path;
    } else {
        auto chosen = default_target(env, source_path);
        if (!chosen)
            return std::unexpected(std::move(chosen.error()));
        target = std::move(*chosen);
    }

    const bool sealed = seals(format, target);
    // Only a plain copy by default rewrites flow language, and only when the
    // rewrite keeps the whole flow; a named format copies the text as it is.
    if (!names_format(format) && !sealed && is_flow_language(*text)) {
        if (const auto flow = load_flow(*text)) {
            if (auto rewritten = write_flow_text_lossless(*flow))
                *text = std::move(*rewritten);
        }
    }
    auto content = file_content(env, std::move(*text), sealed);
    if (!content)
        return std::unexpected(std::move(content.error()));
    if (auto written = write_flow_bytes(env, target, *content); !written)
        return std::unexpected(std::move(written.error()));
    return target_path ? *target_path : path_text(target);
}

} // namespace velk::app
