#pragma once

// The process's ONNX Runtime environment. ONNX Runtime wants one environment
// per process, created before and released after every session; each model
// keeps a share of it, so it lives as long as the longest-lived model.

#include <onnxruntime_cxx_api.h>

#include <expected>
#include <memory>
#include <string>

namespace velk::embedding {

// The environment, created on the first call (logging errors only). A failed
// creation is not remembered: the next call tries again. The error is ONNX
// Runtime's description.
[[nodiscard]] std::expected<std::shared_ptr<const Ort::Env>, std::string> onnx_env();

} // namespace velk::embedding
