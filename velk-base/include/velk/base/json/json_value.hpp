#pragma once

// JsonValue: a JSON document held in memory.
//
// Numbers keep the class in which they were written:
//   Unsigned  an integer literal (no fraction, no exponent) without a minus
//             sign, from 0 to 18446744073709551615;
//   Signed    an integer literal with a minus sign, down to
//             -9223372036854775808; "-0" is Signed 0, so that a member that
//             wants a count refuses it as it refuses -1;
//   Float     every other number: a fraction or an exponent (1.0, 1e2), or an
//             integer outside both ranges (its nearest double).
// integer() makes an integer Unsigned from 0 up and Signed below it; a Signed
// 0 only comes from reading "-0" (or signed_integer). Equality takes it for
// the integer 0, and the writer writes it as 0.
//
// Objects are ordered maps: members sorted by the unsigned bytes of their
// names, each name once; building one from members that repeat a name keeps
// the last of them and marks the name as repeated (JsonObject::repeats), so
// that a record read from the value can still refuse it as one read from the
// text does.
//
// Copying, comparing and destroying never recurse, so a value nested
// arbitrarily deep (built in code, not read: the reader stops at 127 levels)
// cannot exhaust the stack.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velk::json {

enum class JsonKind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

// "null", "boolean", "unsigned integer", ... for messages.
[[nodiscard]] std::string_view kind_name(JsonKind kind) noexcept;

class JsonValue;
struct JsonMember;

using JsonArray = std::vector<JsonValue>;

class JsonObject {
public:
    // The special members are defined below JsonMember, where the type of the
    // member vector is complete (clang instantiates them where they are first
    // needed, the default argument of JsonValue::object included).
    JsonObject() noexcept;
    JsonObject(const JsonObject& other);
    JsonObject(JsonObject&& other) noexcept;
    JsonObject& operator=(const JsonObject& other);
    JsonObject& operator=(JsonObject&& other) noexcept;
    ~JsonObject();

    // The members in any order; where a name repeats, the last one stays and
    // the name is marked as repeated.
    [[nodiscard]] static JsonObject from_members(std::vector<JsonMember> members);

    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] bool empty() const noexcept;
    [[nodiscard]] const std::vector<JsonMember>& members() const noexcept { return members_; }
    [[nodiscard]] const JsonMember* begin() const noexcept;
    [[nodiscard]] const JsonMember* end() const noexcept;

    [[nodiscard]] const JsonValue* find(std::string_view name) const noexcept;
    [[nodiscard]] JsonValue* find(std::string_view name) noexcept;
    [[nodiscard]] bool contains(std::string_view name) const noexcept {
        return find(name) != nullptr;
    }

    // Whether the members this object was built from gave `name` more than
    // once. Equality does not look at it.
    [[nodiscard]] bool repeats(std::string_view name) const noexcept;

    // Sets the member `name`, adding it at its place in the order when absent;
    // the name is no longer marked as repeated.
    JsonValue& insert_or_assign(std::string name, JsonValue value);
    // Removes the member `name` and its mark; whether it was there.
    bool erase(std::string_view name);

private:
    friend class JsonValue;
    [[nodiscard]] std::size_t lower_bound(std::string_view name) const noexcept;
    void unmark(std::string_view name) noexcept;
    void copy_marks(const JsonObject& other);

    std::vector<JsonMember> members_;
    // The repeated names in ascending order; null when there are none (nearly
    // always), so that the marks cost an object one pointer.
    std::unique_ptr<std::vector<std::string>> repeated_;
};

class JsonValue {
public:
    // Alternatives in the order of JsonKind.
    using Storage = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double,
                                 std::string, JsonArray, JsonObject>;

