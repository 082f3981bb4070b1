#include "model_files.hpp"

#include "display_text.hpp"
#include "file_text.hpp"
#include "velk/runtime/connector_args.hpp"

#include <fmt/format.h>

#include <utility>

namespace velk::embedding {

std::expected<std::string, ConnectorError> read_model_file(const std::filesystem::path& directory,
                                                           std::string_view name) {
    const std::filesystem::path path = directory / std::filesystem::path(name);
    auto bytes = velk::detail::read_file_bytes(path);
    if (!bytes)
        return std::unexpected(config_error(fmt::format("Modell-Datei {}: {}",
                                                        velk::detail::path_text(path),
                                                        velk::detail::os_error_text(bytes.error()))));
    return std::move(*bytes);
}

std::expected<ModelFiles, ConnectorError> read_model_files(const std::filesystem::path& directory,
                                                           const ModelSource& source) {
    ModelFiles files;
    std::string* const targets[] = {&files.tokenizer, &files.config, &files.special_tokens_map,
                                    &files.tokenizer_config, &files.onnx};
    static_assert(std::size(targets) == kModelFileNames.size());
    for (std::size_t i = 0; i < kModelFileNames.size(); ++i) {
        auto bytes = source.read_file(directory, kModelFileNames[i]);
        if (!bytes)
            return std::unexpected(std::move(bytes.error()));
        *targets[i] = std::move(*bytes);
    }
    return files;
}

} // namespace velk::embedding
