/*
 * Turns a text into token ids and builds the tokenizer that does so from the text of a JSON file.
 * An encode call makes the input valid UTF-8, takes out the raw added tokens, and passes the text
 * between them to an Encoding, which normalises, pre-tokenizes and segments it. The post-processor
 * then completes the collected ids. The Pipeline is built once and only read afterwards, while the
 * buffers and ids belong to the Encoding of a single call. The id limit is tested between pieces
 * of work, so a long text can stop early.
 */
#include "embedding/tokenizer.hpp"

#include "embedding/tokenizer_json.hpp"
#include "embedding/tokenizer_utf8.hpp"

#include <string>

namespace velk::embedding {

namespace {

// The tokenizer's components, ready for encoding.
struct Pipeline {
    detail::TokenizerParts parts;
    detail::AddedTokenSplitter raw_splitter;        // added tokens found in the input
    detail::AddedTokenSplitter normalized_splitter; // added tokens found after normalising
    // Long texts may be tokenized part by part (see Normalizer::cuttable_at_spaces).
    bool cuttable = false;

    // Tokens are copied into the two lists, not moved, because token_to_id still searches
    // parts.added_tokens later.
    explicit Pipeline(detail::TokenizerParts read) : parts(std::move(read)) {
        std::vector<detail::AddedToken> raw;
        std::vector<detail::AddedToken> normalized;
        for (const detail::AddedToken& token : parts.added_tokens) {
            (token.normalized ? normalized : raw).push_back(token);
        }
        raw_splitter = detail::AddedTokenSplitter(std::move(raw));
        normalized_splitter = detail::AddedTokenSplitter(std::move(normalized));
        // A missing normalizer does not prevent cutting, but a missing pre-tokenizer does. Added
        // tokens sought in the normalised text rule it out as well, since a token such as "a b"
        // could lie across a cut and be missed.
        cuttable = (!parts.normalizer || parts.normalizer->cuttable_at_spaces()) &&
                   parts.pre_tokenizer && parts.pre_tokenizer->cuttable_at_spaces() &&
                   normalized_splitter.empty();
    }
};

// The size of the parts a long text is tokenized in, when it may be cut.
constexpr std::size_t part_bytes = 4096;

// Bytes of multi-byte UTF-8 characters lie outside these ranges, so they give false.
bool is_ascii_letter_or_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The first space at or after `from` and before `end` - 1 that stands between
// two ASCII letters or digits, or npos. `from` is above the text's start.
std::size_t find_cut(std::string_view text, std::size_t from, std::size_t end) {
    // In "ab, cd ef" with `from` 1, the space at 3 follows a comma and is passed over; the space
    // at 6 stands between d and e and is returned. Reading space - 1 is valid only because `from`
    // is above 0.
    for (std::size_t space = text.find(' ', from);
         space != std::string_view::npos && space + 1 < end; space = text.find(' ', space + 1)) {
        if (is_ascii_letter_or_digit(text[space - 1]) &&
            is_ascii_letter_or_digit(text[space + 1])) {
            return space;
        }
    }
    return std::string_view::npos;
}

// One encode call: its buffers and the content ids so far.
class Encoding {
public:
    Encoding(const Pipeline& pipeline, std::size_t limit) : pipeline_(pipeline), limit_(limit) {}

    // With a limit of 0 this is true from the start. The count can also pass the limit, because
    // one model call may add several ids.
    [[nodiscard]] bool full() const { return ids_.size() >= limit_; }
    std::vector<std::int64_t> take_ids() { return std::move(ids_); }

    void add_token(std::int64_t id) { ids_.push_back(id); }

    // Text between added tokens, at [begin, end) of the input.
    void add_text(std::string_view input, std::size_t begin, std::size_t end) {
        if (!pipeline_.cuttable) {
            // Only text that begins at the input's first byte counts as the text start; text after
            // a leading added token does not.
            add_part(input.substr(begin, end - begin), begin == 0);
            return;
        }
        // Part by part, so that a long text stops once the limit is reached.
        std::size_t pos = begin;
        while (pos < end && !full()) {
            std::size_t cut = end;
            // With 10000 bytes left, the cut is the first fitting space at or after 4096 bytes. If
            // that is at 4100, the remaining 5900 bytes are below the 8192 threshold and go
            // through as one part.
            if (end - pos > 2 * part_bytes) {
                cut = find_cut(input, pos + part_bytes, end);
                if (cut == std::string_view::npos) {
                    cut = end;
                }
            }
            // The space at the cut becomes the first byte of the next part, so no byte is lost and
            // joined parts give the input again.
            add_part(input.substr(pos, cut - pos), pos == 0);
            pos = cut;
        }
    }

private:
    void add_part(std::string_view raw, bool at_text_start) {
        const detail::TokenizerParts& parts = pipeline_.parts;
        // Refills the buffer whatever state the move in an earlier call left it in.
        text_.assign(raw);
        if (parts.normalizer) {
            parts.normalizer->normalize(text_, buffer_);
        }
        if (pipeline_.normalized_splitter.empty()) {
            add_normalized(std::move(text_), at_text_start);
            return;
        }
        // The segments are byte offsets into this string, so it has to stay unchanged until the
        // loop ends.
        const std::string normalized = std::move(text_);
        segments_.clear();
        pipeline_.normalized_splitter.split(normalized, segments_);
        for (const detail::TextSegment& segment : segments_) {
            if (full()) {
                return;
            }
            if (segment.token_id) {
                ids_.push_back(*segment.token_id);
                continue;
            }
            // Both conditions are needed: the part must open the input, and the segment must open
            // the part.
            add_normalized(normalized.substr(segment.begin, segment.end - segment.begin),
                           at_text_start && segment.begin == 0);
        }
    }