    JsonValue() noexcept;
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    [[nodiscard]] static JsonValue null() noexcept { return {}; }
    [[nodiscard]] static JsonValue boolean(bool b);
    // Unsigned for 0 and above, Signed below 0.
    [[nodiscard]] static JsonValue integer(std::int64_t i);
    [[nodiscard]] static JsonValue unsigned_integer(std::uint64_t u);
    // Signed whatever its value: an integer written with a minus sign, "-0"
    // as Signed 0.
    [[nodiscard]] static JsonValue signed_integer(std::int64_t i);
    // A Float, NaN and the infinities included (the writer writes those as null).
    [[nodiscard]] static JsonValue number(double d);
    [[nodiscard]] static JsonValue string(std::string text);
    [[nodiscard]] static JsonValue array(JsonArray items = {});
    [[nodiscard]] static JsonValue object(JsonObject members = {});

    [[nodiscard]] JsonKind kind() const noexcept { return static_cast<JsonKind>(storage_.index()); }
    [[nodiscard]] bool is(JsonKind k) const noexcept { return kind() == k; }
    [[nodiscard]] bool is_null() const noexcept { return is(JsonKind::Null); }
    [[nodiscard]] bool is_number() const noexcept {
        return is(JsonKind::Unsigned) || is(JsonKind::Signed) || is(JsonKind::Float);
    }

    [[nodiscard]] const bool* as_bool() const noexcept { return std::get_if<bool>(&storage_); }
    [[nodiscard]] const std::string* as_string() const noexcept {
        return std::get_if<std::string>(&storage_);
    }
    [[nodiscard]] const JsonArray* as_array() const noexcept {
        return std::get_if<JsonArray>(&storage_);
    }
    [[nodiscard]] JsonArray* as_array() noexcept { return std::get_if<JsonArray>(&storage_); }
    [[nodiscard]] const JsonObject* as_object() const noexcept {
        return std::get_if<JsonObject>(&storage_);
    }
    [[nodiscard]] JsonObject* as_object() noexcept { return std::get_if<JsonObject>(&storage_); }

    // Numbers by what a reader wants of them:
    //   as_u64  only the Unsigned class (counts and positions);
    //   as_i64  Unsigned up to 9223372036854775807, or Signed;
    //   as_f64  any number class, integers as their nearest double.
    [[nodiscard]] std::optional<std::uint64_t> as_u64() const noexcept;
    [[nodiscard]] std::optional<std::int64_t> as_i64() const noexcept;
    [[nodiscard]] std::optional<double> as_f64() const noexcept;

    // The member `name` of an object; nullptr for other kinds or when absent.
    [[nodiscard]] const JsonValue* find(std::string_view name) const noexcept;

    [[nodiscard]] const Storage& storage() const noexcept { return storage_; }

private:
    explicit JsonValue(Storage storage) noexcept;
    void release_nested() noexcept;
    static void copy_nested(JsonValue& target, const JsonValue& source);

    Storage storage_;
};

// Structural equality: kinds must match (an Unsigned 1 is not a Float 1.0),
// except that a Signed 0 equals the Unsigned 0; Floats compare by IEEE rules.
[[nodiscard]] bool operator==(const JsonValue& a, const JsonValue& b);

struct JsonMember {
    std::string name;
    JsonValue value;

    friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

inline JsonObject::JsonObject() noexcept = default;
inline JsonObject::JsonObject(const JsonObject& other) : members_(other.members_) {
    copy_marks(other);
}
inline JsonObject::JsonObject(JsonObject&& other) noexcept = default;
inline JsonObject& JsonObject::operator=(const JsonObject& other) {
    if (this != &other) {
        JsonObject copy(other);
        *this = std::move(copy);
    }
    return *this;
}
inline JsonObject& JsonObject::operator=(JsonObject&& other) noexcept = default;
inline JsonObject::~JsonObject() = default;

inline std::size_t JsonObject::size() const noexcept {
    return members_.size();
}
inline bool JsonObject::empty() const noexcept {
    return members_.empty();
}
inline const JsonMember* JsonObject::begin() const noexcept {
    return members_.data();
}
inline const JsonMember* JsonObject::end() const noexcept {
    return members_.data() + members_.size();
}

} // namespace velk::json
