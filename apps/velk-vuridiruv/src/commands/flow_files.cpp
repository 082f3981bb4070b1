// Flow files read into text and flow, and "get_flow_dsl".

#include "velk/app/flow_files.hpp"

#include "velk/app/envelope_key.hpp"
#include "velk/app/texts.hpp"
#include "velk/base/os/unique_fd.hpp"
#include "velk/base/text/text.hpp"
#include "velk/core/envelope.hpp"
#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/dsl_serializer.hpp"
#include "velk/parser/load_flow.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

namespace velk::app {

using velk::detail::UniqueFd;

namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

// The whole file as bytes. A folder opens but fails at the first read
// ("Is a directory"), as the user should see it.
std::expected<std::string, std::error_code> read_bytes(const std::filesystem::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return std::unexpected(last_error());
    std::string bytes;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        if (got == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

std::expected<std::string, std::string> read_flow_file(const AppEnv& env,
                                                       const std::filesystem::path& path) {
    auto bytes = read_bytes(path);
    if (!bytes)
        return std::unexpected(localized_error(env, "err.fileRead", bytes.error()));
    // Why the content is no envelope does not matter: it is then plain text.
    const auto envelope = read_envelope(*bytes);
    if (!envelope) {
        if (const auto fault = Utf8Error::find(*bytes))
            return std::unexpected(localized_error(env, "err.fileUtf8", *fault));
        return std::move(*bytes);
    }
    const BuiltinKeyProvider keys(env, KeyUse::Open);
    const auto opened = decrypt_envelope(*envelope, keys);
    if (!opened)
        return std::unexpected(localized_error(env, "err.decrypt", opened.error()));
    const std::string_view text = as_text(*opened);
    if (const auto fault = Utf8Error::find(text))
        return std::unexpected(localized_error(env, "err.decryptUtf8", *fault));
    return std::string(text);
}

std::expected<Flow, std::string> parse_flow_file_text(const AppEnv& env, std::string_view text) {
    if (trim_white_space_start(text).starts_with("flow ")) {
        auto document = parse_dsl(text);
        if (!document)
            return std::unexpected(localized_error(env, "err.dslParse", document.error()));
        return std::move(static_cast<Flow&>(*document));
    }
    auto flow = parse_flow_text(text);
    if (!flow)
        return std::unexpected(localized_error(env, "err.parse", flow.error()));
    return std::move(*flow);
}

std::expected<std::string, std::string> write_flow_text_lossless(const FlowDocument& flow) {
    auto text = serialize_dsl_lossless(flow);
    if (!text)
        return std::unexpected("the flow cannot be written as flow language without loss: " +
                               text.error());
    return std::move(*text);
}

std::expected<std::string, std::string> get_flow_dsl(const AppEnv& env,
                                                     const std::filesystem::path& path) {
    auto text = read_flow_file(env, path);
    if (!text)
        return std::unexpected(std::move(text.error()));
    const auto flow = load_flow(*text);
    if (!flow)
        return std::unexpected(localized_error(env, "err.parse", flow.error()));
    auto written = write_flow_text_lossless(*flow);
    if (!written)
        return std::unexpected(localized_error(env, "err.parse", written.error()));
    return std::move(*written);
}

} // namespace velk::app
