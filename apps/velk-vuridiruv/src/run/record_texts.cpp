// A run's trace records, written as they are made.

#include "run/record_texts.hpp"

#include "wire/run_json.hpp"

#include <utility>

namespace velk::app {

namespace {

// Writes a record into `batch` with its context as `put_context` writes it
// into the writer given; gives where the context lies.
template <class PutContext>
std::string_view add_record(RecordBatch& batch, const RecordFields& fields,
                            PutContext put_context) {
    std::string& text = batch.text;
    const std::size_t start = text.size();
    std::size_t context_start = 0;
    std::size_t context_end = 0;
    {
        json::CompactText out(text);
        write_record_head(out, fields);
        context_start = out.size();
        put_context(out);
        context_end = out.size();
        write_record_tail(out, fields);
    }
    batch.records.push_back(RecordBatch::Span{start, text.size() - start});
    return std::string_view(text).substr(context_start, context_end - context_start);
}

} // namespace

std::string_view RecordTexts::add(const RecordFields& fields, const VelkValue& context) {
    return add_record(batch_, fields,
                      [&](json::CompactText& out) { contexts_.write(out, context); });
}

std::string_view RecordTexts::add(const RecordFields& fields, std::string_view context) {
    return add_record(batch_, fields, [&](json::CompactText& out) { out.compact_value(context); });
}

RecordBatch RecordTexts::take(RecordBatch room) {
    RecordBatch batch = std::move(batch_);
    batch_ = std::move(room);
    batch_.text.clear();
    batch_.records.clear();
    // The next batch holds about as many records.
    batch_.records.reserve(batch.records.size());
    batch_.text.reserve(batch.text.size() + batch.text.size() / 8);
    return batch;
}

} // namespace velk::app
