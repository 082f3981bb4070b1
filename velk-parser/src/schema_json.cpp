// Reading and writing the JSON form of validation schemas. Reading goes
// through the record reader, which gives the object and array forms of a
// record, missing and repeated keys and the exact array length.

#include "velk/parser/schema_json.hpp"

#include "velk/base/json/json_record_table.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <utility>

namespace velk {

namespace {

using json::FieldPresence;
using json::JsonField;
using json::JsonReader;
using json::JsonRecordShape;
using json::JsonResult;
using json::JsonValue;
using json::store;

// The types a word can be read as. A FieldType left out of this list could still be written by the
// functions below but not read back.
constexpr std::array<FieldType, 6> field_types{FieldType::String, FieldType::Number,
                                               FieldType::Bool,   FieldType::Array,
                                               FieldType::Dict,   FieldType::Any};

// Searches by the words that field_type_word gives, so reading and writing share one vocabulary
// and a renamed word changes both.
std::optional<FieldType> field_type_from_word(std::string_view word) {
    for (const FieldType type : field_types) {
        if (field_type_word(type) == word) {
            return type;
        }
    }
    return std::nullopt;
}

constexpr std::array<JsonField, 1> schema_fields{{{"fields", FieldPresence::Required}}};
constexpr JsonRecordShape schema_shape{"struct ValidationSchema", schema_fields};

// null, a type word, or {"<word>": null}.
JsonResult<std::optional<FieldType>> read_type(JsonReader& in) {
    // The value is taken whole first, because only its form tells which of the three spellings it
    // is.
    auto value = in.read_value();
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    // This is a success that holds no type, not a failure: null means that the rule names no type.
    if (value->is_null()) {
        return std::nullopt;
    }
    std::optional<FieldType> type;
    if (const std::string* word = value->as_string()) {
        // An unknown word leaves type empty and is caught by the common check below, as are
        // numbers, booleans, arrays and objects of another form.
        type = field_type_from_word(*word);
    } else if (const json::JsonObject* object = value->as_object();
               object != nullptr && object->size() == 1 &&
               object->members().front().value.is_null()) {
        // The size test in the condition also guards front(), which must not be called on an empty
        // object. An object with two members, or with a value other than null, does not get here.
        type = field_type_from_word(object->members().front().name);
    }
    if (!type) {
        return std::unexpected(in.error_here("unknown field type"));
    }
    return type;
}

// A number, or none for null.
JsonResult<std::optional<double>> read_bound(JsonReader& in) {
    // Null has to be tried before the number, since it is a valid bound here that read_f64 is not
    // asked to handle. The empty optional is a success.
    if (in.take_null()) {
        return std::nullopt;
    }
    auto number = in.read_f64();
    if (!number) {
        return std::unexpected(std::move(number.error()));
    }
    return *number;
}

// A non-negative integer, or none for null.
JsonResult<std::optional<std::uint64_t>> read_min_len(JsonReader& in) {
    if (in.take_null()) {
        return std::nullopt;
    }
    auto count = in.read_u64();
    if (!count) {
        return std::unexpected(std::move(count.error()));
    }
    return *count;
}

// The seven keys in their written order; in a rule array these are the
// positions, every one of which must be there.
constexpr auto rule_table = json::record_table<FieldRule>(
    "struct FieldRule",
    {
        {{"key", FieldPresence::Required},
         [](JsonReader& in, FieldRule& rule) { return store(rule.key, in.read_string()); }},
        {{"required", FieldPresence::Optional},
         [](JsonReader& in, FieldRule& rule) { return store(rule.required, in.read_bool()); }},
        {{"type", FieldPresence::Optional},
         [](JsonReader& in, FieldRule& rule) { return store(rule.type, read_type(in)); }},
        {{"min", FieldPresence::Optional},
         [](JsonReader& in, FieldRule& rule) { return store(rule.min, read_bound(in)); }},
        {{"max", FieldPresence::Optional},
         [](JsonReader& in, FieldRule& rule) { return store(rule.max, read_bound(in)); }},
        {{"min_len", FieldPresence::Optional},
         [](JsonReader& in, FieldRule& rule) { return store(rule.min_len, read_min_len(in)); }},
        {{"contains", FieldPresence::Optional},
         [](JsonReader& in, FieldRule& rule) {
             return store(rule.contains, in.read_optional_string());
         }},
    });

JsonResult<FieldRule> read_rule(JsonReader& in) {
    // The setters of rule_table write into this one rule. A key whose setter does not run leaves
    // its member as FieldRule initialises it.
    FieldRule rule;
    auto read = rule_table.read(in, rule);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return rule;
}

JsonResult<ValidationSchema> read_schema(JsonReader& in) {
    ValidationSchema schema;
    // The field position is ignored because the shape has a single field, "fields". The inner
    // function runs for each array item and appends to the captured schema, so the rules keep
    // their order in the input.
    auto read = in.read_record(schema_shape, [&schema](std::size_t, JsonReader& fields) {
        return fields.read_array("a sequence of field rules",
                                 [&schema](JsonReader& item) -> JsonResult<void> {
                                     auto rule = read_rule(item);
                                     if (!rule) {
                                         return std::unexpected(std::move(rule.error()));
                                     }
                                     schema.fields.push_back(std::move(*rule));
                                     return {};
                                 });
    });
    // Rules read before a failure are dropped with the local schema; a caller never sees a partial
    // one.
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return schema;
}

// Tests whether a value is there, not what it is, so a bound of 0 is written as 0 and only an
// empty optional as null.
template <class T>
JsonValue or_null(const std::optional<T>& value, JsonValue (*make)(T)) {
    return value ? make(*value) : JsonValue::null();
}

// All seven keys are set, with null for what the rule does not have. A JsonObject orders its
// members by name, so the order of these calls does not show: the result runs contains, key, max,
// min, min_len, required, type.
JsonValue rule_json(const FieldRule& rule) {
    json::JsonObject object;
    object.insert_or_assign("key", JsonValue::string(rule.key));
    object.insert_or_assign("required", JsonValue::boolean(rule.required));
    object.insert_or_assign("type",
                            rule.type ? JsonValue::string(std::string(field_type_word(*rule.type)))
                                      : JsonValue::null());
    object.insert_or_assign("min", or_null<double>(rule.min, &JsonValue::number));
    object.insert_or_assign("max", or_null<double>(rule.max, &JsonValue::number));
    object.insert_or_assign("min_len",
                            or_null<std::uint64_t>(rule.min_len, &JsonValue::unsigned_integer));
    object.insert_or_assign("contains", or_null<std::string>(rule.contains, &JsonValue::string));
    return JsonValue::object(std::move(object));
}

// Writes the same keys and values as rule_json, but in the order of the calls, which is that of
// rule_table. A new key has to be added in all three places.
void write_rule(json::JsonWriter& out, const FieldRule& rule) {
    out.begin_object();
    out.key("key");
    out.string(rule.key);
    out.key("required");
    out.boolean(rule.required);
    out.key("type");
    // After a key exactly one value must follow, so an empty optional needs the null branch and
    // cannot simply be skipped.
    rule.type ? out.string(field_type_word(*rule.type)) : out.null();
    out.key("min");
    rule.min ? out.number(*rule.min) : out.null();
    out.key("max");
    rule.max ? out.number(*rule.max) : out.null();
    out.key("min_len");
    rule.min_len ? out.unsigned_integer(*rule.min_len) : out.null();
    out.key("contains");
    rule.contains ? out.string(*rule.contains) : out.null();
    out.end_object();
}

} // namespace

// The reason for a failure is dropped: the caller only learns that the value is no schema.
std::optional<ValidationSchema> read_schema_json(const JsonValue& value) {
    JsonReader reader(value);
    auto schema = read_schema(reader);
    if (!schema) {
        return std::nullopt;
    }
    // The move is needed because the result is of another type than schema; without it the rules
    // would be copied.
    return std::move(*schema);
}

std::optional<ValidationSchema> read_schema_json_text(std::string_view text) {
    JsonReader reader(text);
    auto schema = read_schema(reader);
    // finish() is asked only after the schema has been read, and its failure refuses the text too,
    // even though a complete schema is at hand.
    if (!schema || !reader.finish()) {
        return std::nullopt;
    }
    return std::move(*schema);
}

// Rules are written in schema order, and a schema without rules gives an empty "fields" array, not
// a missing key.
JsonValue write_schema_json(const ValidationSchema& schema) {
    json::JsonArray rules;
    rules.reserve(schema.fields.size());
    for (const FieldRule& rule : schema.fields) {
        rules.push_back(rule_json(rule));
    }
    json::JsonObject object;
    object.insert_or_assign("fields", JsonValue::array(std::move(rules)));
    return JsonValue::object(std::move(object));
}

// Writes straight to the writer without building a JsonValue first. The keys of a rule therefore
// come in the order of write_rule, which differs from the order in write_schema_json.
std::string write_schema_json_text(const ValidationSchema& schema, json::JsonStyle style) {
    json::JsonWriter out(style);
    out.begin_object();
    out.key("fields");
    out.begin_array();
    for (const FieldRule& rule : schema.fields) {
        write_rule(out, rule);
    }
    // The array is closed before the object that holds it, and both before take() hands over the
    // text.
    out.end_array();
    out.end_object();
    return out.take();
}

} // namespace velk
