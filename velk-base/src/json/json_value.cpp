/*
 * Implements the JSON value tree: a value is a variant, and an object is a vector of members
 * sorted by unique name, with a separate list of names that were given more than once. Building an
 * object from loose members sorts them and drops duplicates once; lookups, insertions and removals
 * then rely on that order and keep it. Copying, comparing and the deeper part of destruction work
 * through heap stacks, so nesting depth does not exhaust the call stack. Non-negative integers are
 * normally kept as unsigned, and the numeric accessors convert where the value's range allows.
 */
#include "velk/base/json/json_value.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace velk::json {
namespace {

// The byte order that all sorting and searching of members shares; lower_bound() compares with the
// same `<` and would miss members under any other order.
bool name_less(const JsonMember& a, const JsonMember& b) noexcept {
    return a.name < b.name;
}

// Small objects are the common case: insertion sort keeps equal names in
// document order without the buffer stable_sort allocates.
void sort_members(std::vector<JsonMember>& members) {
    // Equal neighbours count as sorted, so members that arrive in order cost one pass and no
    // moves.
    if (std::is_sorted(members.begin(), members.end(), name_less)) {
        return;
    }
    if (members.size() > 16) {
        std::stable_sort(members.begin(), members.end(), name_less);
        return;
    }
    for (std::size_t i = 1; i < members.size(); ++i) {
        // Strictly less, so a name equal to its predecessor stays behind it.
        // keep_last_of_each_name() needs that order to tell which value came last.
        if (!name_less(members[i], members[i - 1])) {
            continue;
        }
        JsonMember moving = std::move(members[i]);
        std::size_t j = i;
        // Shifts larger members one place up until the gap is where `moving` belongs; stopping at
        // an equal name keeps the sort stable.
        for (; j > 0 && name_less(moving, members[j - 1]); --j) {
            members[j] = std::move(members[j - 1]);
        }
        members[j] = std::move(moving);
    }
}

// After a stable sort, keeps the last member of each run of equal names and
// gives the names of the runs longer than one, in order.
std::vector<std::string> keep_last_of_each_name(std::vector<JsonMember>& members) {
    std::vector<std::string> repeated;
    // The next place to write, at or before `i`, so kept members move down over dropped ones.
    std::size_t out = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // A member followed by the same name is dropped. From a=1, a=2, b=3 the result is a=2, b=3
        // with "a" in the list.
        if (i + 1 < members.size() && members[i + 1].name == members[i].name) {
            // A name given three times passes here twice but is listed once. The list comes out
            // sorted, since the members are, and repeats() searches it on that ground.
            if (repeated.empty() || repeated.back() != members[i].name) {
                repeated.push_back(members[i].name);
            }
            continue;
        }
        if (out != i) {
            members[out] = std::move(members[i]);
        }
        ++out;
    }
    // Cuts off the tail, which holds members that were dropped or moved down.
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(out), members.end());
    return repeated;
}

// True for a container that is not empty: the values whose destruction leads to further values.
// Scalars and empty containers need no special care.
bool has_nested(const JsonValue& v) noexcept {
    if (const JsonArray* items = v.as_array()) {
        return !items->empty();
    }
    if (const JsonObject* members = v.as_object()) {
        return !members->empty();
    }
    return false;
}

// The one pair of different kinds that hold the same value: "-0" read as a
// Signed 0, and the Unsigned 0.
bool both_zero_integers(const JsonValue& a, const JsonValue& b) noexcept {
    const auto is_zero = [](const JsonValue& v) {
        const auto& storage = v.storage();
        if (const auto* u = std::get_if<std::uint64_t>(&storage)) {
            return *u == 0;
        }
        // Any other kind gives a null pointer here and so false; a Float 0 does not equal an
        // integer 0.
        const auto* i = std::get_if<std::int64_t>(&storage);
        return i != nullptr && *i == 0;
    };
    return is_zero(a) && is_zero(b);
}

// Both of the same scalar kind.
bool same_scalar(const JsonValue& a, const JsonValue& b) noexcept {
    const auto& x = a.storage();
    const auto& y = b.storage();
    switch (a.kind()) {
    case JsonKind::Bool:
        return std::get<bool>(x) == std::get<bool>(y);
    case JsonKind::Unsigned:
        return std::get<std::uint64_t>(x) == std::get<std::uint64_t>(y);
    case JsonKind::Signed:
        return std::get<std::int64_t>(x) == std::get<std::int64_t>(y);
    case JsonKind::Float:
        // The comparison of double applies: 0.0 equals -0.0, and a NaN differs even from itself.
        return std::get<double>(x) == std::get<double>(y);
    case JsonKind::String:
        return std::get<std::string>(x) == std::get<std::string>(y);
    // Null, which has a single value. Arrays and objects do not get here, as operator== takes them
    // apart first.
    default:
        return true;
    }
}

} // namespace

