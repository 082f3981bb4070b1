// The text of a trace file: writing and the strict reading.

#include "velk/base/json/json_writer.hpp"
#include "velk/runtime/trace.hpp"

#include <utility>

namespace velk {
namespace {

using json::FieldPresence;
using json::JsonField;
using json::JsonReader;
using json::JsonRecordShape;
using json::JsonResult;
using json::store;

constexpr JsonField trace_fields[] = {
    {"run_id"},
    {"flow_id"},
    {"flow_version"},
    {"started_at"},
    {"finished_at", FieldPresence::Optional},
    {"status"},
    {"records"},
};
constexpr JsonRecordShape trace_shape{"struct VelkTrace", trace_fields};

constexpr JsonField record_fields[] = {
    {"seq"}, {"element_id"}, {"kind"}, {"start_time"}, {"end_time"}, {"context_state"}, {"status"},
};
constexpr JsonRecordShape record_shape{"struct TraceRecord", record_fields};

JsonResult<void> read_record(JsonReader& in, TraceRecord& record) {
    return in.read_record(record_shape, [&](std::size_t field, JsonReader& r) -> JsonResult<void> {
        switch (field) {
        case 0:
            return store(record.seq, r.read_u64());
        case 1:
            return store(record.element_id, r.read_string());
        case 2:
            return store(record.kind, r.read_string());
        case 3:
            return store(record.start_time, r.read_string());
        case 4:
            return store(record.end_time, r.read_string());
        case 5:
            return store(record.context_state, r.read_value());
        default:
            return store(record.status, r.read_string());
        }
    });
}

JsonResult<void> read_records(JsonReader& in, std::vector<TraceRecord>& records) {
    return in.read_array("a sequence", [&](JsonReader& r) -> JsonResult<void> {
        TraceRecord record;
        if (auto read = read_record(r, record); !read) {
            return read;
        }
        records.push_back(std::move(record));
        return {};
    });
}

} // namespace

std::string trace_to_json(const VelkTrace& trace) {
    json::JsonWriter w(json::JsonStyle::Pretty);
    w.begin_object();
    w.key("run_id");
    w.string(trace.run_id);
    w.key("flow_id");
    w.string(trace.flow_id);
    w.key("flow_version");
    w.string(trace.flow_version);
    w.key("started_at");
    w.string(trace.started_at);
    w.key("finished_at");
    if (trace.finished_at) {
        w.string(*trace.finished_at);
    } else {
        w.null();
    }
    w.key("status");
    w.string(trace.status);
    w.key("records");
    w.begin_array();
    for (const TraceRecord& record : trace.records) {
        w.begin_object();
        w.key("seq");
        w.unsigned_integer(record.seq);
        w.key("element_id");
        w.string(record.element_id);
        w.key("kind");
        w.string(record.kind);
        w.key("start_time");
        w.string(record.start_time);
        w.key("end_time");
        w.string(record.end_time);
        w.key("context_state");
        w.value(record.context_state);
        w.key("status");
        w.string(record.status);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.take();
}

JsonResult<VelkTrace> parse_trace(std::string_view text) {
    JsonReader in(text);
    VelkTrace trace;
    auto read =
        in.read_record(trace_shape, [&](std::size_t field, JsonReader& r) -> JsonResult<void> {
            switch (field) {
            case 0:
                return store(trace.run_id, r.read_string());
            case 1:
                return store(trace.flow_id, r.read_string());
            case 2:
                return store(trace.flow_version, r.read_string());
            case 3:
                return store(trace.started_at, r.read_string());
            case 4:
                return store(trace.finished_at, r.read_optional_string());
            case 5:
                return store(trace.status, r.read_string());
            default:
                return read_records(r, trace.records);
            }
        });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    if (auto end = in.finish(); !end) {
        return std::unexpected(std::move(end.error()));
    }
    return trace;
}

} // namespace velk
