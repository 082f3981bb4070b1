#pragma once

// The cell that holds the embed connector's loaded model. It starts empty,
// is filled by the first load that succeeds and is never emptied again; a
// failed load leaves it empty, so the next call loads anew.
//
// Loads are taken one at a time: a caller that finds the cell empty while
// another one loads waits for that load and then uses its model (or, when
// it failed, loads itself). So one process creates one model, however many
// runs meet the empty cell at once. Once filled, reading the cell takes no
// lock and the model is shared by every thread (EmbeddingPipeline::embed is
// safe to call concurrently).

#include "pipeline.hpp"
#include "velk/core/effect.hpp"

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>

namespace velk::embedding {

class ModelCell {
public:
    using Loader = std::function<std::expected<EmbeddingPipeline, ConnectorError>()>;

    ModelCell() = default;
    ModelCell(const ModelCell&) = delete;
    ModelCell& operator=(const ModelCell&) = delete;

    // The stored model, or null while the cell is empty.
    [[nodiscard]] const EmbeddingPipeline* get() const noexcept {
        return stored_.load(std::memory_order_acquire);
    }

    // The stored model; when the cell is empty, `load` is called and its
    // model stored. The loader's error is returned and not remembered.
    [[nodiscard]] std::expected<const EmbeddingPipeline*, ConnectorError>
    get_or_load(const Loader& load);

private:
    std::mutex load_mutex_;
    std::unique_ptr<const EmbeddingPipeline> model_; // written once, under load_mutex_
    std::atomic<const EmbeddingPipeline*> stored_{nullptr};
};

// The cell of the process. It is never destroyed: run threads may still be
// embedding while the process exits, and the model must not be torn down
// under them.
[[nodiscard]] ModelCell& process_model_cell();

} // namespace velk::embedding
