#pragma once

// Opening the files of a flow beneath its root directory held open. The path
// guard (path_guard.hpp) checks the argument as text first and answers its
// canonical path with the guard's messages; the file is then opened beneath
// the root descriptor along that path (open_beneath.hpp), so a link swapped
// in after the check cannot lead the open out of the root. An escape met at
// open time is refused with the guard's outside message,
// "Pfad liegt außerhalb des Flow-Verzeichnisses: {} (erlaubt: {})".

#include "confined/root_dir.hpp"
#include "velk/base/os/unique_fd.hpp"
#include "velk/runtime/flow_space.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace velk::confined {

// Why a file of the flow could not be opened.
struct OpenFailure {
    enum class Kind : unsigned char {
        Refused, // `message`: the guard's message or the outside message;
                 // nothing was opened (connectors report Config)
        Io,      // `error`: the system's error while opening `path`
    };
    Kind kind = Kind::Refused;
    std::string message;
    std::error_code error;
    std::filesystem::path path; // Io: the guarded path, or the path as given
};

// A file of the flow opened for reading.
struct FlowFile {
    detail::UniqueFd fd;
    std::filesystem::path path; // canonical, as the guard answers it
};

// The directory of a file to write, opened, and the file's name in it.
struct FlowTarget {
    detail::UniqueFd dir;       // O_RDONLY | O_DIRECTORY
    std::string name;           // one path component
    std::filesystem::path path; // canonical, as the guard answers it
};

// The root directory of `space`: the one it holds while `root` is still the
// path that was opened, else `root` opened now. Failure (Refused):
// "Flow-Verzeichnis nicht auflösbar: {} ({})" with the root as stored.
[[nodiscard]] std::expected<std::shared_ptr<const detail::RootDir>, OpenFailure>
root_of(const FlowSpace& space);

// The existing file that `argument` names, as resolve_existing_path checks
// it, opened for reading with kReadFlags (file_text.hpp). Refused: one of
// the guard's messages, or the outside message when the open would leave
// the root. Io: the open's error; a socket gives "not a regular file
// (socket)". The file's kind and size are checked when it is read.
[[nodiscard]] std::expected<FlowFile, OpenFailure> open_existing(const FlowSpace& space,
                                                                 std::string_view argument);

// The file that `argument` names for writing, as resolve_target_path checks
// it: its directory opened beneath the root, and its final name. Refused:
// one of the guard's messages, or the outside message. Io: the error of
// opening the directory.
[[nodiscard]] std::expected<FlowTarget, OpenFailure> open_target(const FlowSpace& space,
                                                                 std::string_view argument);

// `path` (a path of the space such as a reference list; absolute or relative
// to the working directory, like the space's own paths), canonicalised,
// checked against the root as ensure_inside_root does and opened beneath it
// with `flags`. Io: the canonicalisation's or the open's error. Refused:
// "Flow-Verzeichnis nicht auflösbar: {} ({})" or the outside message.
[[nodiscard]] std::expected<FlowFile, OpenFailure>
open_space_path(const FlowSpace& space, const std::filesystem::path& path, int flags);

// The failure as one description: the message, or os_error_text of the
// error.
[[nodiscard]] std::string describe(const OpenFailure& failure);

} // namespace velk::confined
