// The walk that finds the first difference between a written flow and the
// flow read back, and says where it is.

#include "dsl_writer/model_compare.hpp"

#include "dsl_writer/same_parts.hpp"
#include "dsl_writer/writer_parts.hpp"
#include "velk/parser/dsl_serializer.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <variant>
#include <vector>

namespace velk::dsl {

namespace {

// Indexed by the variant index of ElementKind, so the words must stand in the order of its
// alternatives. A new alternative needs its word at the same place, else element() prints a wrong
// word or reads past the end.
constexpr std::array<std::string_view, 8> kind_words{"get",      "set",  "await", "if",
                                                     "for-each", "step", "group", "connect"};

// A null list yields one shared empty vector, so the returned reference stays valid and callers
// loop without a null test. This is what makes a null list equal to an empty one.
const std::vector<Element>& items_of(const ElementList& list) {
    static const std::vector<Element> none;
    return list ? *list : none;
}

// The quotes keep a present text apart from an absent one: the text none prints inside quotes,
// absence as the bare word.
std::string optional_text(const std::optional<std::string>& text) {
    return text ? fmt::format("\"{}\"", *text) : std::string("none");
}

std::string fault_text(const FaultPolicy& policy) {
    if (std::holds_alternative<fault::Skip>(policy))
        return "skip";
    if (const auto* retry = std::get_if<fault::Retry>(&policy))
        return fmt::format("retry {}", retry->count);
    return "strict";
}

// "milestone-" followed by nothing or by ASCII digits only: the ids that the
// writer leaves out and the reader numbers by position.
bool numbered_milestone_id(std::string_view id) {
    // all_of is true for an empty rest, so "milestone-" passes like "milestone-12", while
    // "milestone-1a" does not. The digits are not converted to a number, so their count has no
    // limit.
    constexpr std::string_view prefix = "milestone-";
    if (!id.starts_with(prefix))
        return false;
    id.remove_prefix(prefix.size());
    return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Walks two flows in step, a being the written one and b the one read back; each check returns
// true when its parts agree. Checks are chained with && and early returns, so the first failure
// ends the walk and difference is set at most once. elements(), element() and payload() call each
// other to descend into nested lists. One Walker serves one comparison, since difference is not
// reset.
class Walker {
public:
    explicit Walker(Fidelity fidelity) : whole_model_(fidelity == Fidelity::Model) {}

    std::optional<std::string> difference;

    // The order of the checks decides which difference is reported: a change inside an element is
    // named before the index lists of milestones and loose are looked at.
    bool flows(const FlowDocument& a, const FlowDocument& b) {
        const std::string none;
        return text("id", a.id, b.id) && text("version", a.version, b.version) &&
               text("description", a.description.value_or(none), b.description.value_or(none)) &&
               entries(a, b) && exits(a, b) && elements("element", a.elements, b.elements) &&
               milestones(a.milestones, b.milestones) && indices("loose", a.loose, b.loose);
    }

private:
    // Where the walk is; each step names one level.
    class Scope {
    public:
        // The destructor pops the level, so early returns leave path_ balanced. A message built
        // while the Scope lives includes its level; a check made after it ends reports from the
        // level above.
        Scope(Walker& walker, std::string level) : walker_(walker) {
            walker_.path_.push_back(std::move(level));
        }
        // A copy would pop path_ a second time.
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope() { walker_.path_.pop_back(); }

    private:
        Walker& walker_;
    };

    // Returns false so that a check can end with "return fail(...)". Inside "milestone 2" a
    // changed title gives: milestone 2: title "A" written, "B" read back. At the top level path_
    // is empty and the colon is left out.
    bool fail(std::string_view what) {
        std::string where = fmt::format("{}", fmt::join(path_, " > "));
        difference = where.empty() ? std::string(what) : fmt::format("{}: {}", where, what);
        return false;
    }

    bool differ(std::string_view field, std::string_view written, std::string_view read_back) {
        return fail(fmt::format("{} {} written, {} read back", field, written, read_back));
    }

    bool text(std::string_view field, const std::string& a, const std::string& b) {
        return a == b || differ(field, fmt::format("\"{}\"", a), fmt::format("\"{}\"", b));
    }

    // Kinds count as well as contents: an int 1 read back as a double 1.0 is a difference.
    bool value(std::string_view field, const VelkValue& a, const VelkValue& b) {
        return same_value(a, b) || differ(field, diagnostic_text(a), diagnostic_text(b));
    }

    // Each condition may be absent (null).
    bool condition(std::string_view field, const Condition* a, const Condition* b) {
        // The first test holds when both are null or both are set; only then may the second
        // dereference them. One null against one set condition falls through to differ(), which
        // prints "none" for the null side.
        if ((a == nullptr) == (b == nullptr) && (a == nullptr || same_condition(*a, *b)))
            return true;
        return differ(field, a != nullptr ? write_condition(*a) : "none",
                      b != nullptr ? write_condition(*b) : "none");
    }

    bool entries(const FlowDocument& a, const FlowDocument& b) {
        // Sizes are compared first because the loop indexes b.entry with positions from a. Entries
        // are matched by position, not by key, so the same defaults in another order differ.
        if (a.entry.size() != b.entry.size())
            return fail(fmt::format("{} entry defaults written, {} read back", a.entry.size(),
                                    b.entry.size()));
        for (std::size_t i = 0; i < a.entry.size(); ++i) {
            Scope scope(*this, fmt::format("entry {}", i));
            if (!text("key", a.entry[i].first, b.entry[i].first) ||
                !value("value", a.entry[i].second, b.entry[i].second))
                return false;
        }
        return true;
    }

    bool exits(const FlowDocument& a, const FlowDocument& b) {
        if (a.exit.size() != b.exit.size())
            return fail(
                fmt::format("{} exit keys written, {} read back", a.exit.size(), b.exit.size()));
        for (std::size_t i = 0; i < a.exit.size(); ++i) {
            Scope scope(*this, fmt::format("exit {}", i));
            if (!text("key", a.exit[i].first, b.exit[i].first))
                return false;
            const auto& va = a.exit[i].second;
            const auto& vb = b.exit[i].second;
            // An exit key without a value is not the same as one with a null value: has_value()
            // tells them apart before same_value() looks inside.
            if (va.has_value() != vb.has_value() || (va && !same_value(*va, *vb)))
                return differ("value", va ? diagnostic_text(*va) : "none",
                              vb ? diagnostic_text(*vb) : "none");
        }
        return true;
    }

    bool indices(std::string_view field, const std::vector<std::size_t>& a,
                 const std::vector<std::size_t>& b) {
        return a == b || differ(field, fmt::format("[{}]", fmt::join(a, ", ")),
                                fmt::format("[{}]", fmt::join(b, ", ")));
    }

    bool milestones(const std::vector<Milestone>& a, const std::vector<Milestone>& b) {
        if (a.size() != b.size())
            return fail(fmt::format("{} milestones written, {} read back", a.size(), b.size()));
        for (std::size_t i = 0; i < a.size(); ++i) {
            Scope scope(*this, fmt::format("milestone {}", i));
            // Both ids must have the numbered form. Under Fidelity::Language "milestone-7" may
            // come back as "milestone-2", but "setup" coming back as "milestone-2" is reported.
            const bool renumbered =
                !whole_model_ && numbered_milestone_id(a[i].id) && numbered_milestone_id(b[i].id);
            if ((!renumbered && !text("id", a[i].id, b[i].id)) ||
                !text("title", a[i].title, b[i].title) ||
                !indices("members", a[i].members, b[i].members))
                return false;
            // The optionals are compared directly, so an absent description differs from an empty
            // one here, unlike the flow's own description in flows().
            if (whole_model_ && a[i].description != b[i].description)
                return differ("description", optional_text(a[i].description),
                              optional_text(b[i].description));
        }
        return true;
    }

    bool elements(std::string_view name, const std::vector<Element>& a,
                  const std::vector<Element>& b) {
        // The common front is walked before the lengths are compared, to name a place where
        // possible. With x, y, z read back as x, z, the walk compares y with z and reports what
        // differs at position 1; if the front agrees, the two lengths are reported.
        const std::size_t common = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < common; ++i) {
            Scope scope(*this, fmt::format("{} {} ({})", name, i, a[i].id));
            if (!element(a[i], b[i]))
                return false;
        }
        if (a.size() != b.size())
            return fail(fmt::format("{} list: {} elements written, {} read back", name, a.size(),
                                    b.size()));
        return true;
    }

    bool element(const Element& a, const Element& b) {
        if (whole_model_ && (!text("id", a.id, b.id) || !text("title", a.title, b.title)))
            return false;
        // Must come before group_description() and payload(): they take the alternative of a from
        // b with std::get, which throws when the kinds differ.
        if (a.kind.index() != b.kind.index())
            return differ("kind", kind_words[a.kind.index()], kind_words[b.kind.index()]);
        if (a.label != b.label)
            return differ("label", optional_text(a.label), optional_text(b.label));
        if (!text("description", a.description, b.description) ||
            !condition("when", a.applicable_when.get(), b.applicable_when.get()))
            return false;
        if (a.fault != b.fault)
            return differ("fault", fault_text(a.fault), fault_text(b.fault));
        if (whole_model_ && !unwritten_parts(a, b))
            return false;
        if (!whole_model_ && !group_description(a, b))
            return false;
        if (a.dsl_form.has_value() != b.dsl_form.has_value() ||
            (a.dsl_form && !same_step_form(*a.dsl_form, *b.dsl_form)))
            return fail("step form differs");
        return payload(a.kind, b.kind);
    }

    // The flow language carries a group's description as the element's
    // description only, which is what a group shows when it has one.
    bool group_description(const Element& a, const Element& b) {
        const auto* mine = std::get_if<kind::Group>(&a.kind);
        if (mine == nullptr)
            return true;
        // element() has already found the two element descriptions equal. If they hold text, both
        // sides show that text and the body descriptions do not matter; if both are empty, the
        // body descriptions must match.
        const auto shown = [](const Element& element) -> const std::string& {
            const auto& body = std::get<kind::Group>(element.kind).body;
            return element.description.empty() ? body.description : element.description;
        };
        return text("group description", shown(a), shown(b));
    }

    // The parts of an element that the flow language does not carry.
    bool unwritten_parts(const Element& a, const Element& b) {
        if (a.docs != b.docs)
            return differ("docs", fmt::format("{}", a.docs.size()),
                          fmt::format("{}", b.docs.size()));
        if (a.reads != b.reads)
            return differ("reads", fmt::format("[{}]", fmt::join(a.reads, ", ")),
                          fmt::format("[{}]", fmt::join(b.reads, ", ")));
        if (a.writes != b.writes)
            return differ("writes", fmt::format("[{}]", fmt::join(a.writes, ", ")),
                          fmt::format("[{}]", fmt::join(b.writes, ", ")));
        if (a.position != b.position)
            return differ("position", a.position ? "a position" : "none",
                          b.position ? "a position" : "none");
        if (!same_schema(a.entry, b.entry))
            return fail("entry schema differs");
        if (!same_schema(a.exit, b.exit))
            return fail("exit schema differs");
        return true;
    }

    // Precondition: both kinds hold the same alternative, as element() checks. Branches that own
    // nested lists go back to elements(), so the recursion is as deep as the flow is nested.
    bool payload(const ElementKind& a, const ElementKind& b) {
        if (const auto* get = std::get_if<kind::Get>(&a))
            return text("key", get->key, std::get<kind::Get>(b).key);
        if (const auto* set = std::get_if<kind::Set>(&a)) {
            const auto& other = std::get<kind::Set>(b);
            // Compared apart from the value, because "x = 1" and "x += 1" have the same key and
            // value.
            if (set->append != other.append)
                return differ("append", set->append ? "true" : "false",
                              other.append ? "true" : "false");
            return text("key", set->key, other.key) && value("value", set->value, other.value);
        }
        if (const auto* await = std::get_if<kind::Await>(&a)) {
            const auto& other = std::get<kind::Await>(b);
            if (!text("key", await->key, other.key) ||
                !text("request", await->request, other.request))
                return false;
            return await->input == other.input || fail("answer type or options differ");
        }
        if (const auto* branch = std::get_if<kind::If>(&a)) {
            const auto& other = std::get<kind::If>(b);
            return condition("condition", &*branch->condition, &*other.condition) &&
                   elements("then", items_of(branch->then_branch), items_of(other.then_branch)) &&
                   elements("else", items_of(branch->else_branch), items_of(other.else_branch));
        }
        if (const auto* loop = std::get_if<kind::ForEach>(&a)) {
            const auto& other = std::get<kind::ForEach>(b);
            return text("source key", loop->source_key, other.source_key) &&
                   text("item key", loop->item_key, other.item_key) &&
                   elements("body", items_of(loop->body), items_of(other.body));
        }
        if (const auto* group = std::get_if<kind::Group>(&a)) {
            const GroupBody& mine = group->body;
            const GroupBody& theirs = std::get<kind::Group>(b).body;
            if (mine.group_kind != theirs.group_kind)
                return fail("group kind differs");
            // The writer leaves an empty title out; the reader takes the id.
            const bool title_as_id = !whole_model_ && mine.title.empty() && theirs.title == mine.id;
            // title_as_id works one way: a group "setup" without a title may come back titled
            // "setup", but a written title that comes back empty is still reported. The
            // description is compared here for Fidelity::Model only, since element() calls
            // group_description() in the other case.
            return text("group id", mine.id, theirs.id) &&
                   (title_as_id || text("group title", mine.title, theirs.title)) &&
                   (!whole_model_ ||
                    text("group description", mine.description, theirs.description)) &&
                   elements("child", mine.elements, theirs.elements);
        }
        if (const auto* connect = std::get_if<kind::Connect>(&a)) {
            return same_effect(connect->effect, std::get<kind::Connect>(b).effect) ||
                   fail("effect arguments differ");
        }
        return true; // a step: compared by id, title and step form
    }

    bool whole_model_;
    std::vector<std::string> path_;
};

// The path of the first element without a statement, as the Walker names
// places.
class UnwritableFinder {
public:
    std::optional<std::string> found;

