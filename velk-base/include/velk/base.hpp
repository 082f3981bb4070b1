#pragma once

// velk-base: what every other library stands on and that knows nothing of
// flows: the strict JSON reader and writer, UTF-8, Unicode and number texts,
// base64, atomic file replacement, whole-file reading, the home directory,
// the log facade and the texts of operating-system errors.

#include "velk/base/json/json_error.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_record_table.hpp"
#include "velk/base/json/json_value.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/base/os/atomic_file.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/os/file_text.hpp"
#include "velk/base/os/home_dir.hpp"
#include "velk/base/os/log.hpp"
#include "velk/base/os/unique_fd.hpp"
#include "velk/base/text/ascii.hpp"
#include "velk/base/text/base64.hpp"
#include "velk/base/text/number_parse.hpp"
#include "velk/base/text/number_text.hpp"
#include "velk/base/text/text.hpp"
