#pragma once

// The post-processor of a tokenizer.json for a single text: the special
// token ids put before and after the text's own ids ("TemplateProcessing"'s
// single template, "RobertaProcessing"'s cls and sep, or none for a null
// post-processor), and the cut to a maximum length that leaves room for them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velk::embedding::detail {

class PostProcessor {
public:
    PostProcessor() = default;
    PostProcessor(std::vector<std::int64_t> prefix, std::vector<std::int64_t> suffix)
        : prefix_(std::move(prefix)), suffix_(std::move(suffix)) {}

    // How many ids the post-processor adds.
    [[nodiscard]] std::size_t added_count() const { return prefix_.size() + suffix_.size(); }

    // The most content ids that fit in `max_tokens` with the added ones.
    [[nodiscard]] std::size_t content_limit(std::size_t max_tokens) const {
        return max_tokens > added_count() ? max_tokens - added_count() : 0;
    }

    // The final ids: `content` cut to content_limit(max_tokens), wrapped in
    // the special ids. When even those do not fit, the front of the result
    // is kept (at most max_tokens ids in every case).
    [[nodiscard]] std::vector<std::int64_t> finish(std::vector<std::int64_t> content,
                                                   std::size_t max_tokens) const;

private:
    std::vector<std::int64_t> prefix_;
    std::vector<std::int64_t> suffix_;
};

} // namespace velk::embedding::detail
