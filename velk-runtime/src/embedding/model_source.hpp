#pragma once

// What the embed connector asks of the outside world to find and read its
// model: environment variables, the user's home directory and the model
// files. The connector uses the process's own; tests put in their own.

#include "velk/core/effect.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velk::embedding {

struct ModelSource {
    // The value of an environment variable as its bytes, or none when unset.
    std::function<std::optional<std::string>(std::string_view name)> environment;
    // The user's home directory, or none when it cannot be determined.
    std::function<std::optional<std::filesystem::path>()> home;
    // The bytes of the file `name` in the model directory (read_model_file).
    std::function<std::expected<std::string, ConnectorError>(const std::filesystem::path& directory,
                                                             std::string_view name)>
        read_file;
};

// getenv, home_dir (velk/base/os/home_dir.hpp) and read_model_file.
[[nodiscard]] ModelSource process_model_source();

} // namespace velk::embedding
