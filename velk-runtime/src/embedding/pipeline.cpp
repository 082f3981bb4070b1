/*
 * Turns the bytes of a model's files into a ready pipeline, and texts into one vector each. create
 * parses the three JSON settings files, then the tokenizer, settles the token limit and the pad
 * id, and loads the network last; the first failure ends it with a description. embed checks the
 * texts, has tokenize build one padded batch, runs the model on it and pools the resulting states
 * with that same batch.
 */
#include "pipeline.hpp"

#include "mean_pooling.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_value.hpp"
#include "velk/base/text/text.hpp"

#include <fmt/format.h>

#include <optional>
#include <string_view>
#include <utility>

namespace velk::embedding {

namespace {

using json::JsonValue;

// The file's text as a JSON object, or a description naming the file.
std::expected<JsonValue, std::string> json_object(std::string_view file_name,
                                                  std::string_view text) {
    auto value = json::parse_json(text);
    if (!value)
        return std::unexpected(fmt::format("{}: {}", file_name, value.error().text()));
    // A file holding just "[1]" or "3" parses well but is refused here, so callers can look up
    // members by name.
    if (value->as_object() == nullptr)
        return std::unexpected(fmt::format("{}: not a JSON object", file_name));
    return std::move(*value);
}

// A positive integer member, or none.
std::optional<std::int64_t> positive_integer(const JsonValue& object, std::string_view name) {
    const JsonValue* value = object.find(name);
    if (value == nullptr)
        return std::nullopt;
    const auto number = value->as_i64();
    // A missing member, a value that as_i64 cannot give, zero and negative numbers all end as
    // none, which leaves the caller's own limit in place.
    if (!number || *number <= 0)
        return std::nullopt;
    return number;
}

// A source that yields no id falls through to the next one: when "pad_token" names a text that the
// tokenizer does not know, the tokenizer's own padding id is tried, then the configuration, then
// 1.
std::int64_t find_pad_id(const Tokenizer& tokenizer, const JsonValue& special_tokens,
                         const JsonValue& config) {
    if (const JsonValue* pad = special_tokens.find("pad_token")) {
        const std::string* token = pad->as_string();
        if (token == nullptr) {
            if (const JsonValue* content = pad->find("content"))
                token = content->as_string();
        }
        if (token != nullptr) {
            if (const auto id = tokenizer.token_to_id(*token))
                return *id;
        }
    }
    if (const auto id = tokenizer.padding_id())
        return *id;
    if (const JsonValue* id = config.find("pad_token_id"); id != nullptr && id->as_i64())
        return *id->as_i64();
    return 1;
}

} // namespace

EmbeddingPipeline::EmbeddingPipeline(Tokenizer tokenizer, EmbeddingModel model, std::int64_t pad_id,
                                     std::size_t max_tokens) noexcept
    : tokenizer_(std::move(tokenizer)), model_(std::move(model)), pad_id_(pad_id),
      max_tokens_(max_tokens) {}

std::expected<EmbeddingPipeline, std::string> EmbeddingPipeline::create(const ModelFiles& files,
                                                                        std::size_t max_tokens) {
    auto config = json_object("config.json", files.config);
    if (!config)
        return std::unexpected(std::move(config.error()));
    auto special_tokens = json_object("special_tokens_map.json", files.special_tokens_map);
    if (!special_tokens)
        return std::unexpected(std::move(special_tokens.error()));
    auto tokenizer_config = json_object("tokenizer_config.json", files.tokenizer_config);
    if (!tokenizer_config)
        return std::unexpected(std::move(tokenizer_config.error()));
    auto tokenizer = Tokenizer::from_json(files.tokenizer);
    if (!tokenizer)
        return std::unexpected(fmt::format("tokenizer.json: {}", tokenizer.error()));

    // Only values above 0 get this far, so the cast to unsigned keeps the number. A file limit of
    // 128 lowers a max_tokens of 512 to 128, and one of 100000 leaves it at 512.
    if (const auto limit = positive_integer(*tokenizer_config, "model_max_length");
        limit && static_cast<std::uint64_t>(*limit) < max_tokens)
        max_tokens = static_cast<std::size_t>(*limit);
    // This reads the tokenizer, so it has to come before the tokenizer is moved into the pipeline
    // below.
    const std::int64_t pad_id = find_pad_id(*tokenizer, *special_tokens, *config);

    auto model = EmbeddingModel::from_bytes(files.onnx);
    if (!model)
        return std::unexpected(std::move(model.error()));
    return EmbeddingPipeline(std::move(*tokenizer), std::move(*model), pad_id, max_tokens);
}

TokenBatch EmbeddingPipeline::tokenize(std::span<const std::string> texts) const {
    std::vector<std::vector<std::int64_t>> ids;
    ids.reserve(texts.size());
    // Each text is cut to the limit on its own, before padding: texts of 3 and 7 ids become two
    // rows of 7, the first filled up with four pad ids.
    for (const std::string& text : texts)
        ids.push_back(tokenizer_.encode(text, max_tokens_));
    return TokenBatch::padded(ids, pad_id_);
}

std::expected<std::vector<std::vector<float>>, std::string>
EmbeddingPipeline::embed(std::span<const std::string> texts) const {
    if (texts.empty())
        return std::vector<std::vector<float>>{};
    // The whole list is checked before any text is encoded, because tokenize requires valid UTF-8.
    // One bad text fails the whole call; the index in the message counts from 0.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!is_valid_utf8(texts[i]))
            return std::unexpected(fmt::format("text {} is not valid UTF-8", i));
    }
    const TokenBatch batch = tokenize(texts);
    auto states = model_.run(batch);
    if (!states)
        return std::unexpected(std::move(states.error()));
    return mean_pool(*states, batch);
}

} // namespace velk::embedding
