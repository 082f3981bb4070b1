#include "wire/run_json.hpp"

#include "wire/value_text.hpp"
#include "wire/writer_parts.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace velk::app {
namespace {

using wire_parts::optional_text;
using wire_parts::texts;

} // namespace

void write_options(json::JsonWriter& out, std::span<const VelkRef> options) {
    out.begin_array();
    for (const VelkRef& option : options) {
        out.begin_object();
        out.literal_key("uri");
        out.string(option.uri);
        if (option.label) {
            out.literal_key("label");
            out.string(*option.label);
        }
        out.end_object();
    }
    out.end_array();
}

template <class Writer>
void write_trail_entry(Writer& out, const TrailEntry& entry) {
    out.begin_object();
    out.literal_key("step_id");
    out.string(entry.step_id);
    out.literal_key("step_index");
    out.unsigned_integer(entry.step_index);
    out.literal_key("element_id");
    out.string(entry.element_id);
    out.literal_key("title");
    optional_text(out, entry.title);
    out.literal_key("category");
    out.string(entry.category);
    out.literal_key("timestamp");
    out.string(entry.timestamp);
    out.literal_key("kind");
    out.string(entry.kind);
    out.end_object();
}

void write_value(json::JsonWriter& out, const VelkValue& value) {
    // The thread's writer keeps its stack from call to call: a run's
    // snapshots reuse it.
    thread_local ValueWriter writer(false);
    writer.write(out, value);
}

void write_context(json::JsonWriter& out, const VelkValue& context) {
    if (context.is(ValueKind::Dict)) {
        write_value(out, context);
    } else {
        out.begin_object();
        out.end_object();
    }
}

void write_step_record(json::JsonWriter& out, const StepRecord& record) {
    write_step_record(out, record, nullptr);
}

template void write_trail_entry(json::JsonWriter&, const TrailEntry&);
template void write_trail_entry(json::CompactText&, const TrailEntry&);

template <class Writer>
void write_record_head(Writer& out, const RecordFields& fields) {
    out.begin_object();
    out.literal_key("seq");
    out.unsigned_integer(fields.seq);
    out.literal_key("element_id");
    out.string(fields.element_id);
    out.literal_key("kind");
    out.string(fields.kind);
    out.literal_key("start_time");
    out.string(fields.start_time);
    out.literal_key("end_time");
    out.string(fields.end_time);
    out.literal_key("context_state");
}

template <class Writer>
void write_record_tail(Writer& out, const RecordFields& fields) {
    out.literal_key("status");
    out.string(fields.status);
    out.end_object();
}

template void write_record_head(json::JsonWriter&, const RecordFields&);
template void write_record_head(json::CompactText&, const RecordFields&);
template void write_record_tail(json::JsonWriter&, const RecordFields&);
template void write_record_tail(json::CompactText&, const RecordFields&);

void write_step_record(json::JsonWriter& out, const StepRecord& record, ValueWriter* contexts) {
    const RecordFields fields{
        .seq = record.seq,
        .element_id = record.element_id,
        .kind = record.kind,
        .start_time = record.start_time,
        .end_time = record.end_time,
        .status = record.status,
    };
    write_record_head(out, fields);
    if (contexts != nullptr && record.context.is(ValueKind::Dict))
        contexts->write(out, record.context);
    else
        write_context(out, record.context);
    write_record_tail(out, fields);
}

std::string step_active_json(const StepActivePayload& payload) {
    // Sent before every step: put together directly, one allocation, the
    // bytes the compact writer gives.
    static constexpr std::string_view head = R"({"element_id":)";
    static constexpr std::string_view index_key = R"(,"step_index":)";
    std::string out;
    out.reserve(head.size() + payload.element_id.size() + 2 + index_key.size() + 21);
    out.append(head);
    json::append_json_string(out, payload.element_id);
    out.append(index_key);
    char digits[20];
    char* end = std::to_chars(digits, digits + sizeof digits, payload.step_index).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
    out.push_back('}');
    return out;
}

namespace {

// Writes the "step-done" text up to the context's key; where its trail
// entry's text lies in it.
std::pair<std::size_t, std::size_t> write_step_done_head(json::CompactText& out,
                                                         const StepDoneView& payload) {
    out.begin_object();
    out.literal_key("element_id");
    out.string(payload.element_id);
    out.literal_key("step_index");
    out.unsigned_integer(payload.step_index);
    out.literal_key("writes");
    out.begin_array();
    for (const std::string& key : payload.writes)
        out.string(key);
    out.end_array();
    out.literal_key("error");
    if (payload.error != nullptr)
        out.string(*payload.error);
    else
        out.null();
    out.literal_key("trail_entry");
    const std::size_t entry_start = out.size();
    write_trail_entry(out, payload.trail_entry);
    const std::size_t entry_end = out.size();
    out.literal_key("context");
    return {entry_start, entry_end};
}

} // namespace

