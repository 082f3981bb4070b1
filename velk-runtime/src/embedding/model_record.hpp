#pragma once

// The call result of the embed connector: the vector as the value, and the
// record with its summaries.

#include "velk/core/effect.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace velk::embedding {

// The sum of (index + 1) * component over the vector in index order, in
// double precision, starting from -0.0 (so the empty vector gives -0.0).
[[nodiscard]] double vector_fingerprint(std::span<const float> vector);

// effect "embed"; input {"model_id", "mode", "text" (without the mode
// prefix), "dim"}; output {"vector_fingerprint", "dim"}; value the vector as
// an Array of Double.
[[nodiscard]] ConnectorResult embed_call_result(std::string_view mode, std::string_view text,
                                                std::span<const float> vector,
                                                std::uint64_t duration_ms);

} // namespace velk::embedding
