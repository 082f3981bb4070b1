#include "embedding/unigram_trie.hpp"

#include <algorithm>
#include <limits>

namespace velk::embedding::detail {

namespace {

// A state to give children: the keys [first, last) share its path of `depth`
// bytes.
struct PendingState {
    std::int32_t state;
    std::size_t first;
    std::size_t last;
    std::size_t depth;
};

struct Child {
    unsigned char label;
    std::size_t first;
    std::size_t last;
};

// The free slots of the units under construction, in a doubly linked list,
// so that looking for room skips the slots already taken.
class FreeSlots {
public:
    // Slots below 256 are never used: a child's slot is its parent's base
    // plus its label, and from slot 256 on every slot can take a child of any
    // label (slot 0 is the root). `expected_size` is the number of slots the
    // trie will likely need; it is reserved up front, since growing a large
    // array step by step costs far more (copies, fresh pages) than unused room.
    FreeSlots(std::vector<PieceTrie::Unit>& units, std::size_t expected_size) : units_(units) {
        units_.reserve(expected_size);
        next_.reserve(expected_size);
        prev_.reserve(expected_size);
        units_.resize(256);
        next_.resize(256, none);
        prev_.resize(256, none);
    }

    // A base >= 1 at which every child label lands on a free slot, or
    // nothing when the trie would outgrow its 32-bit state numbers.
    std::optional<std::size_t> find_base(const std::vector<Child>& children) {
        const std::size_t first_label = children.front().label;
        std::size_t tries = 0;
        for (Link slot = head_; slot != none; slot = next_[slot]) {
            if (++tries > max_tries) {
                break; // the free slots near the start are too scattered
            }
            const std::size_t base = slot - first_label;
            grow_to(base + 256);
            if (std::all_of(children.begin() + 1, children.end(),
                            [&](const Child& c) { return units_[base + c.label].check == -1; })) {
                return base;
            }
        }
        // Fresh slots at the end always fit.
        const std::size_t base = units_.size();
        if (base + 256 > max_slots) {
            return std::nullopt;
        }
        grow_to(base + 256);
        return base;
    }

    void take(std::size_t slot) {
        const Link before = prev_[slot];
        const Link after = next_[slot];
        (before == none ? head_ : next_[before]) = after;
        (after == none ? tail_ : prev_[after]) = before;
    }

    void grow_to(std::size_t size) {
        if (units_.size() >= size) {
            return;
        }
        // Small steps: the room is reserved, and every new slot joins the list.
        const std::size_t old_size = units_.size();
        const std::size_t new_size = std::max(size, old_size + 4096);
        units_.resize(new_size);
        next_.resize(new_size, none);
        prev_.resize(new_size, none);
        for (std::size_t slot = old_size; slot < new_size; ++slot) {
            const auto link = static_cast<Link>(slot);
            prev_[slot] = tail_;
            (tail_ == none ? head_ : next_[tail_]) = link;
            tail_ = link;
        }
    }

private:
    using Link = std::uint32_t;
    static constexpr Link none = static_cast<Link>(-1);
    static constexpr std::size_t max_tries = 256;
    // States are numbered with 32-bit signed integers.
    static constexpr std::size_t max_slots = std::numeric_limits<std::int32_t>::max();

    std::vector<PieceTrie::Unit>& units_;
    std::vector<Link> next_;
    std::vector<Link> prev_;
    Link head_ = none;
    Link tail_ = none;
};

} // namespace

std::optional<PieceTrie> PieceTrie::build(std::vector<Key> keys) {
    // Sorted by bytes, equal texts by id, so that the last of a run of equal
    // texts is the one with the highest id, the one to keep.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        const int order = a.bytes.compare(b.bytes);
        return order < 0 || (order == 0 && a.id < b.id);
    });
    std::vector<Key> unique;
    unique.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i + 1 < keys.size() && keys[i + 1].bytes == keys[i].bytes) {
            continue;
        }
        unique.push_back(keys[i]);
    }

    // The trie has one state per distinct prefix: a key adds the bytes after
    // what it shares with the key before it.
    std::size_t state_count = 1;
    for (std::size_t i = 0; i < unique.size(); ++i) {
        const std::string_view key = unique[i].bytes;
        std::size_t shared = 0;
        if (i > 0) {
            const std::string_view previous = unique[i - 1].bytes;
            while (shared < key.size() && shared < previous.size() &&
                   key[shared] == previous[shared]) {
                ++shared;
            }
        }
        state_count += key.size() - shared;
    }

    PieceTrie trie;
    std::vector<Unit>& units = trie.units_;
    FreeSlots free_slots(units, state_count + state_count / 8 + 1024);
    std::size_t highest_used = 0;

    std::vector<PendingState> pending;
    if (!unique.empty()) {
        pending.push_back({0, 0, unique.size(), 0});
    }
    std::vector<Child> children;
    while (!pending.empty()) {
        const PendingState current = pending.back();
        pending.pop_back();
        std::size_t first = current.first;
        if (unique[first].bytes.size() == current.depth) {
            units[static_cast<std::size_t>(current.state)].id =
                static_cast<std::int32_t>(unique[first].id);
            ++first;
        }
        children.clear();
        for (std::size_t i = first; i < current.last;) {
            const auto label = static_cast<unsigned char>(unique[i].bytes[current.depth]);
            std::size_t j = i + 1;
            while (j < current.last &&
                   static_cast<unsigned char>(unique[j].bytes[current.depth]) == label) {
                ++j;
            }
            children.push_back({label, i, j});
            i = j;
        }
        if (children.empty()) {
            continue;
        }
        const std::optional<std::size_t> found = free_slots.find_base(children);
        if (!found) {
            return std::nullopt;
        }
        const std::size_t base = *found;
        units[static_cast<std::size_t>(current.state)].base = static_cast<std::int32_t>(base);
        for (const Child& child : children) {
            const std::size_t slot = base + child.label;
            units[slot].check = current.state;
            free_slots.take(slot);
            highest_used = std::max(highest_used, slot);
        }
        // Depth first, smaller labels first.
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            pending.push_back({static_cast<std::int32_t>(base + child->label), child->first,
                               child->last, current.depth + 1});
        }
    }
    units.resize(highest_used + 1);
    if (units.capacity() > units.size() + units.size() / 4) {
        units.shrink_to_fit();
    }
    return trie;
}

std::optional<std::uint32_t> PieceTrie::exact_match(std::string_view text) const {
    std::size_t state = 0;
    for (const char c : text) {
        const std::size_t next =
            static_cast<std::size_t>(units_[state].base) + static_cast<unsigned char>(c);
        if (next >= units_.size() || units_[next].check != static_cast<std::int32_t>(state)) {
            return std::nullopt;
        }
        state = next;
    }
    if (units_[state].id < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(units_[state].id);
}

} // namespace velk::embedding::detail
