/*
 * Implements the operations on VelkValue that work across kinds: equality, dotted paths through
 * nested Dicts, and text forms. Equality and the diagnostic text keep their pending work in a
 * vector, so depth of nesting does not grow the call stack. Path functions descend through Dicts
 * alone; reading stops at anything else, while writing replaces it with a Dict. value_to_text
 * gives simple kinds a plain form and falls back to the diagnostic form for the rest.
 */
#include "velk/core/value.hpp"

#include "velk/base/text/number_text.hpp"
#include "velk/base/text/text.hpp"

#include <utility>
#include <variant>

namespace velk {

std::string_view kind_name(ValueKind kind) noexcept {
    switch (kind) {
    case ValueKind::Null:
        return "Null";
    case ValueKind::Bool:
        return "Bool";
    case ValueKind::Int:
        return "Int";
    case ValueKind::Double:
        return "Double";
    case ValueKind::String:
        return "String";
    case ValueKind::Array:
        return "Array";
    case ValueKind::Dict:
        return "Dict";
    case ValueKind::List:
        return "List";
    case ValueKind::Ref:
        return "Ref";
    case ValueKind::CtxRef:
        return "CtxRef";
    case ValueKind::Template:
        return "Template";
    }
    return "Null";
}

// Int and Double alone count as numbers; a Bool or a numeric String gives none. Ints beyond 2^53
// may be rounded.
std::optional<double> VelkValue::as_number() const noexcept {
    if (const auto* i = as_int())
        return static_cast<double>(*i);
    if (const auto* d = as_double())
        return *d;
    return std::nullopt;
}

const std::vector<VelkValue>& detail::empty_value_vector() noexcept {
    // One shared instance, so that callers can be given a reference to an empty vector without
    // owning one.
    static const std::vector<VelkValue> empty;
    return empty;
}

// ---------------------------------------------------------------------------
// Equality. Values may nest arbitrarily deep, so the walk keeps its own stack.

namespace {

// Both values must be of the same kind: get_if on b is dereferenced without a check. values_equal
// compares the kinds before calling.
bool same_scalar(const VelkValue& a, const VelkValue& b) {
    return std::visit(
        [&b](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            const T& y = *b.get_if<T>();
            if constexpr (std::is_same_v<T, std::monostate>) {
                return true;
            } else if constexpr (std::is_same_v<T, CtxRef>) {
                return x.path == y.path;
            } else if constexpr (std::is_same_v<T, Template>) {
                return x.text == y.text;
            } else if constexpr (std::is_same_v<T, Array> || std::is_same_v<T, VelkValueList> ||
                                 std::is_same_v<T, Dict>) {
                return true; // containers are compared by the caller
            } else {
                // Doubles compare by ==, so a NaN differs from itself, and a value containing one
                // is not equal to its own copy.
                return x == y;
            }
        },
        a.storage());
}

} // namespace

bool values_equal(const VelkValue& a, const VelkValue& b) {
    std::vector<std::pair<const VelkValue*, const VelkValue*>> work{{&a, &b}};
    auto push_items = [&work](const auto& xs, const auto& ys) {
        // The size check comes first because the loop indexes ys by the positions of xs.
        if (xs.size() != ys.size())
            return false;
        for (std::size_t i = 0; i < xs.size(); ++i)
            work.emplace_back(&xs[i], &ys[i]);
        return true;
    };
    while (!work.empty()) {
        // Copies the pair before pop_back removes it, as pushing children may also move the
        // vector's storage.
        auto [x, y] = work.back();
        work.pop_back();
        // Kinds must match exactly: Int 1 and Double 1.0 are unequal, and so are an Array and a
        // List with the same items.
        if (x->kind() != y->kind())
            return false;
        if (const auto* xs = x->as_array()) {
            if (!push_items(*xs, *y->as_array()))
                return false;
        } else if (const auto* xl = x->as_list()) {
            if (!push_items(*xl, *y->as_list()))
                return false;
        } else if (const auto* xd = x->as_dict()) {
            const Dict& yd = *y->as_dict();
            // The loop below tests only i against its end; equal sizes keep j from running past
            // its own.
            if (xd->size() != yd.size())
                return false;
            // Both iterate in key order, so equal dictionaries line up.
            for (auto i = xd->begin(), j = yd.begin(); i != xd->end(); ++i, ++j) {
                if ((*i).key != (*j).key)
                    return false;
                work.emplace_back(&(*i).value, &(*j).value);
            }
        } else if (!same_scalar(*x, *y)) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Paths.

const VelkValue* get_path(const VelkValue& root, std::string_view path) noexcept {
    // For "a.b.c" this finds "a", then "b" inside it, then returns what "c" holds. Arrays cannot
    // be indexed, and a key that contains a dot cannot be reached. The result points into root.
    const Dict* map = root.as_dict();
    if (map == nullptr)
        return nullptr;
    for (;;) {
        const auto dot = path.find('.');
        if (dot == std::string_view::npos)
            return map->find(path);
        const VelkValue* child = map->find(path.substr(0, dot));
        if (child == nullptr)
            return nullptr;
        map = child->as_dict();
        if (map == nullptr)
            return nullptr;
        path.remove_prefix(dot + 1);
    }
}

// Takes root by value and returns the changed one, so a caller that wants to avoid a copy moves
// its value in.
VelkValue set_path(VelkValue root, std::string_view path, VelkValue value) {
    // A root of another kind is discarded and replaced by an empty Dict.
    if (!root.is(ValueKind::Dict))
        root = VelkValue::dict();
    VelkValue* current = &root;
    for (;;) {
        Dict& map = *current->get_if<Dict>();
        const auto dot = path.find('.');
        if (dot == std::string_view::npos) {
            map.insert_or_assign(path, std::move(value));
            return root;
        }
        VelkValue& child = map.get_or_insert(path.substr(0, dot));
        // Covers both a key just inserted as a default value and an existing value of another
        // kind. Setting "a.b" while "a" holds Int 5 drops the 5 and makes "a" a Dict with the key
        // "b".
        if (!child.is(ValueKind::Dict))
            child = VelkValue::dict();
        current = &child;
        path.remove_prefix(dot + 1);
    }
}

VelkValue clone_value(const VelkValue& value) {
    // Payloads are copy-on-write, so an ordinary copy is already independent.
    return value;
}

// ---------------------------------------------------------------------------
// Texts.

namespace {

// Writes the diagnostic form without recursing: the pending work is a stack
// of values to write, literal pieces and dictionary keys to quote.
class DiagnosticWriter {
public:
    std::string write(const VelkValue& root) {
        push(&root);
        while (!tasks_.empty()) {
            // Copied out before the pop, since write_value pushes new tasks onto the same vector.
            Task task = tasks_.back();
            tasks_.pop_back();
            if (const auto* piece = std::get_if<std::string_view>(&task)) {
                out_ += *piece;
            } else if (const auto* key = std::get_if<const std::string*>(&task)) {
                out_ += quoted_text(**key);
            } else {
                write_value(*std::get<const VelkValue*>(task));
            }
        }
        // Moves the text out, so a writer serves for one call; diagnostic_text makes a fresh one
        // each time.
        return std::move(out_);
    }

private:
    using Task = std::variant<const VelkValue*, std::string_view, const std::string*>;

    void push(Task task) { tasks_.push_back(task); }

    template <class Seq>
    void push_items(const Seq& items, std::string_view close) {
        // Tasks run last in, first out, so the closing piece goes in first and the items from last
        // to first. For two items the pushes are close, second, ", ", first, which are written as
        // first, ", ", second, close.
        push(close);
        for (std::size_t i = items.size(); i > 0; --i) {
            push(&items[i - 1]);
            if (i > 1)
                push(std::string_view(", "));
        }
    }

    void write_value(const VelkValue& value) {
        // The overloads of write_payload append scalars at once; those for containers append the
        // opening text and push the rest as tasks.
        std::visit([this](const auto& x) { write_payload(x); }, value.storage());
    }

    void write_payload(std::monostate) { out_ += "Null"; }
    void write_payload(bool b) { out_ += b ? "Bool(true)" : "Bool(false)"; }
    void write_payload(std::int64_t i) { out_ += "Int(" + int_text(i) + ")"; }
    void write_payload(double d) { out_ += "Double(" + diagnostic_number_text(d) + ")"; }
    void write_payload(const std::string& s) { out_ += "String(" + quoted_text(s) + ")"; }
    void write_payload(const CtxRef& r) { out_ += "CtxRef(" + quoted_text(r.path) + ")"; }
    void write_payload(const Template& t) { out_ += "Template(" + quoted_text(t.text) + ")"; }
    void write_payload(const VelkRef& r) { out_ += "Ref(" + diagnostic_text(r) + ")"; }
    void write_payload(const Array& items) {
        out_ += "Array([";
        push_items(items, "])");
    }
    void write_payload(const VelkValueList& items) {
        out_ += "List(VelkValueList([";
        push_items(items, "]))");
    }
    void write_payload(const Dict& map) {
        out_ += "Dict({";
        // Gathered in a vector so that the loop can run backwards. The pushed addresses are used
        // after this vector is gone, so DictEntry must refer to the map's own key and value.
        std::vector<DictEntry> entries(map.begin(), map.end());
        push(std::string_view("})"));
        for (std::size_t i = entries.size(); i > 0; --i) {
            push(&entries[i - 1].value);
            push(std::string_view(": "));
            push(&entries[i - 1].key);
            if (i > 1)
                push(std::string_view(", "));
        }
    }

    // The pointers borrow from the value given to write, and the string views from literals;
    // neither is owned here.
    std::vector<Task> tasks_;
    std::string out_;
};

} // namespace

std::string diagnostic_text(const VelkValue& value) {
    return DiagnosticWriter{}.write(value);
}

std::string diagnostic_text(const VelkRef& ref) {
    std::string out = "VelkRef { uri: " + quoted_text(ref.uri) + ", label: ";
    out += ref.label ? "Some(" + quoted_text(*ref.label) + ")" : std::string("None");
    out += " }";
    return out;
}

std::string diagnostic_text(const VelkValueList& list) {
    // The List variant's payload: VelkValueList([...]).
    std::string inner = diagnostic_text(VelkValue::list(list));
    constexpr std::string_view prefix = "List(";
    // Cuts off the leading "List(" and the final ")". For an empty list, "List(VelkValueList([]))"
    // has 23 characters, and the 17 from position 5 give "VelkValueList([])".
    return inner.substr(prefix.size(), inner.size() - prefix.size() - 1);
}

// A String is returned bare here, but one nested in a container appears quoted, as String(...),
// because containers go through diagnostic_text. Null gives an empty text.
std::string value_to_text(const VelkValue& value) {
    switch (value.kind()) {
    case ValueKind::Null:
        return {};
    case ValueKind::Bool:
        return *value.as_bool() ? "true" : "false";
    case ValueKind::Int:
        return int_text(*value.as_int());
    case ValueKind::Double:
        return plain_number_text(*value.as_double());
    case ValueKind::String:
        return *value.as_string();
    default:
        return diagnostic_text(value);
    }
}

} // namespace velk
