/*
 * Builds the JSON answers and events of runs: step events, run results, step records, manifests,
 * traces and aggregations. Small writers for options, trail entries and record parts are shared
 * between them, some as templates that serve both JsonWriter and CompactText. View types borrow
 * the strings of the payloads, so an event can be written without copying them first. Where an
 * answer can grow long, its size is estimated or computed beforehand and the room reserved at
 * once. Each key is followed by exactly one value, which is why absent values are mostly written
 * as null.
 */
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

template <class Writer>
void write_options(Writer& out, std::span<const VelkRef> options) {
    out.begin_array();
    for (const VelkRef& option : options) {
        out.begin_object();
        out.literal_key("uri");
        out.string(option.uri);
        // An option without a label has no label member; this differs from the trail entry's
        // title, which becomes null.
        if (option.label) {
            out.literal_key("label");
            out.string(*option.label);
        }
        out.end_object();
    }
    out.end_array();
}

// The template bodies live in this source file, so each writer type used elsewhere must be
// instantiated here. A further writer type needs its own line, or linking fails.
template void write_options(json::JsonWriter&, std::span<const VelkRef>);
template void write_options(json::CompactText&, std::span<const VelkRef>);

// Nothing is copied for the title: the view points at the string inside the entry's optional. The
// entry must therefore outlive the view and stay unchanged while it is used.
TrailEntryView view_of(const TrailEntry& entry) {
    return TrailEntryView{
        .step_id = entry.step_id,
        .step_index = entry.step_index,
        .element_id = entry.element_id,
        .title = entry.title ? &*entry.title : nullptr,
        .category = entry.category,
        .timestamp = entry.timestamp,
        .kind = entry.kind,
    };
}

// The reverse of view_of for trail entries: it copies every text, so the result no longer depends
// on what the view refers to. A null title pointer becomes an absent title.
TrailEntry entry_of(const TrailEntryView& view) {
    return TrailEntry{
        .step_id = std::string(view.step_id),
        .step_index = view.step_index,
        .element_id = std::string(view.element_id),
        .title = view.title != nullptr ? std::optional<std::string>(*view.title) : std::nullopt,
        .category = std::string(view.category),
        .timestamp = std::string(view.timestamp),
        .kind = std::string(view.kind),
    };
}

