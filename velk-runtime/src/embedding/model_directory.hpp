#pragma once

// The directory of the embed connector's model, "multilingual-e5-small"
// inside the models directory.

#include "model_source.hpp"
#include "velk/runtime/flow_space.hpp"

#include <filesystem>
#include <string_view>

namespace velk::embedding {

// The model's name: its directory inside the models directory and the
// "model_id" of the call record.
inline constexpr std::string_view kModelId = "multilingual-e5-small";

// The first that applies, joined with kModelId:
//   1. VELK_MODELS_DIR when it is set and valid UTF-8 (any such value, the
//      empty text too, is taken as a path; a value that is not UTF-8 counts
//      as unset);
//   2. "models" in the flow root when it is a directory, examined beneath
//      the root held open (a link out of the root counts as one, and its
//      files are then refused as outside when they are read);
//   3. "Documents/VELK/models" in the home directory, or relative to the
//      working directory when there is no home directory.
// Nothing is created or read but the test of (2).
[[nodiscard]] std::filesystem::path find_model_directory(const FlowSpace& space,
                                                         const ModelSource& source);

// Where the model's files are read from.
struct ModelLocation {
    std::filesystem::path directory; // as find_model_directory answers it
    // Found as "models" in the flow root: its files are opened beneath the
    // root held open, like every other file of the flow (model_files.hpp).
    bool in_flow_root = false;
};

// find_model_directory, telling whether (2) applied.
[[nodiscard]] ModelLocation locate_model_directory(const FlowSpace& space,
                                                   const ModelSource& source);

} // namespace velk::embedding
