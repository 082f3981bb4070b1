// velk-vuridiruv: the VELK Reader window, optionally opening the flow file
// named on its command line.

#include "command_line.hpp"
#include "run_app.hpp"

#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::error_code error;
    // Empty when the working directory is gone; only a relative path needs it.
    const std::filesystem::path working_dir = std::filesystem::current_path(error);
    auto command_line = velk::shell::read_command_line(arguments, working_dir);
    if (!command_line) {
        std::cerr << command_line.error() << '\n';
        return velk::shell::usage_status;
    }
    return velk::shell::run_app({.open_at_start = std::move(command_line->file)});
}
