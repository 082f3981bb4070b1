#pragma once

// The largest file the runtime's readers take in whole (read_file_bytes and
// read_open_file of velk/base/os/file_text.hpp refuse anything beyond it).

#include "velk/base/os/file_text.hpp"

#include <cstdint>

namespace velk::detail {

// The largest file each kind of reader takes in, in whole MiB. Each is the
// size a user could plausibly need, far beyond the usual one, so that only a
// runaway or hostile file is refused.
namespace read_cap {
inline constexpr std::uint64_t flow_text = 256 * kMiB;     // file_read
inline constexpr std::uint64_t reference_list = 64 * kMiB; // registry/NAME.json
inline constexpr std::uint64_t space_settings = 1 * kMiB;  // NAME.velkspace
inline constexpr std::uint64_t audio = 1024 * kMiB;        // whisper's upload
// The ONNX network: one protobuf file, which cannot exceed 2 GiB (the
// multilingual-e5-small network is about 470 MB).
inline constexpr std::uint64_t model_network = 2048 * kMiB;
// The tokenizer and configuration files of the model (tokenizer.json of the
// multilingual model is about 17 MB).
inline constexpr std::uint64_t model_json = 256 * kMiB;
// A USearch index is loaded whole into memory on every query.
inline constexpr std::uint64_t vector_index = 16384 * kMiB;
// Trace files and manifest.json of a runs directory.
inline constexpr std::uint64_t runs_file = 1024 * kMiB;
} // namespace read_cap

} // namespace velk::detail
