/*
 * Sorts the arguments into options and paths in one pass, which ends at the first unknown option,
 * and then checks the number of paths and makes the single one absolute.
 */
#include "command_line.hpp"

#include <vector>

namespace velk::shell {
namespace {

std::string with_usage(const std::string& problem) {
    return "velk-vuridiruv: " + problem + "; " + std::string(usage_line);
}

} // namespace

std::expected<CommandLine, std::string>
read_command_line(std::span<const std::string_view> arguments,
                  const std::filesystem::path& working_dir) {
    std::vector<std::string_view> paths;
    bool options_end = false;
    for (const std::string_view argument : arguments) {
        // Just the first "--" is a marker; a second one is taken as a path.
        if (!options_end && argument == "--") {
            options_end = true;
            continue;
        }
        if (!options_end && argument.starts_with('-'))
            return std::unexpected(with_usage("unknown option " + std::string(argument)));
        paths.push_back(argument);
    }
    if (paths.size() > 1)
        return std::unexpected(with_usage("one file at most, not " + std::to_string(paths.size())));
    if (paths.empty())
        return CommandLine{};
    // Refused here because joining an empty name to the working directory would yield the
    // directory itself.
    if (paths.front().empty())
        return std::unexpected(with_usage("an empty file name"));

    const std::filesystem::path path(paths.front());
    if (path.is_absolute())
        return CommandLine{.file = path.string()};
    if (working_dir.empty())
        return std::unexpected(with_usage("the working directory is unknown, so " + path.string() +
                                          " cannot be found"));
    // The join is purely textual: "../a.velm" keeps its ".." and no symbolic link is resolved.
    return CommandLine{.file = (working_dir / path).string()};
}

} // namespace velk::shell
