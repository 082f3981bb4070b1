// The two views of a flow, the StepInfo of one element, categories and the
// input types of awaits.

#include "velk/app/flow_view.hpp"

#include "velk/app/renderings.hpp"
#include "velk/base/os/free_memory.hpp"
#include "velk/base/text/text.hpp"

#include <fmt/format.h>

#include <utility>
#include <variant>

namespace velk::app {
namespace {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

std::optional<std::string> unless_empty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// The title of a StepInfo when the element has no label.
std::optional<std::string> unlabelled_title(const Element& element, const std::string& category) {
    return std::visit(Overloaded{
                          [&](const kind::Step&) -> std::optional<std::string> {
                              return category_title(category);
                          },
                          [&](const kind::Await& await) -> std::optional<std::string> {
                              return element.title.empty() ? await.request : element.title;
                          },
                          [&](const kind::If& branch) -> std::optional<std::string> {
                              return element.title.empty() ? condition_text(branch.condition)
                                                           : element.title;
                          },
                          [&](const auto&) { return unless_empty(element.title); },
                      },
                      element.kind);
}

void fill_parameters(const Element& element, StepInfo& info) {
    std::visit(Overloaded{
                   [&](const kind::Get& get) { info.param_key = get.key; },
                   [&](const kind::Set& set) {
                       info.param_key = set.key;
                       info.param_value = value_to_json(set.value);
                   },
                   [&](const kind::Await& await) {
                       info.param_key = await.key;
                       info.param_request = await.request;
                   },
                   [&](const kind::If& branch) {
                       info.param_condition = condition_text(branch.condition);
                   },
                   [](const auto&) {},
               },
               element.kind);
}

// A section's description: the group element's own, else its body's.
std::optional<std::string> group_description(const Element& element, const kind::Group& group) {
    if (!element.description.empty())
        return element.description;
    return unless_empty(group.body.description);
}

std::uint64_t index_of(const StepMap& steps, const std::string& id) {
    // Every id looked up is in the map: it was built from the same elements.
    const auto found = steps.find(id);
    return found != steps.end() ? found->second : 0;
}

FlowView view_frame(const Flow& flow) {
    FlowView view;
    view.id = flow.id;
    view.version = flow.version;
    view.description = flow.description;
    view.exit_keys.reserve(flow.exit.size());
    for (const auto& [key, value] : flow.exit)
        view.exit_keys.push_back(key);
    return view;
}

// A nested search: only a choice type decides there.
std::string_view choice_type_in(const ElementList& list, std::string_view key) noexcept {
    if (!list)
        return "text";
    return input_type_for_key(*list, key);
}

} // namespace

StepMap build_step_map(const Flow& flow) {
    StepMap steps;
    std::uint64_t index = 0;
    for (const Element& element : flow.elements) {
        if (const auto* group = std::get_if<kind::Group>(&element.kind)) {
            for (const Element& child : group->body.elements)
                steps.insert_or_assign(child.id, index++);
        } else {
            steps.insert_or_assign(element.id, index++);
        }
    }
    return steps;
}

namespace {

// Empties the elements of a flow the caller lets go of (`spent`, none for a
// flow that is only read) once their steps are made: a large flow and its
// view then need not lie in memory whole side by side. An element keeps its
// place. In a large flow, the freed memory is handed back to the system
// every some ten thousand elements and once at the end, so that the answer
// written meanwhile grows in its place instead of beside it. A smaller flow
// is spared the cost: memory handed back is slow to take again.
class Spender {
public:
    explicit Spender(std::vector<Element>* spent) noexcept : spent_(spent) {}
    Spender(const Spender&) = delete;
    Spender& operator=(const Spender&) = delete;
    ~Spender() {
        if (released_ && since_release_ > 0)
            release_free_memory();
    }

    void operator()(std::size_t position) {
        if (spent_ == nullptr)
            return;
        // Moved out, the element takes its memory with it; an empty element
        // assigned over it would leave its texts' blocks in place.
        [[maybe_unused]] const Element gone = std::exchange((*spent_)[position], Element{});
        if (++since_release_ == release_every) {
            release_free_memory();
            since_release_ = 0;
            released_ = true;
        }
    }

private:
    static constexpr std::size_t release_every = 32768;
    std::vector<Element>* spent_;
    std::size_t since_release_ = 0;
    bool released_ = false;
};

// Gathers the parts into one FlowView.
class WholeView final : public FlowViewSink {
public:
    void frame(FlowView frame) override { view_ = std::move(frame); }
    void section(GroupHeader header) override {
        view_.groups.push_back(StepGroup{.header = std::move(header), .steps = {}});
        steps_ = &view_.groups.back().steps;
    }
    void sections_done() override { steps_ = &view_.ungrouped; }
    void step(StepInfo step) override { steps_->push_back(std::move(step)); }

