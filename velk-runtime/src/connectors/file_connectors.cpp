// file_read and file_write: UTF-8 text files inside the flow root.

#include "connectors.hpp"
#include "display_text.hpp"
#include "file_text.hpp"
#include "velk/core/atomic_file.hpp"
#include "velk/runtime/path_guard.hpp"

#include <fmt/format.h>

#include <chrono>

namespace velk::detail {

ConnectorOutcome run_file_read(const effect::FileRead& call, const VelkValue& context,
                               const FlowSpace& space) {
    if (auto ok = check_encoding(call.encoding); !ok)
        return std::unexpected(std::move(ok.error()));
    const auto source = context_string(context, call.source, StringRole::Path);
    if (!source)
        return std::unexpected(source.error());
    const GuardedPath path = resolve_existing_path(space, **source);
    if (!path)
        return std::unexpected(config_error(path.error()));

    const auto start = std::chrono::steady_clock::now();
    auto text = read_utf8_file(*path);
    if (!text)
        return std::unexpected(io_error(fmt::format("{}: {}", path_text(*path), text.error())));
    const std::uint64_t elapsed = duration_ms(std::chrono::steady_clock::now() - start);

    ConnectorResult result;
    result.record.effect = "file_read";
    result.record.input = VelkValue::string(**source);
    result.record.output = VelkValue::string(*text);
    result.record.duration_ms = elapsed;
    result.value = VelkValue::string(std::move(*text));
    return result;
}

// The file is replaced through a temporary file and a rename, so a failed
// write leaves the earlier content in place.
ConnectorOutcome run_file_write(const effect::FileWrite& call, const VelkValue& context,
                                const FlowSpace& space) {
    if (auto ok = check_encoding(call.encoding); !ok)
        return std::unexpected(std::move(ok.error()));
    const auto content = context_string(context, call.content, StringRole::Content);
    if (!content)
        return std::unexpected(content.error());
    const auto target = context_string(context, call.target, StringRole::Path);
    if (!target)
        return std::unexpected(target.error());
    const GuardedPath path = resolve_target_path(space, **target);
    if (!path)
        return std::unexpected(config_error(path.error()));

    const auto start = std::chrono::steady_clock::now();
    if (auto written = atomic_replace(*path, **content); !written)
        return std::unexpected(
            io_error(fmt::format("{}: {}", path_text(*path), os_error_text(written.error()))));
    const std::uint64_t elapsed = duration_ms(std::chrono::steady_clock::now() - start);

    const std::string written_path = path_text(*path);
    ConnectorResult result;
    result.record.effect = "file_write";
    result.record.input = VelkValue::string(**content);
    result.record.output = VelkValue::string(written_path);
    result.record.duration_ms = elapsed;
    result.value = VelkValue::string(written_path);
    return result;
}

} // namespace velk::detail
