// The text of a trace file: writing and the strict reading.

#include "velk/base/json/json_record_table.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/runtime/trace.hpp"

#include <utility>

namespace velk {
namespace {

using json::FieldPresence;
using json::JsonReader;
using json::JsonResult;
using json::store;

// Turns a trace into JSON text and back. Reading is driven by two tables that pair each key with a
// lambda storing its value in the struct; the outer table passes its array to read_records, which
// applies the inner table to each element. Writing is split into a head and single records, which
// trace_to_json joins and closes. The key names stand in both halves and must agree, or a written
// trace cannot be read back.
constexpr auto record_table = json::record_table<TraceRecord>(
    "struct TraceRecord",
    {
        {{"seq"}, [](JsonReader& r, TraceRecord& t) { return store(t.seq, r.read_u64()); }},
        {{"element_id"},
         [](JsonReader& r, TraceRecord& t) { return store(t.element_id, r.read_string()); }},
        {{"kind"}, [](JsonReader& r, TraceRecord& t) { return store(t.kind, r.read_string()); }},
        {{"start_time"},
         [](JsonReader& r, TraceRecord& t) { return store(t.start_time, r.read_string()); }},
        {{"end_time"},
         [](JsonReader& r, TraceRecord& t) { return store(t.end_time, r.read_string()); }},
        {{"context_state"},
         [](JsonReader& r, TraceRecord& t) { return store(t.context_state, r.read_value()); }},
        {{"status"},
         [](JsonReader& r, TraceRecord& t) { return store(t.status, r.read_string()); }},
    });

JsonResult<void> read_records(JsonReader& in, std::vector<TraceRecord>& records) {
    return in.read_array("a sequence", [&](JsonReader& r) -> JsonResult<void> {
        TraceRecord record;
        if (auto read = record_table.read(r, record); !read) {
            return read;
        }
        // The record is appended only after it was read completely, so a failed element never
        // enters the vector. File order is kept, and `seq` is not compared with the position.
        records.push_back(std::move(record));
        return {};
    });
}

constexpr auto trace_table = json::record_table<VelkTrace>(
    "struct VelkTrace",
    {
        {{"run_id"}, [](JsonReader& r, VelkTrace& t) { return store(t.run_id, r.read_string()); }},
        {{"flow_id"},
         [](JsonReader& r, VelkTrace& t) { return store(t.flow_id, r.read_string()); }},
        {{"flow_version"},
         [](JsonReader& r, VelkTrace& t) { return store(t.flow_version, r.read_string()); }},
        {{"started_at"},
         [](JsonReader& r, VelkTrace& t) { return store(t.started_at, r.read_string()); }},
        {{"finished_at", FieldPresence::Optional},
         [](JsonReader& r, VelkTrace& t) {
             // The writer emits null for an unset finish time, so this key needs the optional
             // reader where the other texts use read_string().
             return store(t.finished_at, r.read_optional_string());
         }},
        {{"status"}, [](JsonReader& r, VelkTrace& t) { return store(t.status, r.read_string()); }},
        {{"records"}, [](JsonReader& r, VelkTrace& t) { return read_records(r, t.records); }},
    });

} // namespace

// Leaves the object and its "records" array open. The caller writes any number of records next,
// then end_array() and end_object(), in that order; without both the text is not complete JSON.
void write_trace_head(json::JsonWriter& w, const VelkTrace& trace) {
    w.begin_object();
    w.literal_key("run_id");
    w.string(trace.run_id);
    w.literal_key("flow_id");
    w.string(trace.flow_id);
    w.literal_key("flow_version");
    w.string(trace.flow_version);
    w.literal_key("started_at");
    w.string(trace.started_at);
    w.literal_key("finished_at");
    // An unfinished run still gets the key, with null as its value, so the written set of keys is
    // the same for every trace.
    if (trace.finished_at) {
        w.string(*trace.finished_at);
    } else {
        w.null();
    }
    w.literal_key("status");
    w.string(trace.status);
    w.literal_key("records");
    w.begin_array();
}

// Writes one complete object into the array that write_trace_head left open. It touches no other
// record, so records can be written one by one.
void write_trace_record(json::JsonWriter& w, const TraceRecord& record) {
    w.begin_object();
    w.literal_key("seq");
    w.unsigned_integer(record.seq);
    w.literal_key("element_id");
    w.string(record.element_id);
    w.literal_key("kind");
    w.string(record.kind);
    w.literal_key("start_time");
    w.string(record.start_time);
    w.literal_key("end_time");
    w.string(record.end_time);
    w.literal_key("context_state");
    // The state is written as a JSON value of its own rather than as a quoted string, matching
    // read_value() in the record table.
    w.value(record.context_state);
    w.literal_key("status");
    w.string(record.status);
    w.end_object();
}

std::string trace_to_json(const VelkTrace& trace) {
    json::JsonWriter w(json::JsonStyle::Pretty);
    write_trace_head(w, trace);
    for (const TraceRecord& record : trace.records) {
        write_trace_record(w, record);
    }
    // Closes the array first and then the object, the reverse of how write_trace_head opened them.
    // A trace without records gets an empty array, since the head opens it regardless.
    w.end_array();
    w.end_object();
    return w.take();
}

JsonResult<VelkTrace> parse_trace(std::string_view text) {
    JsonReader in(text);
    VelkTrace trace;
    auto read = trace_table.read(in, trace);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    // Reading the table covers just the one trace object; finish() then has to accept the end of
    // the text as well before the trace is handed out. On either error the partly filled trace is
    // dropped.
    if (auto end = in.finish(); !end) {
        return std::unexpected(std::move(end.error()));
    }
    return trace;
}

} // namespace velk
