/*
 * Fills the cell at most once: readers go through an atomic pointer, loaders through a mutex with
 * a second check.
 */
#include "model_cell.hpp"

#include <utility>

namespace velk::embedding {

std::expected<const EmbeddingPipeline*, ConnectorError> ModelCell::get_or_load(const Loader& load) {
    if (const EmbeddingPipeline* model = get())
        return model;

    const std::lock_guard lock(load_mutex_);
    if (const EmbeddingPipeline* model = get())
        return model; // stored while this caller waited
    auto loaded = load();
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    model_ = std::make_unique<const EmbeddingPipeline>(std::move(*loaded));
    // Published last; the release pairs with the acquire in get(), so whoever sees the pointer
    // sees a finished model.
    stored_.store(model_.get(), std::memory_order_release);
    return model_.get();
}

ModelCell& process_model_cell() {
    static ModelCell* const cell = new ModelCell; // never destroyed, see the header
    return *cell;
}

} // namespace velk::embedding
