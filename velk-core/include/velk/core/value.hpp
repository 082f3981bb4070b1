#pragma once

// VelkValue: the typed value of flows and run contexts.
//
// Value semantics hold throughout: a change through one copy is never visible
// in another. Copies are nevertheless O(1): the payloads of Array, List and
// Dict are shared immutable nodes with atomic counts, and a write copies only
// the shared nodes on its own path (or writes in place when nothing else holds
// them). A Dict is ordered by the unsigned bytes of its keys, so everything
// made from one is the same from run to run.

#include "velk/core/shared_node.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velk {

class VelkValue;

// A reference to a file, a directory, a document or an entry of a named
// reference list. An absent label and an empty one are different values.
struct VelkRef {
    std::string uri;
    std::optional<std::string> label;

    bool operator==(const VelkRef&) const = default;
};

// The dotted path of a context key whose value a set element copies.
struct CtxRef {
    std::string path;
};

// A text that a set element renders against the context.
struct Template {
    std::string text;
};

namespace detail {

template <class Tag>
struct SeqNode;

struct ArrayTag {};
struct ListTag {};

// An ordered sequence of values with shared, copy-on-write storage.
template <class Tag>
class SharedSeq {
public:
    using value_type = VelkValue;
    using const_iterator = const VelkValue*;

    SharedSeq() noexcept = default;
    SharedSeq(std::initializer_list<VelkValue> items);
    explicit SharedSeq(std::vector<VelkValue> items);

    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] const VelkValue& operator[](std::size_t index) const;
    [[nodiscard]] const VelkValue* begin() const noexcept;
    [[nodiscard]] const VelkValue* end() const noexcept;
    [[nodiscard]] const std::vector<VelkValue>& items() const noexcept;

    // Mutable access; copies the storage first when it is shared.
    std::vector<VelkValue>& edit();
    void push_back(VelkValue value);

private:
    NodeRef<SeqNode<Tag>> node_;
};

struct DictNode;

} // namespace detail

// An ordered sequence of values: the Array variant.
using Array = detail::SharedSeq<detail::ArrayTag>;

// The List variant (answers of multi-choice awaits). A List and an Array with
// the same items are different values.
using VelkValueList = detail::SharedSeq<detail::ListTag>;

// One entry of a Dict as its iterator gives it.
struct DictEntry {
    const std::string& key;
    const VelkValue& value;
};

// A map from UTF-8 keys to values, ordered by the unsigned bytes of the keys.
// It is a persistent balanced tree: copying shares it, and a write copies only
// the nodes on the path to the key it touches.
class Dict {
public:
    class const_iterator {
    public:
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::input_iterator_tag;
        using value_type = DictEntry;
        using difference_type = std::ptrdiff_t;
        using reference = DictEntry;
        using pointer = void;

        const_iterator() noexcept = default;
        DictEntry operator*() const noexcept;
        const_iterator& operator++() noexcept;
        const_iterator operator++(int) noexcept {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const noexcept { return top() == other.top(); }

    private:
        friend class Dict;
        // Deep enough for the height of any balanced tree that fits in memory.
        static constexpr std::size_t kMaxDepth = 96;

        [[nodiscard]] const detail::DictNode* top() const noexcept {
            return depth_ == 0 ? nullptr : stack_[depth_ - 1];
        }
        void push_left_spine(const detail::DictNode* node) noexcept;

        std::array<const detail::DictNode*, kMaxDepth> stack_{};
        std::size_t depth_ = 0;
    };

    Dict() noexcept = default;
    Dict(std::initializer_list<std::pair<std::string, VelkValue>> entries);

    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }

    [[nodiscard]] const VelkValue* find(std::string_view key) const noexcept;
    [[nodiscard]] bool contains(std::string_view key) const noexcept {
        return find(key) != nullptr;
    }

    // Mutable access to the value under key, or nullptr when absent. Unshares
    // the nodes on the path to the key.
    VelkValue* find_mut(std::string_view key);
    // Mutable access to the value under key, inserting Null when absent.
    VelkValue& get_or_insert(std::string_view key);
    void insert_or_assign(std::string_view key, VelkValue value);
    // Removes key; returns whether it was present.
    bool erase(std::string_view key);

    [[nodiscard]] const_iterator begin() const noexcept;
    [[nodiscard]] const_iterator end() const noexcept { return {}; }

    // Calls visit(key, value) for every entry in key order. Cheaper than the
    // iterators, each of which carries a stack deep enough for any tree:
    // writers of context snapshots visit every entry of every snapshot.
    template <class Visit>
    void for_each(Visit&& visit) const;

