// A run's trace records, written as they are made.

#include "run/record_texts.hpp"

#include "wire/run_json.hpp"

#include <utility>

namespace velk::app {

std::string_view RecordTexts::add(const RecordFields& fields, std::string_view context) {
    std::string& text = batch_.text;
    const std::size_t start = text.size();
    // Both are offsets into the whole batch text, not pointers: writing the tail can still
    // reallocate the buffer, so the view is built only once the record is complete.
    std::size_t context_start = 0;
    std::size_t context_end = 0;
    {
        json::CompactText out(text);
        write_record_head(out, fields);
        context_start = out.size();
        out.compact_value(context);
        context_end = out.size();
        write_record_tail(out, fields);
    }
    batch_.records.push_back(RecordBatch::Span{start, text.size() - start});
    return std::string_view(text).substr(context_start, context_end - context_start);
}

RecordBatch RecordTexts::take(RecordBatch room) {
    RecordBatch batch = std::move(batch_);
    batch_ = std::move(room);
    // The room may still hold an old batch; clearing drops its records but keeps the buffers for
    // reuse.
    batch_.text.clear();
    batch_.records.clear();
    // The next batch holds about as many records.
    batch_.records.reserve(batch.records.size());
    // An eighth is added for longer records: after 8000 bytes, 9000 are reserved.
    batch_.text.reserve(batch.text.size() + batch.text.size() / 8);
    return batch;
}

} // namespace velk::app