StepDoneView view_of(const StepDonePayload& payload) {
    return StepDoneView{
        .element_id = payload.element_id,
        .step_index = payload.step_index,
        .writes = payload.writes,
        .error = payload.error ? &*payload.error : nullptr,
        .trail_entry = payload.trail_entry,
        .context = payload.context,
    };
}

std::string step_done_json(const StepDonePayload& payload) {
    std::string text;
    json::CompactText out(text);
    (void)write_step_done_head(out, view_of(payload));
    write_context_text(out, payload.context);
    out.end_object();
    out.finish();
    return text;
}

std::string step_done_json(const StepDoneView& payload, StepDoneSeries& series) {
    std::string text;
    // Consecutive events of a run differ little in length: one allocation
    // instead of the text growing step by step.
    if (series.last_size != 0)
        text.reserve(series.last_size + series.last_size / 4);
    json::CompactText out(text);
    const auto [start, end] = write_step_done_head(out, payload);
    if (payload.context_text.empty())
        write_context_text(out, payload.context);
    else
        out.compact_value(payload.context_text);
    out.end_object();
    out.finish();
    WrittenTrail& trail = series.trail;
    if (trail.count == 0 && trail.expected > 1) {
        // The entries of a run differ little in length; a text grown step by
        // step would be copied again and again.
        const std::size_t room = (end - start + 1) * trail.expected;
        trail.text.reserve(room + room / 8);
    }
    if (trail.count != 0)
        trail.text.push_back(',');
    trail.text.append(text, start, end - start);
    ++trail.count;
    series.last_size = text.size();
    return text;
}

namespace {

// The answer; where the text of entries that come before the trail's entry
// `gap_before` would go.
std::size_t write_run_result(json::JsonWriter& out, const RunResult& result,
                             std::size_t gap_before) {
    out.begin_object();
    out.literal_key("status");
    out.string(result.status);
    out.literal_key("steps_run");
    out.unsigned_integer(result.steps_run);
    out.literal_key("context");
    write_context(out, result.context);
    out.literal_key("trail");
    out.begin_array();
    std::size_t gap = 0;
    for (std::size_t i = 0; i <= result.trail.size(); ++i) {
        if (i == gap_before)
            gap = out.text().size();
        if (i < result.trail.size())
            write_trail_entry(out, result.trail[i]);
    }
    out.end_array();
    out.literal_key("error");
    optional_text(out, result.error);
    out.literal_key("request");
    optional_text(out, result.request);
    out.literal_key("position");
    if (result.position)
        out.unsigned_integer(*result.position);
    else
        out.null();
    out.literal_key("key");
    optional_text(out, result.key);
    out.literal_key("options");
    write_options(out, result.options);
    out.literal_key("input_type");
    out.string(result.input_type);
    out.literal_key("run_id");
    optional_text(out, result.run_id);
    out.end_object();
    return gap;
}

} // namespace

std::string run_result_json(const RunResult& result) {
    json::JsonWriter out;
    (void)write_run_result(out, result, 0);
    return out.take();
}

std::string run_result_json(const RunResult& result, const WrittenTrail& written) {
    if (written.count == 0)
        return run_result_json(result);
    const std::size_t place = std::min(written.first, result.trail.size());
    json::JsonWriter out;
    const std::size_t gap = write_run_result(out, result, place);
    // The gap lies before the comma that separates the written entries
    // around it (or before the first one): the copied text needs its own
    // comma on the side where written entries are.
    const bool before = place != 0;
    const bool after = place != result.trail.size();
    const std::string& text = out.text();
    std::string answer;
    answer.reserve(text.size() + written.text.size() + 1);
    answer.append(text, 0, gap);
    if (before)
        answer.push_back(',');
    answer.append(written.text);
    if (!before && after)
        answer.push_back(',');
    answer.append(text, gap, std::string::npos);
    return answer;
}