    // Returns true when each element in the list and below it has a statement. The level can be
    // popped before the result is tested, because element() has by then copied the path into
    // found.
    bool elements(std::string_view name, const std::vector<Element>& items) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            path_.push_back(fmt::format("{} {} ({})", name, i, items[i].id));
            const bool writable = element(items[i]);
            path_.pop_back();
            if (!writable)
                return false;
        }
        return true;
    }

private:
    bool element(const Element& element) {
        // has_statement() looks into groups, so a group holding nothing but a get is itself named.
        // A group with a set and then a get passes here, and the walk goes on to name the get as
        // "child 1". An if or for-each passes whatever its lists hold, so those lists must be
        // walked.
        if (!has_statement(element)) {
            found = fmt::format("{}: no flow-language form", fmt::join(path_, " > "));
            return false;
        }
        if (const auto* branch = std::get_if<kind::If>(&element.kind))
            return elements("then", items_of(branch->then_branch)) &&
                   elements("else", items_of(branch->else_branch));
        if (const auto* loop = std::get_if<kind::ForEach>(&element.kind))
            return elements("body", items_of(loop->body));
        if (const auto* group = std::get_if<kind::Group>(&element.kind))
            return elements("child", group->body.elements);
        return true;
    }

    std::vector<std::string> path_;
};

} // namespace

std::optional<std::string> flow_difference(const FlowDocument& written,
                                           const FlowDocument& read_back, Fidelity fidelity) {
    Walker walker(fidelity);
    // The result can be dropped: difference is empty exactly when flows() returns true.
    walker.flows(written, read_back);
    // A member of a local object is copied on return unless it is moved explicitly.
    return std::move(walker.difference);
}

std::optional<std::string> first_unwritable_element(const FlowDocument& flow) {
    UnwritableFinder finder;
    // An empty element list leaves found empty, so such a flow counts as writable.
    finder.elements("element", flow.elements);
    return std::move(finder.found);
}

} // namespace velk::dsl