std::string_view kind_name(JsonKind kind) noexcept {
    switch (kind) {
    case JsonKind::Null:
        return "null";
    case JsonKind::Bool:
        return "boolean";
    case JsonKind::Unsigned:
        return "unsigned integer";
    case JsonKind::Signed:
        return "signed integer";
    case JsonKind::Float:
        return "floating point";
    case JsonKind::String:
        return "string";
    case JsonKind::Array:
        return "array";
    case JsonKind::Object:
        return "object";
    }
    // Reached only by a number cast to JsonKind that matches no enumerator.
    return "unknown";
}

// ------------------------------------------------------------------ object

JsonObject JsonObject::from_members(std::vector<JsonMember> members) {
    // Sorting must come first: duplicates are found by comparing neighbours, and the last one
    // given wins only because the sort is stable.
    sort_members(members);
    std::vector<std::string> repeated = keep_last_of_each_name(members);
    JsonObject object;
    object.members_ = std::move(members);
    // Allocated for objects with repeated names only; elsewhere the pointer stays null, which
    // repeats() takes as "none".
    if (!repeated.empty()) {
        object.repeated_ = std::make_unique<std::vector<std::string>>(std::move(repeated));
    }
    return object;
}

// std::less<> compares a std::string with the view directly, so no temporary string is built in
// this noexcept function.
bool JsonObject::repeats(std::string_view name) const noexcept {
    return repeated_ != nullptr &&
           std::binary_search(repeated_->begin(), repeated_->end(), name, std::less<>{});
}

void JsonObject::unmark(std::string_view name) noexcept {
    if (repeated_ == nullptr) {
        return;
    }
    const auto at = std::lower_bound(repeated_->begin(), repeated_->end(), name, std::less<>{});
    if (at != repeated_->end() && *at == name) {
        repeated_->erase(at);
        // Dropping the empty list goes back to the null pointer, the usual state without marks.
        if (repeated_->empty()) {
            repeated_.reset();
        }
    }
}

void JsonObject::copy_marks(const JsonObject& other) {
    // A list of its own for the copy, so that unmarking a name in one object leaves the other
    // alone.
    repeated_ = other.repeated_ != nullptr
                    ? std::make_unique<std::vector<std::string>>(*other.repeated_)
                    : nullptr;
}

// The first index whose name is not less than `name`, or the size if there is none. That is both
// where the name must be if present and where it has to be inserted.
std::size_t JsonObject::lower_bound(std::string_view name) const noexcept {
    std::size_t low = 0;
    std::size_t high = members_.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (std::string_view(members_[mid].name) < name) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

const JsonValue* JsonObject::find(std::string_view name) const noexcept {
    // Most objects have a handful of members: comparing lengths first rules
    // out nearly all of them without touching their bytes.
    constexpr std::size_t scanned = 8;
    // Up to 8 members are scanned in turn; larger objects go through the binary search below.
    if (members_.size() <= scanned) {
        for (const JsonMember& member : members_) {
            if (member.name.size() == name.size() &&
                std::char_traits<char>::compare(member.name.data(), name.data(), name.size()) ==
                    0) {
                return &member.value;
            }
        }
        return nullptr;
    }
    const std::size_t at = lower_bound(name);
    if (at < members_.size() && members_[at].name == name) {
        return &members_[at].value;
    }
    return nullptr;
}

JsonValue* JsonObject::find(std::string_view name) noexcept {
    // The cast takes away only the const added by as_const, as this object is not const here. The
    // pointer goes stale when members are inserted or erased.
    return const_cast<JsonValue*>(std::as_const(*this).find(name));
}

JsonValue& JsonObject::insert_or_assign(std::string name, JsonValue value) {
    // A member set by hand is no longer one that a text repeated. This has to happen before `name`
    // is moved into the new member.
    unmark(name);
    const std::size_t at = lower_bound(name);
    if (at < members_.size() && members_[at].name == name) {
        members_[at].value = std::move(value);
        return members_[at].value;
    }
    // Inserting at the lower bound keeps the members sorted. The reference returned lasts until
    // members are next inserted or erased.
    auto placed = members_.insert(members_.begin() + static_cast<std::ptrdiff_t>(at),
                                  JsonMember{std::move(name), std::move(value)});
    return placed->value;
}

bool JsonObject::erase(std::string_view name) {
    // Without this a name added again later would still count as repeated.
    unmark(name);
    const std::size_t at = lower_bound(name);
    if (at < members_.size() && members_[at].name == name) {
        members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }
    return false;
}

// ------------------------------------------------------------------- value

JsonValue::JsonValue() noexcept = default;

JsonValue::JsonValue(Storage storage) noexcept : storage_(std::move(storage)) {}

JsonValue::JsonValue(const JsonValue& other) {
    // Starts from a Null and fills it in from a work list; the variant's own copy would recurse
    // once per level of nesting.
    copy_nested(*this, other);
}

JsonValue::JsonValue(JsonValue&& other) noexcept : storage_(std::move(other.storage_)) {}

JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other) {
        // The copy is complete before anything here changes, so a failed allocation leaves this
        // value as it was, and `other` may be a part of it. The old contents go with `copy`.
        JsonValue copy(other);
        storage_.swap(copy.storage_);
    }
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this != &other) {
        // Through a temporary: `other` may live inside this value.
        JsonValue taken(std::move(other));
        storage_.swap(taken.storage_);
    }
    return *this;
}

