// Flow files read into text and flow, and "get_flow_dsl".

#include "velk/app/flow_files.hpp"

#include "velk/app/envelope_key.hpp"
#include "velk/app/texts.hpp"
#include "velk/base/os/file_text.hpp"
#include "velk/base/text/text.hpp"
#include "velk/core/envelope.hpp"
#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/dsl_serializer.hpp"
#include "velk/parser/load_flow.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace velk::app {

namespace {

// The whole file as bytes, through the one reader of whole files: a FIFO or
// device in place of a flow (or a link to one) is refused at once instead of
// waiting for a writer or reading without end, a folder fails with "Is a
// directory", and a flow above flow_file_cap is refused before it is read.
std::expected<std::string, std::string> read_bytes(const AppEnv& env,
                                                   const std::filesystem::path& path) {
    auto bytes = velk::detail::read_file_bytes(path, flow_file_cap);
    if (bytes)
        return std::move(*bytes);
    if (bytes.error() == velk::detail::too_large_error(flow_file_cap))
        return std::unexpected(localized_error(
            env, "err.fileRead",
            fmt::format("Datei zu groß (über {} MiB)", flow_file_cap / velk::detail::kMiB)));
    return std::unexpected(localized_error(env, "err.fileRead", bytes.error()));
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

std::expected<std::string, std::string> read_flow_file(const AppEnv& env,
                                                       const std::filesystem::path& path) {
    auto bytes = read_bytes(env, path);
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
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