std::string step_run_result_json(const StepRunResult& result) {
    json::JsonWriter out;
    if (!result.records.empty()) {
        // The records are nearly all of the answer, and the last one, with the
        // fullest context, is as a rule the longest: room for all of them at
        // its length (and an eighth more) is taken at once, so that the text
        // is not copied again and again as it grows.
        json::JsonWriter last;
        write_step_record(last, result.records.back());
        const std::size_t room = last.text().size() * result.records.size();
        out.reserve(room + room / 8 + 256);
    }
    out.begin_object();
    out.literal_key("status");
    out.string(result.status);
    out.literal_key("completed");
    out.boolean(result.completed);
    out.literal_key("position");
    out.unsigned_integer(result.position);
    out.literal_key("element_id");
    optional_text(out, result.element_id);
    out.literal_key("records");
    out.begin_array();
    // The records' contexts share most of their storage, and all of them
    // stay alive and unchanged while the answer is written.
    ValueWriter contexts(true);
    contexts.reserve(4 * result.records.size());
    for (const StepRecord& record : result.records)
        write_step_record(out, record, &contexts);
    out.end_array();
    out.literal_key("request");
    optional_text(out, result.request);
    out.literal_key("key");
    optional_text(out, result.key);
    out.literal_key("options");
    write_options(out, result.options);
    out.literal_key("input_type");
    out.string(result.input_type);
    out.literal_key("error");
    optional_text(out, result.error);
    out.end_object();
    return out.take();
}

// The values come as the manifest's writer wrote them, which is how the
// compact writer writes them too: each is copied as it stands, into an
// answer sized in advance.
std::string manifest_entries_json(const ManifestJson& entries) {
    static constexpr std::string_view heads[] = {R"({"run_id":)", R"(,"started_at":)",
                                                 R"(,"status":)", R"(,"flow_id":)", R"(,"file":)"};
    std::size_t per_entry = std::string_view("},").size();
    for (std::string_view head : heads)
        per_entry += head.size();
    const std::size_t size =
        2 + entries.value_bytes() + entries.size() * per_entry - (entries.empty() ? 0 : 1);
    std::string out;
    out.resize_and_overwrite(size, [&](char* data, std::size_t) {
        char* at = data;
        const auto put = [&](std::string_view piece) {
            std::memcpy(at, piece.data(), piece.size());
            at += piece.size();
        };
        *at++ = '[';
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const ManifestEntryJson entry = entries[i];
            if (i != 0)
                *at++ = ',';
            put(heads[0]);
            put(entry.run_id);
            put(heads[1]);
            put(entry.started_at);
            put(heads[2]);
            put(entry.status);
            put(heads[3]);
            put(entry.flow_id);
            put(heads[4]);
            put(entry.file);
            *at++ = '}';
        }
        *at++ = ']';
        return static_cast<std::size_t>(at - data);
    });
    return out;
}

std::string trace_json(const VelkTrace& trace) {
    json::JsonWriter out;
    out.begin_object();
    out.literal_key("run_id");
    out.string(trace.run_id);
    out.literal_key("flow_id");
    out.string(trace.flow_id);
    out.literal_key("flow_version");
    out.string(trace.flow_version);
    out.literal_key("started_at");
    out.string(trace.started_at);
    out.literal_key("finished_at");
    optional_text(out, trace.finished_at);
    out.literal_key("status");
    out.string(trace.status);
    out.literal_key("records");
    out.begin_array();
    for (const TraceRecord& record : trace.records)
        write_trace_record(out, record);
    out.end_array();
    out.end_object();
    return out.take();
}

std::string aggregation_json(const RunAggregation& aggregation) {
    json::JsonWriter out;
    out.begin_object();
    out.literal_key("flow_id");
    out.string(aggregation.flow_id);
    out.literal_key("run_count");
    out.unsigned_integer(aggregation.run_count);
    out.literal_key("noop_step_counts");
    out.begin_array();
    for (const NoopStepCount& count : aggregation.noop_step_counts) {
        out.begin_object();
        out.literal_key("element_id");
        out.string(count.element_id);
        out.literal_key("kind");
        out.string(count.kind);
        out.literal_key("runs");
        out.unsigned_integer(count.runs);
        out.literal_key("noop_count");
        out.unsigned_integer(count.noop_count);
        out.end_object();
    }
    out.end_array();
    out.literal_key("abort_counts");
    out.begin_object();
    for (const auto& [element_id, failures] : aggregation.abort_counts) {
        out.key(element_id);
        out.unsigned_integer(failures);
    }
    out.end_object();
    out.literal_key("empty_await_keys");
    texts(out, aggregation.empty_await_keys);
    out.end_object();
    return out.take();
}

} // namespace velk::app
