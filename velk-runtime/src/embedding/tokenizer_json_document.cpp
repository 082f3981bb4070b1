/*
 * Turns the text of a tokenizer.json into a document and pulls the vocabulary array out of it into
 * compact storage. Parsing comes first, then a check of the nesting depth, then the extraction.
 * Bad JSON or deep nesting ends the call with an error, whereas a malformed vocabulary entry is
 * only noted in the returned document.
 */
#include "embedding/tokenizer_json_document.hpp"

#include "velk/base/json/json_reader.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace velk::embedding::detail {

namespace {

using json::JsonValue;

// Deeper nesting is refused: no tokenizer.json needs it, and it keeps every
// later walk over the document shallow.
constexpr std::size_t max_depth = 64;

// Shared by the two places that refuse deep nesting, so both give the same message.
std::string nested_too_deeply() {
    return fmt::format("tokenizer.json is not valid JSON: JSON nested deeper than {} levels",
                       max_depth);
}

// Whether arrays and objects nest at most `max_depth` levels, the outermost
// counting as the first. Walked with an explicit stack of (value, depth).
bool within_depth(const JsonValue& root) {
    // The root goes in whatever its type; a plain string or number matches neither branch below
    // and passes.
    std::vector<std::pair<const JsonValue*, std::size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (const json::JsonArray* array = value->as_array()) {
            // Level 64 passes and 65 is refused. The test runs when a container is popped, so
            // nothing beneath a refused one is visited.
            if (depth > max_depth) {
                return false;
            }
            for (const JsonValue& item : *array) {
                // Scalars cannot nest, so they are left off the stack.
                if (item.as_array() != nullptr || item.as_object() != nullptr) {
                    pending.emplace_back(&item, depth + 1);
                }
            }
        } else if (const json::JsonObject* object = value->as_object()) {
            if (depth > max_depth) {
                return false;
            }
            for (const json::JsonMember& member : *object) {
                if (member.value.as_array() != nullptr || member.value.as_object() != nullptr) {
                    pending.emplace_back(&member.value, depth + 1);
                }
            }
        }
    }
    return true;
}

// The [piece, score] pairs of the vocabulary array, or why one is not a pair.
void take_vocab(const json::JsonArray& entries, TokenizerJsonDocument& document) {
    // Set before any entry is read, so after a bad entry `vocab` still holds the pieces that came
    // before it. `vocab_error` has to be looked at before the vocabulary is used.
    UnigramVocab& vocab = document.vocab.emplace();
    // One more offset than pieces, as the list begins with 0.
    vocab.offsets.reserve(entries.size() + 1);
    vocab.scores.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const json::JsonArray* pair = entries[i].as_array();
        // A non-null `piece` implies an array of exactly two elements, which the read of the score
        // below relies on.
        const std::string* piece =
            pair != nullptr && pair->size() == 2 ? (*pair)[0].as_string() : nullptr;
        const auto score = piece != nullptr ? (*pair)[1].as_f64() : std::nullopt;
        // Tests whether there is a number, not its value: a score of 0.0 is accepted.
        if (!score) {
            document.vocab_error =
                fmt::format("model vocab entry {} is not a [piece, score] pair", i);
            return;
        }
        vocab.add(*piece, *score);
    }
}

} // namespace

std::expected<TokenizerJsonDocument, std::string> parse_tokenizer_json(std::string_view json_text) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (json_text.starts_with(byte_order_mark)) {
        json_text.remove_prefix(byte_order_mark.size());
    }
    auto parsed = json::parse_json(json_text);
    if (!parsed) {
        // Recognised by the reader's exact wording; any other text falls through to the general
        // message.
        if (parsed.error().message == "recursion limit exceeded") {
            return std::unexpected(nested_too_deeply());
        }
        return std::unexpected(
            fmt::format("tokenizer.json is not valid JSON: {}", parsed.error().text()));
    }
    // Successful parsing alone does not show that the nesting stays within `max_depth`.
    if (!within_depth(*parsed)) {
        return std::unexpected(nested_too_deeply());
    }

    TokenizerJsonDocument document;
    // Moved into place first, because the pointers taken below point into `document.root`.
    document.root = std::move(*parsed);
    json::JsonObject* root = document.root.as_object();
    json::JsonValue* model = root != nullptr ? root->find("model") : nullptr;
    json::JsonObject* model_object = model != nullptr ? model->as_object() : nullptr;
    json::JsonValue* vocab = model_object != nullptr ? model_object->find("vocab") : nullptr;
    // A missing member or one of another type arrives here as null or a non-array. The document
    // then stays as parsed, with `vocab` unset and no error.
    if (vocab != nullptr && vocab->as_array() != nullptr) {
        // The pieces are copied out before the array is replaced by null, and the replacement
        // happens even when an entry was bad.
        take_vocab(*vocab->as_array(), document);
        *vocab = JsonValue::null();
    }
    return document;
}

} // namespace velk::embedding::detail
