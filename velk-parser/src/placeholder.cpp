// Keeps velk_parser a real library until its readers land.
#include "velk/parser.hpp"

namespace velk::parser::detail {
int library_anchor = 0;
} // namespace velk::parser::detail
