/*
 * Cuts a normalised text into pieces, held as byte ranges over one shared string. reset starts
 * with a single span over the text; each pre-tokenizer then reads the spans it is given and leaves
 * its own in the same PreTokens, so that steps can be chained. Metaspace writes a new text into
 * the second buffer and swaps the two, whereas WhitespaceSplit keeps the text and swaps only the
 * spans. The at_text_start flag passes from a span only to a piece that begins where the span
 * began.
 */
#include "embedding/pre_tokenizers.hpp"

#include "embedding/tokenizer_utf8.hpp"

#include <unicode/uchar.h>

#include <string_view>

namespace velk::embedding::detail {

void PreTokens::reset(std::string whole, bool at_text_start) {
    text = std::move(whole);
    spans.clear();
    // An empty text gets no span at all, so the steps that follow yield no pieces for it.
    if (!text.empty()) {
        spans.push_back({0, text.size(), at_text_start});
    }
}

namespace {

class Metaspace final : public PreTokenizer {
public:
    explicit Metaspace(MetaspaceOptions options) : options_(std::move(options)) {}

    void pre_tokenize(PreTokens& tokens, PreTokens& out) const override {
        const std::string_view replacement = options_.replacement;
        out.text.clear();
        // The default replacement takes 3 bytes where a space took 1, hence the extra quarter; a
        // text with more spaces only makes the string grow.
        out.text.reserve(tokens.text.size() + tokens.text.size() / 4 + replacement.size());
        out.spans.clear();
        for (const PreTokenSpan& span : tokens.spans) {
            const std::string_view piece =
                std::string_view(tokens.text).substr(span.begin, span.end - span.begin);
            if (piece.empty()) {
                continue;
            }
            // Spans must index the new text, so the start is taken before the prefix and the piece
            // are written.
            const std::size_t begin = out.text.size();
            if (wants_prefix(piece, span.at_text_start)) {
                out.text.append(replacement);
            }
            // Copy runs between spaces at once.
            std::size_t pos = 0;
            for (std::size_t space = piece.find(' '); space != std::string_view::npos;
                 space = piece.find(' ', pos)) {
                out.text.append(piece.substr(pos, space - pos));
                out.text.append(replacement);
                pos = space + 1;
            }
            out.text.append(piece.substr(pos));
            add_spans(out, begin, span.at_text_start);
        }
        // The pieces are views into tokens.text, so the buffers may change places only after the
        // loop.
        std::swap(tokens, out);
    }

    // With split, a space becomes a replacement that opens a piece.
    bool cuttable_at_spaces() const override { return options_.split; }

private:
    // The piece must not be empty, since front() is read; pre_tokenize skips empty ones first. A
    // piece such as " a" gets no prefix, as its own space turns into the replacement.
    bool wants_prefix(std::string_view piece, bool at_text_start) const {
        // The piece as it will be, once its spaces are replaced.
        if (piece.front() == ' ' || piece.starts_with(options_.replacement)) {
            return false;
        }
        switch (options_.prepend_scheme) {
        case PrependScheme::Always:
            return true;
        case PrependScheme::First:
            return at_text_start;
        case PrependScheme::Never:
            return false;
        }
        return false;
    }

    // The spans of out.text from `begin` on: one, or with split one before
    // each replacement character (each such character opens a piece).
    void add_spans(PreTokens& out, std::size_t begin, bool at_text_start) const {
        const std::string_view text(out.text);
        const std::size_t end = text.size();
        if (!options_.split) {
            out.spans.push_back({begin, end, at_text_start});
            return;
        }
        std::size_t piece_begin = begin;
        // Starting one byte after begin keeps a leading replacement as the opening of the first
        // piece instead of cutting an empty span before it. With the defaults "a b" is now "▁a▁b",
        // 8 bytes: the next match is at 4, which gives the spans 0 to 4 and 4 to 8. Two spaces in
        // a row leave a piece that is the replacement alone.
        std::size_t cut = text.find(options_.replacement, begin + 1);
        while (cut != std::string_view::npos) {
            out.spans.push_back({piece_begin, cut, at_text_start && piece_begin == begin});
            piece_begin = cut;
            cut = text.find(options_.replacement, cut + options_.replacement.size());
        }
        out.spans.push_back({piece_begin, end, at_text_start && piece_begin == begin});
    }

    MetaspaceOptions options_;
};

bool is_white_space(char32_t cp) {
    // Tab to carriage return and the space are the ASCII characters with the White_Space property,
    // so this shortcut agrees with ICU and saves the call.
    if (cp < 0x80) {
        return cp == ' ' || (cp >= '\t' && cp <= '\r');
    }
    return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0;
}

class WhitespaceSplit final : public PreTokenizer {
public:
    void pre_tokenize(PreTokens& tokens, PreTokens& out) const override {
        out.spans.clear();
        for (const PreTokenSpan& span : tokens.spans) {
            std::size_t pos = span.begin;
            std::size_t run_begin = span.begin;
            // Ends the current run, and drops it when empty, as happens between two adjacent
            // spaces. " a  b" gives the spans 1 to 2 and 4 to 5, neither flagged as the text start
            // because the first run begins after the leading space.
            const auto close_run = [&](std::size_t run_end) {
                if (run_end > run_begin) {
                    out.spans.push_back(
                        {run_begin, run_end, span.at_text_start && run_begin == span.begin});
                }
            };
            while (pos < span.end) {
                const DecodedChar c = decode_utf8(tokens.text, pos);
                if (is_white_space(c.code_point)) {
                    close_run(pos);
                    run_begin = pos + c.length;
                }
                pos += c.length;
            }
            close_run(span.end);
        }
        // Only the spans change; the text stays.
        tokens.spans.swap(out.spans);
    }

    // A space always ends a run and belongs to no piece, so cutting the text before one splits no
    // piece.
    bool cuttable_at_spaces() const override { return true; }
};

class PreTokenizerSequence final : public PreTokenizer {
public:
    explicit PreTokenizerSequence(std::vector<std::unique_ptr<PreTokenizer>> steps)
        : steps_(std::move(steps)) {}

    // Each step must leave its result in tokens, where the next one reads it. scratch carries
    // leftovers from step to step, so a step clears the parts of it that it fills.
    void pre_tokenize(PreTokens& tokens, PreTokens& scratch) const override {
        for (const auto& step : steps_) {
            step->pre_tokenize(tokens, scratch);
        }
    }

    // Once the first step has cut the text at the space, the later ones work
    // on each piece alone.
    bool cuttable_at_spaces() const override {
        // An empty sequence leaves the whole text as one piece, which a cut would split, so it
        // answers false.
        return !steps_.empty() && steps_.front()->cuttable_at_spaces();
    }

private:
    std::vector<std::unique_ptr<PreTokenizer>> steps_;
};

} // namespace

std::unique_ptr<PreTokenizer> make_metaspace(MetaspaceOptions options) {
    return std::make_unique<Metaspace>(std::move(options));
}

std::unique_ptr<PreTokenizer> make_whitespace_split() {
    return std::make_unique<WhitespaceSplit>();
}

std::unique_ptr<PreTokenizer>
make_pre_tokenizer_sequence(std::vector<std::unique_ptr<PreTokenizer>> steps) {
    return std::make_unique<PreTokenizerSequence>(std::move(steps));
}

} // namespace velk::embedding::detail
