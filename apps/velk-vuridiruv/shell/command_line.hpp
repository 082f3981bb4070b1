#pragma once

// The program's command line: at most one file to open at start, as a file
// manager hands it over (a desktop entry's %f). GTK reads no arguments; every
// option is refused before a window opens.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velk::shell {

// Exit status of a command line the program does not take.
inline constexpr int usage_status = 2;

// The line that tells how the program is called.
inline constexpr std::string_view usage_line = "usage: velk-vuridiruv [FILE.velm]";

// What the command line asks for.
struct CommandLine {
    // The file to open at start, absolute; none without an argument.
    std::optional<std::string> file;
};

// Reads `arguments` (those after the program's name): no argument, or one
// path, made absolute against `working_dir` when relative. An argument
// starting with "-" is an option, except after "--", which makes the next
// argument a path whatever it starts with. Whether the file exists is not
// looked at: the page reports a file it cannot open. Fails, each text one
// line that ends with the usage line, with:
//   "velk-vuridiruv: unknown option {argument}; {usage}"
//   "velk-vuridiruv: one file at most, not {count}; {usage}"
//   "velk-vuridiruv: an empty file name; {usage}"
//   "velk-vuridiruv: the working directory is unknown, so {path} cannot be
//    found; {usage}" (a relative path and an empty `working_dir`)
[[nodiscard]] std::expected<CommandLine, std::string>
read_command_line(std::span<const std::string_view> arguments,
                  const std::filesystem::path& working_dir);

} // namespace velk::shell
