/*
 * Builds the final ids of one text: content cut to the room the special ids leave, then wrapped in
 * them.
 */
#include "embedding/post_processor.hpp"

namespace velk::embedding::detail {

std::vector<std::int64_t> PostProcessor::finish(std::vector<std::int64_t> content,
                                                std::size_t max_tokens) const {
    const std::size_t limit = content_limit(max_tokens);
    if (content.size() > limit) {
        content.resize(limit);
    }
    std::vector<std::int64_t> ids;
    ids.reserve(prefix_.size() + content.size() + suffix_.size());
    ids.insert(ids.end(), prefix_.begin(), prefix_.end());
    ids.insert(ids.end(), content.begin(), content.end());
    ids.insert(ids.end(), suffix_.begin(), suffix_.end());
    // True only when max_tokens is below added_count(), with the content already empty: one prefix
    // id, two suffix ids and a limit of 2 leave the prefix and the first suffix id.
    if (ids.size() > max_tokens) {
        ids.resize(max_tokens);
    }
    return ids;
}

} // namespace velk::embedding::detail
