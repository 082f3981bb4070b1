#pragma once

// Parsed flow files kept between the commands that execute them. The page's
// step run calls "step_flow" once per step, and each call needs the flow of
// the same file again; parsing it dominated a call.
//
// The file is still read on every call (read_flow_file): its failures, a
// deleted or unreadable file among them, are answered exactly as before,
// and a sealed file is opened again. Only the parse is reused, and only
// when the text just read equals, byte for byte, the text the entry was
// parsed from. Time stamps, sizes and inode numbers are not trusted: a file
// rewritten with the same size within one tick of the file system's clock
// keeps them all, and must still never be served stale.
//
// The cache holds a few entries (the least recently used one goes first)
// and is safe to use from any thread; parsing happens outside its lock, so
// two calls for different files never wait for each other's parse.

#include "velk/app/app_env.hpp"
#include "velk/app/flow_view.hpp"
#include "velk/core/model.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace velk::app {

// A flow as the executing commands need it; shared, never changed.
struct ParsedFlow {
    Flow flow;
    // build_step_map(flow)
    StepMap step_map;
};

// How many files the cache keeps, and how many bytes of flow text at most;
// a text above that bound is parsed but not kept.
inline constexpr std::size_t flow_cache_entries = 16;
inline constexpr std::size_t flow_cache_text_bytes = std::size_t{64} << 20;

// read_flow_file then parse_flow_file_text (flow_files.hpp), the parse
// taken from the cache when `path` was last parsed from the same text.
// Failures: theirs, unchanged ("err.fileRead", "err.fileUtf8",
// "err.decrypt", "err.decryptUtf8", "err.dslParse", "err.parse"). A failed
// parse is not kept.
[[nodiscard]] std::expected<std::shared_ptr<const ParsedFlow>, std::string>
load_flow_file(const AppEnv& env, const std::filesystem::path& path);

} // namespace velk::app
