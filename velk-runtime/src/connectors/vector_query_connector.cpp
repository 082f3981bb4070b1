// vector_query: the nearest neighbours of a query vector in a USearch index
// file inside the flow root. Each call opens the index and releases it
// before it returns; nothing is kept between calls.

#include "confined/space_files.hpp"
#include "connectors.hpp"
#include "vector_index/vector_index.hpp"
#include "velk/base/os/display_text.hpp"

#include <fmt/format.h>

#include <bit>
#include <chrono>
#include <cstdint>

namespace velk::detail {

// Takes the query vector from the context, opens the index beneath the flow root, compares the two
// dimensions and searches for the call's k neighbours. The keys become the result value, while the
// record keeps keys, distances and a short form of the input. Each step returns at its first
// failure, so a record exists only for a search that succeeded. A refused path or a dimension
// mismatch is a config error; failures of the file, the index or the search are io errors.
ConnectorOutcome run_vector_query(const effect::VectorQuery& call, const VelkValue& context,
                                  const FlowSpace& space) {
    // The query comes first: a malformed one fails before the index file is
    // looked at.
    const auto items = labelled_array(context, "vector", call.vector);
    if (!items)
        return std::unexpected(items.error());
    const auto query = parse_query_vector(**items);
    if (!query)
        return std::unexpected(query.error());

    // Opened beneath the flow root held open (confined/space_files.hpp).
    auto file = confined::open_existing(space, call.index);
    if (!file) {
        const confined::OpenFailure& failure = file.error();
        if (failure.kind == confined::OpenFailure::Kind::Refused)
            return std::unexpected(config_error(failure.message));
        return std::unexpected(
            io_error(fmt::format("{}: {}", path_text(failure.path), os_error_text(failure.error))));
    }
    const std::string shown_path = path_text(file->path);

    auto index = VectorIndex::open(file->fd.get());
    if (!index) {
        VectorIndexError& error = index.error();
        // The Make stage reports its text alone; other stages get the path in front.
        if (error.stage == VectorIndexStage::Make)
            return std::unexpected(io_error(std::move(error.text)));
        return std::unexpected(io_error(fmt::format("{}: {}", shown_path, error.text)));
    }
    // Compared before the search, so that a 384-number query on a 768-number index fails with both
    // sizes in the message.
    if (query->size() != index->dimensions())
        return std::unexpected(
            config_error(fmt::format("Query-Vektor-Dim {} != Index-Dim {} ({})", query->size(),
                                     index->dimensions(), shown_path)));

    // Only the search is timed; opening the index is not part of duration_ms.
    const auto start = std::chrono::steady_clock::now();
    auto matches = index->search(*query, call.k);
    if (!matches)
        return std::unexpected(io_error(std::move(matches.error())));
    const std::uint64_t elapsed = duration_ms(std::chrono::steady_clock::now() - start);

    VelkValue input = set_path({}, "index", VelkValue::string(call.index));
    input =
        set_path(std::move(input), "k", VelkValue::integer(std::bit_cast<std::int64_t>(call.k)));
    // The record names the vector's reference and length, not its numbers.
    input = set_path(std::move(input), "vector_ref", VelkValue::string(call.vector));
    input = set_path(std::move(input), "dim",
                     VelkValue::integer(static_cast<std::int64_t>(query->size())));

    // Used twice: copied into the record here, then moved into the result value at the end.
    Array keys = keys_to_values(matches->keys);
    VelkValue output = set_path({}, "keys", VelkValue::array(keys));
    output = set_path(std::move(output), "distances",
                      VelkValue::array(floats_to_values(matches->distances)));

    ConnectorResult result;
    result.record.effect = "vector_query";
    result.record.input = std::move(input);
    result.record.output = std::move(output);
    result.record.duration_ms = elapsed;
    result.value = VelkValue::array(std::move(keys));
    return result;
}

} // namespace velk::detail
