/*
 * Averages the hidden vectors of each text's unmasked tokens into one vector per text, reading the
 * mask and the states by the same row-major position.
 */
#include "mean_pooling.hpp"

#include <cstddef>
#include <utility>

namespace velk::embedding {

std::vector<std::vector<float>> mean_pool(const HiddenStates& states, const TokenBatch& tokens) {
    const std::size_t seq = states.seq();
    const std::size_t hidden = states.hidden();
    const std::span<const float> values = states.values();

    std::vector<std::vector<float>> pooled;
    pooled.reserve(states.batch());
    for (std::size_t row = 0; row < states.batch(); ++row) {
        std::vector<float> sum(hidden, 0.0F);
        std::size_t counted = 0;
        for (std::size_t token = 0; token < seq; ++token) {
            if (tokens.mask[row * seq + token] == 0)
                continue;
            // With seq 3 and hidden 4, token 2 of row 1 starts at (1 * 3 + 2) * 4 = 20.
            const float* vector = values.data() + (row * seq + token) * hidden;
            for (std::size_t k = 0; k < hidden; ++k)
                sum[k] += vector[k];
            ++counted;
        }
        // Avoids dividing zero by zero, which would turn the row into NaN.
        if (counted > 0) {
            for (float& component : sum)
                component /= static_cast<float>(counted);
        }
        pooled.push_back(std::move(sum));
    }
    return pooled;
}

} // namespace velk::embedding
