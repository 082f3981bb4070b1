#pragma once

// The environment the program sets for itself and its web processes before
// anything starts, to keep what it never uses out of memory. Each variable is
// set only when the user has not set it, and programs that the page opens
// (a browser, a file manager) do not inherit what the program set.

#include <gio/gio.h>

namespace velk::shell {

// Has WebKit hand the page's pictures over in shared memory rather than as
// GPU buffers (WEBKIT_DISABLE_DMABUF_RENDERER): the page is never composited
// on the GPU, and probing for GPU buffers would set up the GL stack on the
// main thread before the window exists. Changes the process environment, so
// it must run before other threads start and before the first web context.
// Never fails.
void prefer_shared_memory_rendering();

// Keeps the GL stack out of this process on X11. The window draws with cairo
// in memory, never with GL, yet GTK probes GLX when it opens the display
// (GDK_GL=disable stops that) and WebKit sets up an EGL display here that it
// does not use when the page is never composited. Mesa's driver and the LLVM
// it links cost some 20 MB in each process that loads them. The EGL dispatch
// library reads its list of drivers once, at its first call: this makes that
// call while the list is empty (__EGL_VENDOR_LIBRARY_FILENAMES) and then
// restores the environment, so the web process, which cannot paint without
// EGL, still finds the driver. Leaves everything as it is when the user chose
// the EGL drivers or GTK's GL, or when the display is Wayland's. Same rules as
// prefer_shared_memory_rendering. Never fails.
void keep_gl_out_of_program();

// Runs the page's scripts in JavaScriptCore's interpreter (JSC_useJIT=0): its
// compilers and the code they write cost some 10 MB in the web process, and
// the page's scripts wait on the commands and on layout, not on the speed of
// the script itself. Same rules as prefer_shared_memory_rendering. Never fails.
void run_page_scripts_interpreted();

// A new launch context (the caller owns it) for programs started on the
// page's behalf: the environment of this process without the variables
// that the program set for itself. Never fails.
[[nodiscard]] GAppLaunchContext* new_launch_context();

} // namespace velk::shell