JsonValue::~JsonValue() {
    if (!has_nested(*this)) {
        return;
    }
    // The first levels are destroyed the plain recursive way, which is the
    // fast one; only below them does the heap stack take over, so that no
    // depth can exhaust the stack.
    constexpr int recursive_levels = 64;
    // Counts the destructors now nested on this thread, across all the values being destroyed.
    static thread_local int level = 0;
    if (level < recursive_levels) {
        ++level;
        // Destroys the children here, while `level` is raised. Left to the implicit member
        // destruction after the body, they would run with the count already lowered.
        storage_.emplace<std::monostate>();
        --level;
        return;
    }
    release_nested();
}

// Moves every nested container onto a heap stack and destroys them one by
// one, each after its own nested containers were moved out, so destruction
// never goes deeper than one level.
void JsonValue::release_nested() noexcept {
    std::vector<JsonValue> pending;
    const auto collect = [&pending](JsonValue& v) {
        if (JsonArray* items = v.as_array()) {
            for (JsonValue& item : *items) {
                // Scalars and empty containers stay where they are and go with their parent, which
                // keeps the pending list short.
                if (has_nested(item)) {
                    pending.push_back(std::move(item));
                }
            }
        } else if (JsonObject* members = v.as_object()) {
            for (JsonMember& member : members->members_) {
                if (has_nested(member.value)) {
                    pending.push_back(std::move(member.value));
                }
            }
        }
    };
    collect(*this);
    while (!pending.empty()) {
        // Taken out before collect() runs, because that pushes onto `pending` and may move its
        // elements. `last` is destroyed at the end of each round, after its nested containers have
        // left it.
        JsonValue last = std::move(pending.back());
        pending.pop_back();
        collect(last);
    }
}

// Copies level by level: containers are created with placeholder children
// that later steps fill in; the containers are never resized meanwhile, so the
// pointers to the placeholders stay valid.
void JsonValue::copy_nested(JsonValue& target, const JsonValue& source) {
    std::vector<std::pair<JsonValue*, const JsonValue*>> work{{&target, &source}};
    while (!work.empty()) {
        // Copied out of the list, since the entry is popped and the pushes below may reallocate.
        auto [to, from] = work.back();
        work.pop_back();
        if (const JsonArray* items = from->as_array()) {
            // Creates all items as Null at once, so their addresses are final when they go on the
            // list.
            to->storage_.emplace<JsonArray>(items->size());
            JsonArray& copies = *to->as_array();
            for (std::size_t i = 0; i < items->size(); ++i) {
                work.emplace_back(&copies[i], &(*items)[i]);
            }
        } else if (const JsonObject* members = from->as_object()) {
            JsonObject& copies = to->storage_.emplace<JsonObject>();
            // Copied by hand because the members are added directly and not through
            // from_members(). They come in sorted order, so that order holds for the copy too.
            copies.copy_marks(*members);
            copies.members_.reserve(members->size());
            for (const JsonMember& member : *members) {
                copies.members_.push_back(JsonMember{member.name, JsonValue()});
            }
            // A loop of its own, after the last push_back, so that the pointers are taken from a
            // vector that no longer grows.
            for (std::size_t i = 0; i < members->size(); ++i) {
                work.emplace_back(&copies.members_[i].value, &members->members_[i].value);
            }
        } else if (const std::string* text = from->as_string()) {
            to->storage_.emplace<std::string>(*text);
        } else {
            switch (from->kind()) {
            case JsonKind::Bool:
                to->storage_.emplace<bool>(std::get<bool>(from->storage_));
                break;
            case JsonKind::Unsigned:
                to->storage_.emplace<std::uint64_t>(std::get<std::uint64_t>(from->storage_));
                break;
            case JsonKind::Signed:
                to->storage_.emplace<std::int64_t>(std::get<std::int64_t>(from->storage_));
                break;
            case JsonKind::Float:
                to->storage_.emplace<double>(std::get<double>(from->storage_));
                break;
            default:
                to->storage_.emplace<std::monostate>();
                break;
            }
        }
    }
}

