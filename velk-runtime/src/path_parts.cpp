/*
 * Splits a path by its text alone into a root prefix and its meaningful steps, from which the
 * parent and the final name are both answered. The disk is not consulted, so ".." stays an
 * ordinary step: "a/.." has the parent "a" and no final name.
 */
#include "path_parts.hpp"

#include <vector>

namespace velk::detail {

namespace {

struct Steps {
    std::filesystem::path prefix; // root name and root directory
    std::vector<std::filesystem::path> names;
};

Steps split(const std::filesystem::path& path) {
    Steps steps{path.root_path(), {}};
    for (const std::filesystem::path& step : path.relative_path()) {
        if (step.empty())
            continue;
        // A "." survives only as the first step of a relative path: "./a" keeps ".", "a", while
        // "/./a" and "a/." keep just "a".
        if (step == "." && !(steps.names.empty() && steps.prefix.empty()))
            continue;
        steps.names.push_back(step);
    }
    return steps;
}

} // namespace

std::optional<std::filesystem::path> path_parent(const std::filesystem::path& path) {
    Steps steps = split(path);
    if (steps.names.empty())
        return std::nullopt;
    steps.names.pop_back();
    std::filesystem::path parent = steps.prefix;
    for (const std::filesystem::path& name : steps.names)
        parent /= name;
    return parent;
}

std::optional<std::filesystem::path> path_file_name(const std::filesystem::path& path) {
    const Steps steps = split(path);
    if (steps.names.empty())
        return std::nullopt;
    const std::filesystem::path& last = steps.names.back();
    if (last == "." || last == "..")
        return std::nullopt;
    return last;
}

} // namespace velk::detail
