// embed: a text of the context as a vector, computed with the local model
// "multilingual-e5-small" (embedding/pipeline.hpp), which the process loads
// once and shares between all runs.

#include "connectors.hpp"
#include "embedding/model_cell.hpp"
#include "embedding/model_directory.hpp"
#include "embedding/model_files.hpp"
#include "embedding/model_record.hpp"
#include "embedding/model_source.hpp"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <utility>

namespace velk::detail {

namespace {

// Reads the five files and creates the pipeline: Config for a file that
// cannot be read, Io "Modell-Init: {}" for a model that cannot be created.
std::expected<embedding::EmbeddingPipeline, ConnectorError>
load_model(const FlowSpace& space, const embedding::ModelSource& source) {
    const embedding::ModelLocation location = embedding::locate_model_directory(space, source);
    auto files = embedding::read_model_files(space, location, source);
    if (!files)
        return std::unexpected(std::move(files.error()));
    auto pipeline = embedding::EmbeddingPipeline::create(*files, embedding::kMaxInputTokens);
    if (!pipeline)
        return std::unexpected(io_error(fmt::format("Modell-Init: {}", pipeline.error())));
    return std::move(*pipeline);
}

} // namespace

ConnectorOutcome run_embed_with(embedding::ModelCell& cell, const embedding::ModelSource& source,
                                const effect::Embed& call, const VelkValue& context,
                                const FlowSpace& space) {
    const auto text = labelled_string(context, "text", call.text);
    if (!text)
        return std::unexpected(text.error());

    const auto model = cell.get_or_load([&] { return load_model(space, source); });
    if (!model)
        return std::unexpected(model.error());

    const std::string input[] = {fmt::format("{}: {}", call.mode, **text)};
    const auto start = std::chrono::steady_clock::now();
    auto vectors = (*model)->embed(input);
    const std::uint64_t elapsed = duration_ms(std::chrono::steady_clock::now() - start);
    if (!vectors)
        return std::unexpected(io_error(fmt::format("Embedding: {}", vectors.error())));
    if (vectors->empty())
        return std::unexpected(io_error("kein Embedding zurückgegeben"));

    return embedding::embed_call_result(call.mode, **text, vectors->front(), elapsed);
}

ConnectorOutcome run_embed(const effect::Embed& call, const VelkValue& context,
                           const FlowSpace& space) {
    return run_embed_with(embedding::process_model_cell(), embedding::process_model_source(), call,
                          context, space);
}

} // namespace velk::detail
