/*
 * Turns a finished vector into the embed call's result. The components go out in full as the
 * value, while the record keeps only their count and one weighted sum, so its output stays small
 * whatever the dimension.
 */
#include "model_record.hpp"

#include "connector_args.hpp"
#include "model_directory.hpp"

#include <string>

namespace velk::embedding {

double vector_fingerprint(std::span<const float> vector) {
    // Adding -0.0 changes no number, whereas 0.0 + -0.0 gives 0.0 and would lose the sign of a sum
    // of negative zeros.
    double sum = -0.0;
    // The weights make the order count: {1, 2} gives 1 + 4 = 5, {2, 1} gives 2 + 2 = 4.
    for (std::size_t i = 0; i < vector.size(); ++i)
        sum += static_cast<double>(i + 1) * static_cast<double>(vector[i]);
    return sum;
}

ConnectorResult embed_call_result(std::string_view mode, std::string_view text,
                                  std::span<const float> vector, std::uint64_t duration_ms) {
    const auto dim = VelkValue::integer(static_cast<std::int64_t>(vector.size()));

    VelkValue input =
        set_path(VelkValue::dict(), "model_id", VelkValue::string(std::string(kModelId)));
    input = set_path(std::move(input), "mode", VelkValue::string(std::string(mode)));
    input = set_path(std::move(input), "text", VelkValue::string(std::string(text)));
    input = set_path(std::move(input), "dim", dim);

    VelkValue output = set_path(VelkValue::dict(), "vector_fingerprint",
                                VelkValue::number(vector_fingerprint(vector)));
    output = set_path(std::move(output), "dim", dim);

    ConnectorResult result;
    result.record.effect = "embed";
    result.record.input = std::move(input);
    result.record.output = std::move(output);
    result.record.duration_ms = duration_ms;
    result.value = VelkValue::array(floats_to_values(vector));
    return result;
}

} // namespace velk::embedding
