/*
 * Walks the elements of a flow in order and reports context keys that are needed before something
 * earlier has produced them. One set of produced keys is passed by reference along the walk:
 * sequences and groups add to it directly, while branches and loop bodies work on copies, so only
 * keys that are certain afterwards reach the next element. For an element, the entry requirements
 * are checked first, then its kind, then its exit fields are added. Nothing is evaluated, and
 * findings are appended in walk order, so a key missing in two places is reported twice.
 */
#include "velk/core/analysis.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <span>

namespace velk {

namespace {

// Ordered by bytes, as std::string compares.
using KeySet = std::set<std::string, std::less<>>;

// The walk over one element list. It calls itself once per level of nested
// lists (if branches, for-each bodies, group children), so its depth is the
// nesting depth of the flow, which the flow readers cap at 64. Condition keys
// are gathered without recursion.
class Walk {
public:
    explicit Walk(std::vector<AnalysisItem>& items) : items_(items) {}

    void list(std::span<const Element> elements, KeySet& produced) {
        for (const Element& element : elements) {
            this->element(element, produced);
        }
    }

private:
    void element(const Element& element, KeySet& produced) {
        // Entry fields are checked before the element's own kind adds keys, so an element cannot
        // satisfy its own entry requirement.
        if (element.entry) {
            for (const FieldRule& rule : element.entry->fields) {
                if (rule.required) {
                    need(element, rule.key, produced);
                }
            }
        }
        std::visit([&](const auto& payload) { by_kind(element, payload, produced); }, element.kind);
        if (element.exit) {
            for (const FieldRule& rule : element.exit->fields) {
                // An optional exit field may be absent after the run, so it does not count as
                // produced. A required one counts on the strength of the declaration alone.
                if (rule.required) {
                    produced.insert(rule.key);
                }
            }
        }
    }

    void by_kind(const Element& element, const kind::Get& get, const KeySet& produced) {
        need(element, get.key, produced);
    }

    void by_kind(const Element&, const kind::Set& set, KeySet& produced) {
        produced.insert(set.key);
    }

    void by_kind(const Element&, const kind::Await& await, KeySet& produced) {
        produced.insert(await.key);
    }

    void by_kind(const Element& element, const kind::If& branch, KeySet& produced) {
        // The condition is evaluated before either branch runs, so its keys must come from earlier
        // elements.
        for (const std::string* key : compared_keys(branch.condition)) {
            need(element, *key, produced);
        }
        // Each branch starts from the same keys, so what one branch produces does not satisfy a
        // need in the other.
        KeySet then_produced = produced;
        KeySet else_produced = produced;
        list(elements_of(branch.then_branch), then_produced);
        list(elements_of(branch.else_branch), else_produced);
        // Only keys present after both branches are certain. With {a} before, {a, b, c} after then
        // and {a, c} after else, `produced` becomes {a, c}. A missing else leaves {a} and adds
        // nothing. The algorithm needs sorted input, which KeySet gives, and inserting into
        // `produced` disturbs neither copy.
        std::ranges::set_intersection(then_produced, else_produced,
                                      std::inserter(produced, produced.end()));
    }

    void by_kind(const Element& element, const kind::ForEach& loop, const KeySet& produced) {
        need(element, loop.source_key, produced);
        // The body may run zero times, so its keys stay in this copy and are not visible after the
        // loop. The item key likewise exists only inside the body.
        KeySet body_produced = produced;
        body_produced.insert(loop.item_key);
        list(elements_of(loop.body), body_produced);
    }

    void by_kind(const Element&, const kind::Group& group, KeySet& produced) {
        // The group shares the caller's set, so keys produced inside it are available to the
        // elements after it.
        list(group.body.elements, produced);
    }

    // What a step or connect call touches cannot be seen from its payload here, so such elements
    // take part only through their entry and exit fields.
    void by_kind(const Element&, const kind::Step&, const KeySet&) {}
    void by_kind(const Element&, const kind::Connect&, const KeySet&) {}

    void need(const Element& element, const std::string& key, const KeySet& produced) {
        if (!produced.contains(key)) {
            items_.push_back({element.id, key, AnalysisKind::MissingProducer});
        }
    }

    // A null list counts as empty. The span does not own the elements, so the list must outlive
    // its use.
    static std::span<const Element> elements_of(const ElementList& list) {
        return list ? std::span<const Element>(*list) : std::span<const Element>();
    }

    // The context keys a condition compares, depth first in its order, left
    // operand before right, literals skipped.
    static std::vector<const std::string*> compared_keys(const Condition& condition) {
        // The pointers refer into `condition` and are valid only as long as it is.
        std::vector<const std::string*> keys;
        std::vector<const Condition*> pending{&condition}; // next to visit at the back
        while (!pending.empty()) {
            const Condition* current = pending.back();
            pending.pop_back();
            if (const auto* compare = std::get_if<Compare>(&current->node)) {
                for (const Operand* operand : {&compare->left, &compare->right}) {
                    if (const auto* key = operand->as_key()) {
                        keys.push_back(&key->path);
                    }
                }
                continue;
            }
            const std::vector<Condition>& parts = std::holds_alternative<And>(current->node)
                                                      ? std::get<And>(current->node).conditions
                                                      : std::get<Or>(current->node).conditions;
            // Pushed in reverse so that the first part is on top of the stack: for (A, B), B is
            // pushed, then A, and A is visited first.
            for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
                pending.push_back(&*it);
            }
        }
        return keys;
    }

    std::vector<AnalysisItem>& items_;
};

} // namespace

std::string_view analysis_kind_name(AnalysisKind kind) noexcept {
    switch (kind) {
    case AnalysisKind::MissingProducer:
        return "MissingProducer";
    }
    return "MissingProducer";
}

std::vector<AnalysisItem> analyze_elements(const Flow& flow) {
    std::vector<AnalysisItem> items;
    // The set starts empty, so a key expected from the initial context is reported as well.
    KeySet produced;
    Walk(items).list(flow.elements, produced);
    return items;
}

} // namespace velk