JsonValue JsonValue::boolean(bool b) {
    return JsonValue(Storage(std::in_place_type<bool>, b));
}

JsonValue JsonValue::integer(std::int64_t i) {
    // Zero and up become Unsigned, the same choice the tokenizer makes for text, so integer(5)
    // equals an Unsigned 5.
    if (i >= 0) {
        return unsigned_integer(static_cast<std::uint64_t>(i));
    }
    return signed_integer(i);
}

// Keeps the Signed kind even for zero and up, unlike integer(). Apart from zero, such a value does
// not equal the Unsigned one of the same size.
JsonValue JsonValue::signed_integer(std::int64_t i) {
    return JsonValue(Storage(std::in_place_type<std::int64_t>, i));
}

JsonValue JsonValue::unsigned_integer(std::uint64_t u) {
    return JsonValue(Storage(std::in_place_type<std::uint64_t>, u));
}

// Stays a Float even when whole: number(1.0) and integer(1) compare as different.
JsonValue JsonValue::number(double d) {
    return JsonValue(Storage(std::in_place_type<double>, d));
}

JsonValue JsonValue::string(std::string text) {
    return JsonValue(Storage(std::in_place_type<std::string>, std::move(text)));
}

JsonValue JsonValue::array(JsonArray items) {
    return JsonValue(Storage(std::in_place_type<JsonArray>, std::move(items)));
}

JsonValue JsonValue::object(JsonObject members) {
    return JsonValue(Storage(std::in_place_type<JsonObject>, std::move(members)));
}

// Answers for the Unsigned kind alone; a Signed value gives nullopt whatever its number.
std::optional<std::uint64_t> JsonValue::as_u64() const noexcept {
    if (const auto* u = std::get_if<std::uint64_t>(&storage_)) {
        return *u;
    }
    return std::nullopt;
}

std::optional<std::int64_t> JsonValue::as_i64() const noexcept {
    if (const auto* u = std::get_if<std::uint64_t>(&storage_)) {
        // Compared as unsigned before the cast: 9223372036854775807 is returned, one more gives
        // nullopt.
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(*u);
        }
        return std::nullopt;
    }
    if (const auto* i = std::get_if<std::int64_t>(&storage_)) {
        return *i;
    }
    return std::nullopt;
}

std::optional<double> JsonValue::as_f64() const noexcept {
    if (const auto* u = std::get_if<std::uint64_t>(&storage_)) {
        // Integers beyond 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992.
        return static_cast<double>(*u);
    }
    if (const auto* i = std::get_if<std::int64_t>(&storage_)) {
        return static_cast<double>(*i);
    }
    if (const auto* d = std::get_if<double>(&storage_)) {
        return *d;
    }
    return std::nullopt;
}

const JsonValue* JsonValue::find(std::string_view name) const noexcept {
    const JsonObject* members = as_object();
    // Null both when this is no object and when the object lacks the name.
    return members == nullptr ? nullptr : members->find(name);
}

bool operator==(const JsonValue& a, const JsonValue& b) {
    // Pairs still to compare. Each round settles one pair and adds its children, and the first
    // difference ends the search.
    std::vector<std::pair<const JsonValue*, const JsonValue*>> work{{&a, &b}};
    while (!work.empty()) {
        auto [left, right] = work.back();
        work.pop_back();
        if (left->kind() != right->kind()) {
            // Kinds must match but for the two integer zeros; these have no children, so the loop
            // moves on.
            if (!both_zero_integers(*left, *right)) {
                return false;
            }
            continue;
        }
        if (const JsonArray* items = left->as_array()) {
            const JsonArray& others = *right->as_array();
            if (items->size() != others.size()) {
                return false;
            }
            for (std::size_t i = 0; i < items->size(); ++i) {
                work.emplace_back(&(*items)[i], &others[i]);
            }
        } else if (const JsonObject* members = left->as_object()) {
            const JsonObject& others = *right->as_object();
            if (members->size() != others.size()) {
                return false;
            }
            // Both sides are sorted by unique name, so members can be compared place by place and
            // the order in which they were given does not matter. Marks of repeated names play no
            // part.
            for (std::size_t i = 0; i < members->size(); ++i) {
                const JsonMember& mine = members->members()[i];
                const JsonMember& theirs = others.members()[i];
                if (mine.name != theirs.name) {
                    return false;
                }
                work.emplace_back(&mine.value, &theirs.value);
            }
        } else if (!same_scalar(*left, *right)) {
            return false;
        }
    }
    return true;
}

} // namespace velk::json
