#pragma once

// The trace records of a run written as they are made, for a run whose
// trace is written while it goes on: each record's text as a compact writer
// gives it ({"seq","element_id","kind","start_time","end_time",
// "context_state","status"}, write_step_record), gathered in batches that
// the trace stream lays out as the file holds them.
//
// A record's context comes as text, written once by the run's ContextTexts
// (step_text_thread.hpp): the "step-done" event of the same element copies
// it from the record, and no record keeps the context value alive.

#include "velk/base/json/compact_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

// Records written one after another.
struct RecordBatch {
    // Where one record's text lies in `text`.
    struct Span {
        std::size_t start = 0;
        std::size_t length = 0;
    };
    std::string text;
    std::vector<Span> records;

    [[nodiscard]] std::string_view record(std::size_t index) const noexcept {
        return std::string_view(text).substr(records[index].start, records[index].length);
    }
};

// The fields of a trace record but its context.
struct RecordFields {
    std::uint64_t seq = 0;
    std::string_view element_id;
    std::string_view kind;
    std::string_view start_time;
    std::string_view end_time;
    std::string_view status;
};

class RecordTexts {
public:
    // Writes the record of a finished element whose context_json is
    // `context`, the compact text of a writer (ContextTexts), which must not
    // lie in a batch of this object's; gives where the record holds it,
    // valid until the next add() or take().
    std::string_view add(const RecordFields& fields, std::string_view context);

    // How many records were written since the last take().
    [[nodiscard]] std::size_t size() const noexcept { return batch_.records.size(); }

    // The records written since the last take(); the next ones go into
    // `room`, a batch whose records are done with (its buffers are reused).
    [[nodiscard]] RecordBatch take(RecordBatch room = {});

private:
    RecordBatch batch_;
};

} // namespace velk::app
