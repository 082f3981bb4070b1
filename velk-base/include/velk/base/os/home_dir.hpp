#pragma once

// The user's home directory, the base of the program's own folders
// (".velk" with the configuration, "Documents/VELK" with flows and models).

#include <filesystem>
#include <optional>

namespace velk {

// $HOME when it is set and not empty; otherwise the home directory of the
// process's user in the password database; none when neither gives one.
// Reads the environment on every call; nothing is cached.
[[nodiscard]] std::optional<std::filesystem::path> home_dir();

} // namespace velk
