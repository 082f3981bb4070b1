#pragma once

// Reading the embed connector's model files from the model directory.

#include "model_directory.hpp"
#include "model_source.hpp"
#include "pipeline.hpp"
#include "velk/core/effect.hpp"
#include "velk/runtime/flow_space.hpp"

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
// cannot be read. Only a regular file is read, "model.onnx" of at most 2 GiB
// and the other files of at most 256 MiB (file_text.hpp: "not a regular
// file (fifo)", "file too large (over 2 GiB)", ...).
[[nodiscard]] std::expected<std::string, ConnectorError>
read_model_file(const std::filesystem::path& directory, std::string_view name);

// read_model_file for a directory inside the flow root: the file is opened
// beneath the root held open, and one that lies outside the root (through a
// link) fails with "Modell-Datei {}: {}" carrying the guard's message
// "Pfad liegt außerhalb des Flow-Verzeichnisses: {} (erlaubt: {})".
[[nodiscard]] std::expected<std::string, ConnectorError>
read_model_file_in_root(const FlowSpace& space, const std::filesystem::path& directory,
                        std::string_view name);

// The five files, read in the order of kModelFileNames: beneath the flow
// root (read_model_file_in_root) when the location lies in it, else with the
// source's reader; the first failure ends the reading and is returned.
[[nodiscard]] std::expected<ModelFiles, ConnectorError>
read_model_files(const FlowSpace& space, const ModelLocation& location, const ModelSource& source);

} // namespace velk::embedding