    [[nodiscard]] FlowView take() { return std::move(view_); }

private:
    FlowView view_;
    std::vector<StepInfo>* steps_ = nullptr;
};

// The sections come first in the answer: the top-level groups are walked
// before the elements outside them. `spent`, when given, is flow.elements of
// a flow the caller lets go of; a spent group no longer looks like one, so
// the groups' positions are noted beforehand.
void group_view(const Flow& flow, std::vector<Element>* spent, FlowViewSink& sink) {
    Spender spend(spent);
    const StepMap steps = build_step_map(flow);
    FlowView frame = view_frame(flow);
    std::vector<bool> is_group(flow.elements.size(), false);
    for (std::size_t position = 0; position < flow.elements.size(); ++position) {
        const auto* group = std::get_if<kind::Group>(&flow.elements[position].kind);
        is_group[position] = group != nullptr;
        frame.step_count += group != nullptr ? group->body.elements.size() : 1;
    }
    sink.frame(std::move(frame));
    for (std::size_t position = 0; position < flow.elements.size(); ++position) {
        if (!is_group[position])
            continue;
        const Element& element = flow.elements[position];
        const auto& group = std::get<kind::Group>(element.kind);
        sink.section({.id = element.id,
                      .title = element.title,
                      .description = group_description(element, group)});
        for (const Element& child : group.body.elements)
            sink.step(build_step_info(child, index_of(steps, child.id)));
        spend(position);
    }
    sink.sections_done();
    for (std::size_t position = 0; position < flow.elements.size(); ++position) {
        if (is_group[position])
            continue;
        const Element& element = flow.elements[position];
        sink.step(build_step_info(element, index_of(steps, element.id)));
        spend(position);
    }
}

// Each position is in the loose list or in one milestone, so an element is
// spent only after its one step is made. The loose elements come after the
// sections in the answer.
void milestone_view(const FlowDocument& flow, std::vector<Element>* spent, FlowViewSink& sink) {
    Spender spend(spent);
    FlowView frame = view_frame(flow);
    frame.step_count = flow.elements.size();
    sink.frame(std::move(frame));
    const auto step_at = [&](std::size_t position) {
        sink.step(build_step_info(flow.elements.at(position), position));
        spend(position);
    };
    for (const Milestone& milestone : flow.milestones) {
        sink.section(
            {.id = milestone.id, .title = milestone.title, .description = milestone.description});
        for (std::size_t position : milestone.members)
            step_at(position);
    }
    sink.sections_done();
    for (std::size_t position : flow.loose)
        step_at(position);
}

} // namespace

FlowView build_flow_view(const Flow& flow) {
    WholeView view;
    group_view(flow, nullptr, view);
    return view.take();
}

void build_flow_view(Flow&& flow, FlowViewSink& sink) {
    group_view(flow, &flow.elements, sink);
}

FlowView build_milestone_view(const FlowDocument& flow) {
    WholeView view;
    milestone_view(flow, nullptr, view);
    return view.take();
}

void build_milestone_view(FlowDocument&& flow, FlowViewSink& sink) {
    milestone_view(flow, &flow.elements, sink);
}

StepInfo build_step_info(const Element& element, std::uint64_t index) {
    StepInfo info;
    info.index = index;
    info.id = element.id;
    info.category = element_category(element);
    info.title = element.label ? element.label : unlabelled_title(element, info.category);
    info.description = unless_empty(element.description);
    info.reads = element.reads;
    info.writes = element.writes;
    info.position = element.position;
    if (element.entry)
        info.entry = schema_to_json(*element.entry);
    if (element.exit)
        info.exit = schema_to_json(*element.exit);
    fill_parameters(element, info);
    return info;
}

std::string element_category(const Element& element) {
    return std::visit(Overloaded{
                          [](const kind::Get&) { return std::string("get"); },
                          [](const kind::Set&) { return std::string("set"); },
                          [](const kind::Await&) { return std::string("await-input"); },
                          [](const kind::If&) { return std::string("if"); },
                          [](const kind::ForEach&) { return std::string("for-each"); },
                          [&](const kind::Step&) {
                              const std::string& name = element.title;
                              if (name == "aggregate_sum" || name == "aggregate_count")
                                  return std::string("aggregate-list");
                              if (name == "compose_dict")
                                  return std::string("compose-dict");
                              return name;
                          },
                          [](const kind::Group&) { return std::string("compound"); },
                          [](const kind::Connect& connect) {
                              return fmt::format("connect:{}", effect_name(connect.effect));
                          },
                      },
                      element.kind);
}

std::string category_title(std::string_view category) {
    std::string title;
    std::size_t start = 0;
    while (start <= category.size()) {
        const std::size_t end = category.find_first_of("_-", start);
        const std::string_view piece = category.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) {
            if (!title.empty())
                title += ' ';
            title += upper_first_scalar(piece);
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return title;
}

std::string_view await_input_type_name(const Element& element) noexcept {
    const auto* await = std::get_if<kind::Await>(&element.kind);
    if (await == nullptr)
        return "text";
    if (std::holds_alternative<await_input::MultiSelect>(await->input))
        return "multiselect";
    if (std::holds_alternative<await_input::Select>(await->input))
        return "select";
    return "text";
}

// The readers bound the nesting of element lists, so the recursion stays
// shallow.
std::string_view input_type_for_key(std::span<const Element> elements,
                                    std::string_view key) noexcept {
    for (const Element& element : elements) {
        std::string_view found = "text";
        if (const auto* await = std::get_if<kind::Await>(&element.kind)) {
            if (await->key == key)
                return await_input_type_name(element);
        } else if (const auto* branch = std::get_if<kind::If>(&element.kind)) {
            found = choice_type_in(branch->then_branch, key);
            if (found == "text")
                found = choice_type_in(branch->else_branch, key);
        } else if (const auto* loop = std::get_if<kind::ForEach>(&element.kind)) {
            found = choice_type_in(loop->body, key);
        } else if (const auto* group = std::get_if<kind::Group>(&element.kind)) {
            found = input_type_for_key(group->body.elements, key);
        }
        if (found != "text")
            return found;
    }
    return "text";
}

} // namespace velk::app
