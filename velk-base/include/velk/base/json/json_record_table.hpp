#pragma once

// Record readers built from one table that pairs each field (name, presence)
// with the code that reads it into the record. The field list of the shape
// and the reading code are the same list, so reordering, adding or removing
// a field cannot make one field's value land in another member.
//
//   constexpr auto entry_table = json::record_table<Entry>("struct Entry", {
//       {{"name"}, [](JsonReader& r, Entry& e) { return store(e.name, r.read_string()); }},
//       {{"note", FieldPresence::Optional},
//        [](JsonReader& r, Entry& e) { return store(e.note, r.read_optional_string()); }},
//   });
//   auto read = entry_table.read(reader, entry);
//
// The table order is the order of the record's array form.

#include "velk/base/json/json_reader.hpp"

#include <array>
#include <cstddef>
#include <string_view>

namespace velk::json {

// Reads one field's value (the reader stands at it) into the record.
template <class Record>
using FieldRead = JsonResult<void> (*)(JsonReader&, Record&);

// One row of a record table.
template <class Record>
struct RecordField {
    JsonField field;
    FieldRead<Record> read;
};

template <class Record, std::size_t N>
class RecordTable {
public:
    constexpr RecordTable(std::string_view name, const RecordField<Record> (&rows)[N])
        : name_(name) {
        for (std::size_t i = 0; i < N; ++i) {
            fields_[i] = rows[i].field;
            reads_[i] = rows[i].read;
        }
    }

    // The shape: the record's name and its fields in table order.
    [[nodiscard]] constexpr JsonRecordShape shape() const noexcept { return {name_, fields_}; }

    // Reads one record in object or array form into `record`; fields that are
    // absent leave their member as it was. Fails as JsonReader::read_record
    // ("duplicate field `{}`", "missing field `{}`", "invalid length ...",
    // "invalid type: {}, expected {name}", ...) or with the first error of a
    // field's reader.
    JsonResult<void> read(JsonReader& in, Record& record) const {
        return in.read_record(shape(), [this, &record](std::size_t field, JsonReader& r) {
            return reads_[field](r, record);
        });
    }

private:
    std::string_view name_;
    std::array<JsonField, N> fields_{};
    std::array<FieldRead<Record>, N> reads_{};
};

// The table of `Record` named `name` (e.g. "struct Entry", the expectation in
// type and length errors) with one row per field.
template <class Record, std::size_t N>
[[nodiscard]] constexpr RecordTable<Record, N> record_table(std::string_view name,
                                                            const RecordField<Record> (&rows)[N]) {
    return RecordTable<Record, N>(name, rows);
}

} // namespace velk::json
