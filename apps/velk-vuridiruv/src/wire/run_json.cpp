#include "wire/run_json.hpp"

#include "wire/writer_parts.hpp"

namespace velk::app {
namespace {

using wire_parts::optional_text;
using wire_parts::texts;

} // namespace

void write_options(json::JsonWriter& out, std::span<const VelkRef> options) {
    out.begin_array();
    for (const VelkRef& option : options) {
        out.begin_object();
        out.key("uri");
        out.string(option.uri);
        if (option.label) {
            out.key("label");
            out.string(*option.label);
        }
        out.end_object();
    }
    out.end_array();
}

void write_trail_entry(json::JsonWriter& out, const TrailEntry& entry) {
    out.begin_object();
    out.key("step_id");
    out.string(entry.step_id);
    out.key("step_index");
    out.unsigned_integer(entry.step_index);
    out.key("element_id");
    out.string(entry.element_id);
    out.key("title");
    optional_text(out, entry.title);
    out.key("category");
    out.string(entry.category);
    out.key("timestamp");
    out.string(entry.timestamp);
    out.key("kind");
    out.string(entry.kind);
    out.end_object();
}

void write_value(json::JsonWriter& out, const VelkValue& value) {
    // An explicit stack: values nest as deep as steps build them. A dict's
    // entries are laid out once in `entries` and its frame keeps only their
    // range. Both stacks are the thread's, so a run's snapshots reuse them.
    struct Frame {
        // An Array or a List: the items not yet written.
        const VelkValue* item = nullptr;
        const VelkValue* items_end = nullptr;
        // A Dict: its entries in `entries`, from `first`; `next` not yet
        // written.
        std::size_t first = 0;
        std::size_t next = 0;
        bool dict = false;
    };
    struct Entry {
        const std::string* key;
        const VelkValue* value;
    };
    thread_local std::vector<Frame> open;
    thread_local std::vector<Entry> entries;
    open.clear();
    entries.clear();
    const auto begin = [&](const VelkValue& v) {
        switch (v.kind()) {
        case ValueKind::Null:
            out.null();
            break;
        case ValueKind::Bool:
            out.boolean(*v.as_bool());
            break;
        case ValueKind::Int:
            out.integer(*v.as_int());
            break;
        case ValueKind::Double:
            out.number(*v.as_double());
            break;
        case ValueKind::String:
            out.string(*v.as_string());
            break;
        case ValueKind::Ref: {
            const VelkRef& ref = *v.as_ref();
            out.begin_object();
            out.key("$ref");
            out.string(ref.uri);
            if (ref.label) {
                out.key("label");
                out.string(*ref.label);
            }
            out.end_object();
            break;
        }
        case ValueKind::CtxRef:
            out.begin_object();
            out.key("$ctxref");
            out.string(v.as_ctx_ref()->path);
            out.end_object();
            break;
        case ValueKind::Template:
            out.begin_object();
            out.key("$template");
            out.string(v.as_template()->text);
            out.end_object();
            break;
        case ValueKind::Array:
        case ValueKind::List: {
            const auto& items =
                v.is(ValueKind::List) ? v.as_list()->items() : v.as_array()->items();
            out.begin_array();
            open.push_back(Frame{.item = items.data(), .items_end = items.data() + items.size()});
            break;
        }
        case ValueKind::Dict: {
            const std::size_t first = entries.size();
            v.as_dict()->for_each([&](const std::string& key, const VelkValue& item) {
                entries.push_back(Entry{&key, &item});
            });
            out.begin_object();
            open.push_back(Frame{.first = first, .next = first, .dict = true});
            break;
        }
        }
    };
    begin(value);
    while (!open.empty()) {
        Frame& top = open.back();
        if (top.dict) {
            if (top.next == entries.size()) {
                entries.resize(top.first);
                open.pop_back();
                out.end_object();
                continue;
            }
            const Entry entry = entries[top.next++];
            out.key(*entry.key);
            begin(*entry.value); // may grow `open` and `entries`: `top` is not used after this
        } else {
            if (top.item == top.items_end) {
                open.pop_back();
                out.end_array();
                continue;
            }
            const VelkValue& item = *top.item++;
            begin(item);
        }
    }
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
    out.begin_object();
    out.key("seq");
    out.unsigned_integer(record.seq);
    out.key("element_id");
    out.string(record.element_id);
    out.key("kind");
    out.string(record.kind);
    out.key("start_time");
    out.string(record.start_time);
    out.key("end_time");
    out.string(record.end_time);
    out.key("context_state");
    write_context(out, record.context);
    out.key("status");
    out.string(record.status);
    out.end_object();
}

void write_trace_record(json::JsonWriter& out, const TraceRecord& record) {
    out.begin_object();
    out.key("seq");
    out.unsigned_integer(record.seq);
    out.key("element_id");
    out.string(record.element_id);
    out.key("kind");
    out.string(record.kind);
    out.key("start_time");
    out.string(record.start_time);
    out.key("end_time");
    out.string(record.end_time);
    out.key("context_state");
    out.value(record.context_state);
    out.key("status");
    out.string(record.status);
    out.end_object();
}

std::string step_active_json(const StepActivePayload& payload) {
    json::JsonWriter out;
    out.begin_object();
    out.key("element_id");
    out.string(payload.element_id);
    out.key("step_index");
    out.unsigned_integer(payload.step_index);
    out.end_object();
    return out.take();
}

std::string step_done_json(const StepDonePayload& payload) {
    json::JsonWriter out;
    out.begin_object();
    out.key("element_id");
    out.string(payload.element_id);
    out.key("step_index");
    out.unsigned_integer(payload.step_index);
    out.key("writes");
    texts(out, payload.writes);
    out.key("error");
    optional_text(out, payload.error);
    out.key("trail_entry");
    write_trail_entry(out, payload.trail_entry);
    out.key("context");
    write_context(out, payload.context);
    out.end_object();
    return out.take();
}

std::string run_result_json(const RunResult& result) {
    json::JsonWriter out;
    out.begin_object();
    out.key("status");
    out.string(result.status);
    out.key("steps_run");
    out.unsigned_integer(result.steps_run);
    out.key("context");
    write_context(out, result.context);
    out.key("trail");
    out.begin_array();
    for (const TrailEntry& entry : result.trail)
        write_trail_entry(out, entry);
    out.end_array();
    out.key("error");
    optional_text(out, result.error);
    out.key("request");
    optional_text(out, result.request);
    out.key("position");
    if (result.position)
        out.unsigned_integer(*result.position);
    else
        out.null();
    out.key("key");
    optional_text(out, result.key);
    out.key("options");
    write_options(out, result.options);
    out.key("input_type");
    out.string(result.input_type);
    out.key("run_id");
    optional_text(out, result.run_id);
    out.end_object();
    return out.take();
}

std::string step_run_result_json(const StepRunResult& result) {
    json::JsonWriter out;
    out.begin_object();
    out.key("status");
    out.string(result.status);
    out.key("completed");
    out.boolean(result.completed);
    out.key("position");
    out.unsigned_integer(result.position);
    out.key("element_id");
    optional_text(out, result.element_id);
    out.key("records");
    out.begin_array();
    for (const StepRecord& record : result.records)
        write_step_record(out, record);
    out.end_array();
    out.key("request");
    optional_text(out, result.request);
    out.key("key");
    optional_text(out, result.key);
    out.key("options");
    write_options(out, result.options);
    out.key("input_type");
    out.string(result.input_type);
    out.key("error");
    optional_text(out, result.error);
    out.end_object();
    return out.take();
}

std::string manifest_entries_json(std::span<const ManifestEntry> entries) {
    json::JsonWriter out;
    out.begin_array();
    for (const ManifestEntry& entry : entries) {
        out.begin_object();
        out.key("run_id");
        out.string(entry.run_id);
        out.key("started_at");
        out.string(entry.started_at);
        out.key("status");
        out.string(entry.status);
        out.key("flow_id");
        out.string(entry.flow_id);
        out.key("file");
        optional_text(out, entry.file);
        out.end_object();
    }
    out.end_array();
    return out.take();
}

std::string trace_json(const VelkTrace& trace) {
    json::JsonWriter out;
    out.begin_object();
    out.key("run_id");
    out.string(trace.run_id);
    out.key("flow_id");
    out.string(trace.flow_id);
    out.key("flow_version");
    out.string(trace.flow_version);
    out.key("started_at");
    out.string(trace.started_at);
    out.key("finished_at");
    optional_text(out, trace.finished_at);
    out.key("status");
    out.string(trace.status);
    out.key("records");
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
    out.key("flow_id");
    out.string(aggregation.flow_id);
    out.key("run_count");
    out.unsigned_integer(aggregation.run_count);
    out.key("noop_step_counts");
    out.begin_array();
    for (const NoopStepCount& count : aggregation.noop_step_counts) {
        out.begin_object();
        out.key("element_id");
        out.string(count.element_id);
        out.key("kind");
        out.string(count.kind);
        out.key("runs");
        out.unsigned_integer(count.runs);
        out.key("noop_count");
        out.unsigned_integer(count.noop_count);
        out.end_object();
    }
    out.end_array();
    out.key("abort_counts");
    out.begin_object();
    for (const auto& [element_id, failures] : aggregation.abort_counts) {
        out.key(element_id);
        out.unsigned_integer(failures);
    }
    out.end_object();
    out.key("empty_await_keys");
    texts(out, aggregation.empty_await_keys);
    out.end_object();
    return out.take();
}

} // namespace velk::app
