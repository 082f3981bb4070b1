#pragma once

// The program: builds the generated context on its own thread (page and shell
// resources, the application with its configuration, texts and commands),
// opens the display, builds the window "main" and runs the GTK main loop
// until the window is gone.

#include "main_window.hpp"

namespace velk::shell {

// Exit status of a start that failed; the reason is on the error stream.
inline constexpr int failed_start_status = 101;

// Registers the resource bundles compiled into the program (the page and the
// host bridge script). Safe to call more than once.
void register_shell_resources();

// Runs the program with `options` and gives its exit status: 0 when the
// window was closed, 101 when it could not start, after one of these lines
// on the error stream:
//   "unable to create thread with 8MiB stack: {message} (os error {number})"
//   "velk-vuridiruv: building the generated application context failed: {detail}"
//   "error while building velk-vuridiruv: cannot open display: {DISPLAY}"
//   "error while building velk-vuridiruv: {detail}" (the window could not be built)
[[nodiscard]] int run_app(ShellOptions options = {});

} // namespace velk::shell