    // A normalised text without added tokens: pre-tokenized, then segmented
    // piece by piece until the limit is reached.
    void add_normalized(std::string text, bool at_text_start) {
        const detail::TokenizerParts& parts = pipeline_.parts;
        tokens_.reset(std::move(text), at_text_start);
        if (parts.pre_tokenizer) {
            parts.pre_tokenizer->pre_tokenize(tokens_, tokens_scratch_);
        }
        // Taken after pre-tokenizing, because the spans are offsets into the text that tokens_
        // holds by then.
        const std::string_view all(tokens_.text);
        for (const detail::PreTokenSpan& span : tokens_.spans) {
            if (full()) {
                return;
            }
            parts.model.encode(all.substr(span.begin, span.end - span.begin), ids_, unigram_);
        }
    }

    // A reference, so the pipeline must outlive this object; encode keeps it alive through impl_.
    const Pipeline& pipeline_;
    std::size_t limit_;
    std::vector<std::int64_t> ids_;
    std::string text_;
    std::string buffer_;
    detail::PreTokens tokens_;
    detail::PreTokens tokens_scratch_;
    std::vector<detail::TextSegment> segments_;
    detail::UnigramScratch unigram_;
};

} // namespace

struct Tokenizer::Impl {
    Pipeline pipeline;
};

Tokenizer::Tokenizer(std::unique_ptr<const Impl> impl) noexcept : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here, where Impl is complete; std::unique_ptr cannot
// delete an incomplete type.
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
Tokenizer::~Tokenizer() = default;

std::expected<Tokenizer, std::string> Tokenizer::from_json(std::string_view json_text) {
    // Exceptions thrown while reading become error values here. std::bad_alloc derives from
    // std::exception, so its handler has to come first.
    try {
        auto parts = detail::read_tokenizer_json(json_text);
        if (!parts) {
            return std::unexpected(std::move(parts.error()));
        }
        return Tokenizer(std::make_unique<const Impl>(Impl{Pipeline(std::move(*parts))}));
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("tokenizer.json is too large to read"));
    } catch (const std::exception& error) {
        return std::unexpected(std::string("tokenizer.json cannot be read: ") + error.what());
    }
}

std::vector<std::int64_t> Tokenizer::encode(std::string_view text, std::size_t max_tokens) const {
    const Pipeline& pipeline = impl_->pipeline;
    const detail::PostProcessor& post_processor = pipeline.parts.post_processor;

    // Every later stage relies on valid UTF-8.
    const std::optional<std::string> repaired = detail::repaired_utf8(text);
    // The view may point into `repaired`, which therefore has to live until the end of the call.
    // All segment offsets refer to `input`, not to `text`.
    const std::string_view input = repaired ? std::string_view(*repaired) : text;

    std::vector<detail::TextSegment> segments;
    if (pipeline.raw_splitter.empty()) {
        if (!input.empty()) {
            // An empty input gives no segment, so the result then comes from the post-processor
            // alone.
            segments.push_back({0, input.size(), std::nullopt});
        }
    } else {
        pipeline.raw_splitter.split(input, segments);
    }

    Encoding encoding(pipeline, post_processor.content_limit(max_tokens));
    for (const detail::TextSegment& segment : segments) {
        if (encoding.full()) {
            break;
        }
        if (segment.token_id) {
            encoding.add_token(*segment.token_id);
        } else {
            encoding.add_text(input, segment.begin, segment.end);
        }
    }
    return post_processor.finish(encoding.take_ids(), max_tokens);
}

std::optional<std::int64_t> Tokenizer::padding_id() const noexcept {
    return impl_->pipeline.parts.padding_id;
}

std::optional<std::int64_t> Tokenizer::token_to_id(std::string_view token) const {
    // Added tokens are searched before the vocabulary. Entries with the same text were given the
    // same id on reading, so it does not matter which one is found.
    for (const detail::AddedToken& added : impl_->pipeline.parts.added_tokens) {
        if (added.content == token) {
            return added.id;
        }
    }
    if (const auto id = impl_->pipeline.parts.model.piece_id(token)) {
        return static_cast<std::int64_t>(*id);
    }
    return std::nullopt;
}

} // namespace velk::embedding
