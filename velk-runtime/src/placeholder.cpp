// Keeps velk_runtime a real library until its flow space lands.
#include "velk/runtime.hpp"

namespace velk::runtime::detail {
int library_anchor = 0;
} // namespace velk::runtime::detail