    // The root of the tree, none when empty: for walks that follow the tree,
    // like a writer that recognizes subtrees shared between copies.
    [[nodiscard]] const detail::DictNode* root() const noexcept { return root_.get(); }

private:
    detail::NodeRef<detail::DictNode> root_;
};

enum class ValueKind : std::uint8_t {
    Null,
    Bool,
    Int,
    Double,
    String,
    Array,
    Dict,
    List,
    Ref,
    CtxRef,
    Template,
};

// The name of a variant as the diagnostic text writes it ("Null", "Bool", ...).
std::string_view kind_name(ValueKind kind) noexcept;

class VelkValue {
public:
    // Alternatives in the order of ValueKind.
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, Array,
                                 Dict, VelkValueList, VelkRef, CtxRef, Template>;

    VelkValue() noexcept = default;

    static VelkValue null() noexcept { return {}; }
    static VelkValue boolean(bool b) { return VelkValue(Storage(std::in_place_index<1>, b)); }
    static VelkValue integer(std::int64_t i) {
        return VelkValue(Storage(std::in_place_index<2>, i));
    }
    static VelkValue number(double d) { return VelkValue(Storage(std::in_place_index<3>, d)); }
    static VelkValue string(std::string text) {
        return VelkValue(Storage(std::in_place_index<4>, std::move(text)));
    }
    static VelkValue array(Array items = {}) {
        return VelkValue(Storage(std::in_place_index<5>, std::move(items)));
    }
    static VelkValue dict(Dict entries = {}) {
        return VelkValue(Storage(std::in_place_index<6>, std::move(entries)));
    }
    static VelkValue list(VelkValueList items = {}) {
        return VelkValue(Storage(std::in_place_index<7>, std::move(items)));
    }
    static VelkValue ref(VelkRef reference) {
        return VelkValue(Storage(std::in_place_index<8>, std::move(reference)));
    }
    static VelkValue ctx_ref(std::string path) {
        return VelkValue(Storage(std::in_place_index<9>, CtxRef{std::move(path)}));
    }
    static VelkValue template_text(std::string text) {
        return VelkValue(Storage(std::in_place_index<10>, Template{std::move(text)}));
    }

    [[nodiscard]] ValueKind kind() const noexcept {
        return static_cast<ValueKind>(storage_.index());
    }
    [[nodiscard]] bool is(ValueKind k) const noexcept { return kind() == k; }
    [[nodiscard]] bool is_null() const noexcept { return is(ValueKind::Null); }

    [[nodiscard]] const Storage& storage() const noexcept { return storage_; }
    [[nodiscard]] Storage& storage() noexcept { return storage_; }

    template <class T>
    [[nodiscard]] const T* get_if() const noexcept {
        return std::get_if<T>(&storage_);
    }
    template <class T>
    [[nodiscard]] T* get_if() noexcept {
        return std::get_if<T>(&storage_);
    }

    [[nodiscard]] const bool* as_bool() const noexcept { return get_if<bool>(); }
    [[nodiscard]] const std::int64_t* as_int() const noexcept { return get_if<std::int64_t>(); }
    [[nodiscard]] const double* as_double() const noexcept { return get_if<double>(); }
    [[nodiscard]] const std::string* as_string() const noexcept { return get_if<std::string>(); }
    [[nodiscard]] const Array* as_array() const noexcept { return get_if<Array>(); }
    [[nodiscard]] const Dict* as_dict() const noexcept { return get_if<Dict>(); }
    [[nodiscard]] const VelkValueList* as_list() const noexcept { return get_if<VelkValueList>(); }
    [[nodiscard]] const VelkRef* as_ref() const noexcept { return get_if<VelkRef>(); }
    [[nodiscard]] const CtxRef* as_ctx_ref() const noexcept { return get_if<CtxRef>(); }
    [[nodiscard]] const Template* as_template() const noexcept { return get_if<Template>(); }

    // An Int as the nearest double, a Double as itself; none for other variants.
    [[nodiscard]] std::optional<double> as_number() const noexcept;

private:
    explicit VelkValue(Storage storage) noexcept : storage_(std::move(storage)) {}

    Storage storage_;
};

// Structural equality: different variants never match, Double compares by
// IEEE rules (NaN equals nothing), Dicts compare as sets of entries.
bool values_equal(const VelkValue& a, const VelkValue& b);

inline bool operator==(const VelkValue& a, const VelkValue& b) {
    return values_equal(a, b);
}

