#pragma once

// Mean pooling: one vector per text, the average of the hidden vectors of the
// text's own tokens (attention mask 1); padding does not count.

#include "embedding_model.hpp"

#include <vector>

namespace velk::embedding {

// Per row of the batch: the sum of the hidden vectors whose mask is 1,
// divided by their number (a row without such tokens gives zeros). `states`
// must have the batch's batch and seq sizes, as EmbeddingModel::run gives it.
[[nodiscard]] std::vector<std::vector<float>> mean_pool(const HiddenStates& states,
                                                        const TokenBatch& tokens);

} // namespace velk::embedding
