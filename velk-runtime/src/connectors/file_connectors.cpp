// file_read and file_write: UTF-8 text files inside the flow root, opened
// beneath the root held open (confined/space_files.hpp).

#include "confined/space_files.hpp"
#include "connectors.hpp"
#include "read_caps.hpp"
#include "velk/base/os/atomic_file.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/os/file_text.hpp"

#include <fmt/format.h>

#include <chrono>

namespace velk::detail {

namespace {

// A refusal (the guard's, or an escape met when opening) is Config; a failed
// open is Io "{}: {}" at the guarded path.
ConnectorError open_error(const confined::OpenFailure& failure) {
    if (failure.kind == confined::OpenFailure::Kind::Refused)
        return config_error(failure.message);
    return io_error(fmt::format("{}: {}", path_text(failure.path), os_error_text(failure.error)));
}

} // namespace

ConnectorOutcome run_file_read(const effect::FileRead& call, const VelkValue& context,
                               const FlowSpace& space) {
    if (auto ok = check_encoding(call.encoding); !ok)
        return std::unexpected(std::move(ok.error()));
    const auto source = context_string(context, call.source, StringRole::Path);
    if (!source)
        return std::unexpected(source.error());
    auto file = confined::open_existing(space, **source);
    if (!file)
        return std::unexpected(open_error(file.error()));

    const auto start = std::chrono::steady_clock::now();
    auto text = as_utf8_text(read_open_file(file->fd.get(), read_cap::flow_text));
    if (!text)
        return std::unexpected(
            io_error(fmt::format("{}: {}", path_text(file->path), text.error())));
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
    auto file = confined::open_target(space, **target);
    if (!file)
        return std::unexpected(open_error(file.error()));

    const auto start = std::chrono::steady_clock::now();
    // Created and renamed inside the directory held open, so the file cannot
    // land outside the root whatever happens to the path meanwhile.
    if (auto written = atomic_replace_at(file->dir.get(), file->name, **content); !written)
        return std::unexpected(
            io_error(fmt::format("{}: {}", path_text(file->path), os_error_text(written.error()))));
    const std::uint64_t elapsed = duration_ms(std::chrono::steady_clock::now() - start);

    const std::string written_path = path_text(file->path);
    ConnectorResult result;
    result.record.effect = "file_write";
    result.record.input = VelkValue::string(**content);
    result.record.output = VelkValue::string(written_path);
    result.record.duration_ms = elapsed;
    result.value = VelkValue::string(written_path);
    return result;
}

} // namespace velk::detail