template <class Writer>
void write_trail_entry(Writer& out, const TrailEntryView& entry) {
    out.begin_object();
    out.literal_key("step_id");
    out.string(entry.step_id);
    out.literal_key("step_index");
    out.unsigned_integer(entry.step_index);
    out.literal_key("element_id");
    out.string(entry.element_id);
    out.literal_key("title");
    // The pointer tells absent from empty: an empty title is written as "", a null pointer as
    // null.
    if (entry.title != nullptr)
        out.string(*entry.title);
    else
        out.null();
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

// Keeps the written context an object in every case: a value that is not a dict is replaced by {}
// instead of being written as it is.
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

template void write_trail_entry(json::JsonWriter&, const TrailEntryView&);
template void write_trail_entry(json::CompactText&, const TrailEntryView&);

// Opens the record and stops right after the key "context_state". The caller must write one value
// next and then call write_record_tail, which closes the object; the split lets callers choose how
// the context is written.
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

// Gathers the fields around the context, which is left out because it is written between head and
// tail.
RecordFields fields_of(const StepRecord& record) {
    return RecordFields{
        .seq = record.seq,
        .element_id = record.element_id,
        .kind = record.kind,
        .start_time = record.start_time,
        .end_time = record.end_time,
        .status = record.status,
    };
}

void write_step_record(json::JsonWriter& out, const StepRecord& record, ValueWriter* contexts) {
    const RecordFields fields = fields_of(record);
    write_record_head(out, fields);
    // The caller's writer is used for dicts alone. Everything else, and every record when no
    // writer is given, goes through write_context, so a context that is not a dict gives {} on
    // both paths.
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
    // Room for the two fixed parts, the id with its 2 quotes, and 21 bytes for up to 20 digits and
    // the closing brace. An id with characters that need escaping may take more, in which case the
    // string simply grows.
    out.reserve(head.size() + payload.element_id.size() + 2 + index_key.size() + 21);
    out.append(head);
    json::append_json_string(out, payload.element_id);
    out.append(index_key);
    char digits[20];
    // The largest 64-bit number, 18446744073709551615, has exactly 20 digits, so the conversion
    // fits the buffer and its error code need not be checked. to_chars adds no terminating zero,
    // hence the length from the end pointer.
    char* end = std::to_chars(digits, digits + sizeof digits, payload.step_index).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
    out.push_back('}');
    return out;
}

namespace {

// Writes the "step-done" text up to the context's key.
void write_step_done_head(json::CompactText& out, const StepDoneView& payload) {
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
    write_trail_entry(out, payload.trail_entry);
    // Ends on the key, so that write_step_done can note the offset at which the context's value
    // begins.
    out.literal_key("context");
}

} // namespace

// Makes a view of the owned payload so that both kinds of event share write_step_done. The error
// pointer leads into the payload, which must outlive the view. context_text is not set here, so it
// keeps its default.
StepDoneView view_of(const StepDonePayload& payload) {
    return StepDoneView{
        .element_id = payload.element_id,
        .step_index = payload.step_index,
        .writes = payload.writes,
        .error = payload.error ? &*payload.error : nullptr,
        .trail_entry = view_of(payload.trail_entry),
        .context = payload.context,
    };
}

namespace {

// The whole "step-done" text into `text`; where its context begins.
std::size_t write_step_done(std::string& text, const StepDoneView& payload) {
    json::CompactText out(text);
    write_step_done_head(out, payload);
    // Taken after the key and before the value; anything written between the two would make the
    // returned offset point at the wrong place.
    const std::size_t context_at = out.size();
    // A context that already exists as text is passed on as that text; the value is converted only
    // when there is none.
    if (payload.context_text.empty())
        write_context_text(out, payload.context);
    else
        out.compact_value(payload.context_text);
    out.end_object();
    return context_at;
}

} // namespace

StepDoneText step_done_text(const StepDonePayload& payload) {
    StepDoneText text;
    text.context_at = write_step_done(text.json, view_of(payload));
    return text;
}

std::string step_done_json(const StepDonePayload& payload) {
    return step_done_text(payload).json;
}

// The series carries the size of the previous text from call to call, so the events of one run
// should share one series.
StepDoneText step_done_text(const StepDoneView& payload, StepDoneSeries& series) {
    StepDoneText text;
    // Consecutive events of a run differ little in length: one allocation
    // instead of the text growing step by step.
    if (series.last_size != 0)
        text.json.reserve(series.last_size + series.last_size / 4);
    text.context_at = write_step_done(text.json, payload);
    series.last_size = text.json.size();
    return text;
}

// Remembers a sent step by the address of its element instead of building a trail entry. The
// element must stay alive and in place until the run result has been written, because
// write_sent_step reads it then.
void SentSteps::add(const Element& element, std::uint64_t step_index, std::string_view timestamp) {
    if (steps.empty() && expected > 1)
        steps.reserve(expected);
    // A timestamp is compared with the last one stored, so a run of equal stamps shares one
    // string. Stamps T1, T1, T2 store two strings, and the steps get the indexes 0, 0 and 1.
    if (stamps.empty() || stamps.back() != timestamp)
        stamps.emplace_back(timestamp);
    steps.push_back(Step{&element, step_index, static_cast<std::uint32_t>(stamps.size() - 1)});
}

namespace {

// The trail entry of a step that a "step-done" event sent.
void write_sent_step(json::CompactText& out, const SentSteps& sent, const SentSteps::Step& step) {
    // Held in a named local because the entry view refers to this string while the entry is being
    // written.
    const std::string category = element_category(*step.element);
    write_trail_entry(
        out, step_entry_view(*step.element, step.step_index, category, sent.stamps[step.stamp]));
}

// The answer, the entries of `sent` (when given) at their place in the
// trail.
void write_run_result(json::CompactText& out, const RunResult& result, const SentSteps* sent) {
    out.begin_object();
    out.literal_key("status");
    out.string(result.status);
    out.literal_key("steps_run");
    out.unsigned_integer(result.steps_run);
    out.literal_key("context");
    write_context_text(out, result.context);
    out.literal_key("trail");
    out.begin_array();
    // The place is limited to the trail's length, so a larger value of first puts the sent steps
    // at the end instead of losing them.
    const std::size_t place = sent != nullptr ? std::min(sent->first, result.trail.size()) : 0;
    // Runs one pass beyond the last entry so that sent steps can also follow it. With 3 trail
    // entries and place 1 the order is trail 0, the sent steps, trail 1, trail 2; with place 3
    // they are written in the extra pass. An empty trail still gets that one pass.
    for (std::size_t i = 0; i <= result.trail.size(); ++i) {
        if (sent != nullptr && i == place) {
            for (const SentSteps::Step& step : sent->steps)
                write_sent_step(out, *sent, step);
        }
        if (i < result.trail.size())
            write_trail_entry(out, result.trail[i]);
    }
    out.end_array();
    out.literal_key("error");
    optional_text(out, result.error);
    out.literal_key("request");
    optional_text(out, result.request);
    out.literal_key("position");
    // Position 0 is a real position and is written as 0; null means there is none.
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
}

} // namespace

// For a result whose trail is already complete: without sent steps the trail is written just as it
// stands.
std::string run_result_json(const RunResult& result) {
    std::string text;
    json::CompactText out(text);
    write_run_result(out, result, nullptr);
    out.finish();
    return text;
}

std::string run_result_json(const RunResult& result, const SentSteps& sent) {
    std::string text;
    if (!sent.steps.empty()) {
        // A long trail would be copied again each time the text grows: room
        // for it is taken at once, the entries about as long as the first.
        json::CompactText first(text);
        // Writes the first sent step as a sample to measure it. The sample uses the same string as
        // the answer, so it has to be cleared before the real writing begins.
        write_sent_step(first, sent, sent.steps.front());
        first.finish();
        // One byte per entry is added for the comma. With a sample of 200 bytes and 1000 entries,
        // room is 201000, and the reserve below comes to 201000 + 12562 + 4096 = 217658 bytes. It
        // is an estimate: longer entries only make the text grow.
        const std::size_t room = (text.size() + 1) * (sent.steps.size() + result.trail.size());
        text.clear();
        text.reserve(room + room / 16 + 4096);
    }
    json::CompactText out(text);
    write_run_result(out, result, &sent);
    out.finish();
    return text;
}

std::string step_run_result_json(const StepRunResult& result) {
    json::JsonWriter out;
    if (!result.records.empty()) {
        // The records are nearly all of the answer, and the last one, with the
        // fullest context, is as a rule the longest: room for all of them at
        // its length (and an eighth more) is taken at once, so that the text
        // is not copied again and again as it grows.
        json::JsonWriter last;
        // Written to a separate writer just to learn its length; the text is discarded and the
        // record is written again in the loop.
        write_step_record(last, result.records.back());
        const std::size_t room = last.text().size() * result.records.size();
        // With a last record of 800 bytes and 10 records this is 8000 + 1000 + 256 = 9256 bytes;
        // the fixed 256 are for the members around the records.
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
    out.literal_key("trace_write_failed");
    out.boolean(result.trace_write_failed);
    out.end_object();
    return out.take();
}

// The values come as the manifest's writer wrote them, which is how the
// compact writer writes them too: each is copied as it stands, into an
// answer sized in advance.
std::string manifest_entries_json(const ManifestJson& entries) {
    // The heads hold all the fixed text of an entry except its closing brace and the comma. Their
    // order must match the put calls below, and a new member needs a head, a put and its share in
    // value_bytes().
    static constexpr std::string_view heads[] = {R"({"run_id":)", R"(,"started_at":)",
                                                 R"(,"status":)", R"(,"flow_id":)", R"(,"file":)"};
    // Every entry is counted with a closing brace and a comma, 2 bytes, plus 53 bytes of heads,
    // which makes 55.
    std::size_t per_entry = std::string_view("},").size();
    for (std::string_view head : heads)
        per_entry += head.size();
    // The 2 bytes are the brackets. The last entry has no comma, so 1 is taken off unless the list
    // is empty. Two entries give 2 + 110 - 1 = 111 bytes plus their values; no entries give 2, the
    // text [].
    const std::size_t size =
        2 + entries.value_bytes() + entries.size() * per_entry - (entries.empty() ? 0 : 1);
    std::string out;
    // Writes straight into the string's storage without filling it first. The returned length
    // becomes the size of the string and must not exceed the size asked for.
    out.resize_and_overwrite(size, [&](char* data, std::size_t) {
        char* at = data;
        // Copies without checking the room left, so the size computed above must cover every byte
        // put here.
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
    // A trace without a finishing time gets null here, so the member is present in every trace.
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
        // The ids are data and not fixed names from this code, so they go through key() instead of
        // literal_key(). Each becomes a member name of the object, with its count as the value.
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
