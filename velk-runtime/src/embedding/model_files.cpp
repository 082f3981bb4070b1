/*
 * Reads the five model files whole into memory, each under a size cap chosen by its name.
 * read_model_files takes one of two ways for all of them: a location in the flow root goes through
 * the guarded opening beneath the root, any other through the source's reader, which is
 * read_model_file for the process's own source. A failure in either reader here becomes a config
 * error that names the path.
 */
#include "model_files.hpp"

#include "confined/space_files.hpp"
#include "connector_args.hpp"
#include "read_caps.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/os/file_text.hpp"

#include <fmt/format.h>

#include <utility>

namespace velk::embedding {

namespace {

// A name other than "model.onnx" gets the JSON cap, so a further large file needs its own case
// here.
std::uint64_t cap_of(std::string_view name) {
    return name == "model.onnx" ? velk::detail::read_cap::model_network
                                : velk::detail::read_cap::model_json;
}

ConnectorError unreadable(const std::filesystem::path& path, const std::string& description) {
    return config_error(
        fmt::format("Modell-Datei {}: {}", velk::detail::path_text(path), description));
}

} // namespace

std::expected<std::string, ConnectorError> read_model_file(const std::filesystem::path& directory,
                                                           std::string_view name) {
    const std::filesystem::path path = directory / std::filesystem::path(name);
    auto bytes = velk::detail::read_file_bytes(path, cap_of(name));
    if (!bytes)
        return std::unexpected(unreadable(path, velk::detail::os_error_text(bytes.error())));
    return std::move(*bytes);
}

std::expected<std::string, ConnectorError>
read_model_file_in_root(const FlowSpace& space, const std::filesystem::path& directory,
                        std::string_view name) {
    const std::filesystem::path path = directory / std::filesystem::path(name);
    auto file = confined::open_space_path(space, path, velk::detail::kReadFlags);
    if (!file)
        return std::unexpected(unreadable(path, confined::describe(file.error())));
    // Reading goes on through the open descriptor, not the path again, so the bytes come from the
    // very file the guard let through.
    auto bytes = velk::detail::read_open_file(file->fd.get(), cap_of(name));
    if (!bytes)
        return std::unexpected(unreadable(path, velk::detail::os_error_text(bytes.error())));
    return std::move(*bytes);
}

std::expected<ModelFiles, ConnectorError>
read_model_files(const FlowSpace& space, const ModelLocation& location, const ModelSource& source) {
    ModelFiles files;
    // Index by index the targets match kModelFileNames. The assertion below compares only the
    // counts: two entries swapped in one list would still compile and put one file's bytes into
    // another's field.
    std::string* const targets[] = {&files.tokenizer, &files.config, &files.special_tokens_map,
                                    &files.tokenizer_config, &files.onnx};
    static_assert(std::size(targets) == kModelFileNames.size());
    for (std::size_t i = 0; i < kModelFileNames.size(); ++i) {
        auto bytes = location.in_flow_root
                         ? read_model_file_in_root(space, location.directory, kModelFileNames[i])
                         : source.read_file(location.directory, kModelFileNames[i]);
        if (!bytes)
            return std::unexpected(std::move(bytes.error()));
        *targets[i] = std::move(*bytes);
    }
    return files;
}

} // namespace velk::embedding
