#pragma once

// The structure of a dense USearch index file, checked before the file is
// loaded. The library checks that its matrix and its node table fit
// the file, but it trusts the rest of the header and the graph: the vector
// size against the dimensions, the scalar and metric kinds, the node levels,
// the entry point and every neighbour slot, and it allocates by the header's
// node count before it compares that count with the file. A file that passes
// this check can be loaded and searched without any read outside the file or
// outside the query.
//
// The file, in order: the vector matrix (rows and bytes per row as two 32-bit
// counts, then the rows), the 64-byte index header, the graph header (node
// count, connectivity, base connectivity, top level, entry slot), the level
// of every node, and the nodes (key, level, then one neighbour list per level
// from the base level up).

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace velk::detail {

// Nothing, or why the bytes are no index that can be searched safely. Where
// the library makes the same check, the text is the library's own.
[[nodiscard]] std::expected<void, std::string> check_index_layout(std::span<const std::byte> file);

} // namespace velk::detail
