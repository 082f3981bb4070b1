#pragma once

// Reading the embed connector's model files from the model directory.

#include "model_source.hpp"
#include "pipeline.hpp"
#include "velk/core/effect.hpp"

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velk::embedding {

// The model's files in the order they are read.
inline constexpr std::array<std::string_view, 5> kModelFileNames{
    "tokenizer.json", "config.json", "special_tokens_map.json", "tokenizer_config.json",
    "model.onnx"};

// The whole content of `directory` / `name`; Config
// "Modell-Datei {}: {}" with that path and the system's description when it
// cannot be read.
[[nodiscard]] std::expected<std::string, ConnectorError>
read_model_file(const std::filesystem::path& directory, std::string_view name);

// The five files, read in the order of kModelFileNames with the source's
// reader; the first failure ends the reading and is returned.
[[nodiscard]] std::expected<ModelFiles, ConnectorError>
read_model_files(const std::filesystem::path& directory, const ModelSource& source);

} // namespace velk::embedding