// ---------------------------------------------------------------------------
// Nodes and inline members; they need VelkValue complete.

namespace detail {

template <class Tag>
struct SeqNode final : SharedNode {
    std::vector<VelkValue> items;
    explicit SeqNode(std::vector<VelkValue> v) : items(std::move(v)) {}
};

struct DictNode final : SharedNode {
    std::string key;
    VelkValue value;
    NodeRef<DictNode> left;
    NodeRef<DictNode> right;
    std::size_t size = 1;
    std::uint8_t height = 1;

    DictNode(std::string k, VelkValue v) : key(std::move(k)), value(std::move(v)) {}
    DictNode(const DictNode& other)
        : SharedNode(), key(other.key), value(other.value), left(other.left), right(other.right),
          size(other.size), height(other.height) {}
};

// The tree is balanced: the recursion goes as deep as its height.
template <class Visit>
void visit_in_order(const DictNode* node, Visit& visit) {
    while (node != nullptr) {
        visit_in_order(node->left.get(), visit);
        visit(std::as_const(node->key), std::as_const(node->value));
        node = node->right.get();
    }
}

const std::vector<VelkValue>& empty_value_vector() noexcept;

template <class Tag>
SharedSeq<Tag>::SharedSeq(std::initializer_list<VelkValue> items)
    : SharedSeq(std::vector<VelkValue>(items)) {}

template <class Tag>
SharedSeq<Tag>::SharedSeq(std::vector<VelkValue> items) {
    if (!items.empty())
        node_ = NodeRef<SeqNode<Tag>>(new SeqNode<Tag>(std::move(items)));
}

template <class Tag>
std::size_t SharedSeq<Tag>::size() const noexcept {
    return node_ ? node_->items.size() : 0;
}

template <class Tag>
const VelkValue& SharedSeq<Tag>::operator[](std::size_t index) const {
    return node_->items[index];
}

template <class Tag>
const VelkValue* SharedSeq<Tag>::begin() const noexcept {
    return node_ ? node_->items.data() : nullptr;
}

template <class Tag>
const VelkValue* SharedSeq<Tag>::end() const noexcept {
    return node_ ? node_->items.data() + node_->items.size() : nullptr;
}

template <class Tag>
const std::vector<VelkValue>& SharedSeq<Tag>::items() const noexcept {
    return node_ ? node_->items : empty_value_vector();
}

template <class Tag>
std::vector<VelkValue>& SharedSeq<Tag>::edit() {
    if (!node_) {
        node_ = NodeRef<SeqNode<Tag>>(new SeqNode<Tag>({}));
    } else if (!node_->unique()) {
        node_ = NodeRef<SeqNode<Tag>>(new SeqNode<Tag>(node_->items));
    }
    return node_->items;
}

template <class Tag>
void SharedSeq<Tag>::push_back(VelkValue value) {
    edit().push_back(std::move(value));
}

} // namespace detail

inline std::size_t Dict::size() const noexcept {
    return root_ ? root_->size : 0;
}

template <class Visit>
void Dict::for_each(Visit&& visit) const {
    detail::visit_in_order(root_.get(), visit);
}

inline DictEntry Dict::const_iterator::operator*() const noexcept {
    const detail::DictNode* node = top();
    return DictEntry{node->key, node->value};
}

// ---------------------------------------------------------------------------
// Context and paths.

// An empty Dict value: the context of a new run, or any empty dictionary.
VelkValue new_dict_value();

// An empty map of keys to values; wrapped as a Dict it is a new run's context.
Dict new_context();

// The value at a dotted path, or nullptr. Only Dicts are descended into; a
// root that is not a Dict holds nothing. Never copies.
const VelkValue* get_path(const VelkValue& root, std::string_view path) noexcept;

// The root with value written at the dotted path. Missing dictionaries on the
// way are created and values on the way that are not Dicts are replaced, a
// root that is not a Dict included. Always gives a Dict.
VelkValue set_path(VelkValue root, std::string_view path, VelkValue value);

// A deep copy (with shared storage, a copy is already independent).
VelkValue clone_value(const VelkValue& value);

// ---------------------------------------------------------------------------
// Texts.

// The plain text: Null empty, "true"/"false", decimal numbers, texts as they
// are, the diagnostic text for every other variant.
std::string value_to_text(const VelkValue& value);

// The one-line diagnostic form, e.g. Array([Int(1), String("a")]).
std::string diagnostic_text(const VelkValue& value);
std::string diagnostic_text(const VelkRef& ref);
std::string diagnostic_text(const VelkValueList& list);

} // namespace velk
