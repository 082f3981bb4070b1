/*
 * Builds flows, elements and the parts that go into them. The element factories end in
 * new_element, which sets only id and kind; the step, connect and group factories then fill in
 * titles or descriptions. Arguments are taken by value and moved into place, so anything needed
 * twice has to be copied before the move.
 */
#include "velk/core/model.hpp"

namespace velk {

Flow new_flow(std::string id, std::string version, std::vector<Element> elements) {
    Flow flow;
    flow.id = std::move(id);
    flow.version = std::move(version);
    flow.elements = std::move(elements);
    return flow;
}

Element new_element(std::string id, ElementKind kind) {
    Element element;
    element.id = std::move(id);
    element.kind = std::move(kind);
    return element;
}

Element new_step_element(std::string id, std::string step_name, StepFn step) {
    Element element = new_element(std::move(id), kind::Step{std::move(step)});
    element.title = std::move(step_name);
    return element;
}

Element new_connect_element(std::string id, EffectCall effect) {
    // The title is copied before `effect` is moved into the element, since it is derived from
    // `effect`.
    std::string title(effect_name(effect));
    Element element = new_element(std::move(id), kind::Connect{std::move(effect)});
    element.title = std::move(title);
    return element;
}

Element new_group_element(GroupBody body) {
    // Copied because the body moves into the kind whole and keeps its own id, title and
    // description; the element carries the same texts.
    std::string id = body.id;
    std::string title = body.title;
    std::string description = body.description;
    Element element = new_element(std::move(id), kind::Group{std::move(body)});
    element.title = std::move(title);
    element.description = std::move(description);
    return element;
}

Element new_group_element(std::vector<Element> elements, std::string id, std::string title,
                          std::string description) {
    // This overload always makes a Sequential group. For another kind, pass a GroupBody.
    return new_group_element(GroupBody{std::move(elements), std::move(id), std::move(title),
                                       std::move(description), GroupKind::Sequential});
}

namespace {

class LetStep final : public StepBody {
public:
    explicit LetStep(std::vector<std::pair<std::string, VelkValue>> bindings)
        : bindings_(std::move(bindings)) {}

    [[nodiscard]] StepResult call(VelkValue context) const override {
        // Bindings are applied in list order, each to the context the previous one returned. They
        // are only read, so the step can be called repeatedly.
        for (const auto& [key, value] : bindings_)
            context = set_path(std::move(context), key, value);
        return context;
    }

private:
    std::vector<std::pair<std::string, VelkValue>> bindings_;
};

} // namespace

Element new_let_element(std::vector<std::pair<std::string, VelkValue>> bindings) {
    // The id is fixed, so elements made here share it unless the caller changes it.
    return new_step_element("builtin.let", "let", make_step_fn<LetStep>(std::move(bindings)));
}

Element element_with_when(Element element, Condition condition) {
    element.applicable_when = std::move(condition);
    return element;
}

ChoiceOption new_choice_option(std::string text) {
    // Both fields start with the same text, so one copy is made before `text` is moved from.
    std::string label = text;
    return ChoiceOption{std::move(label), std::move(text)};
}

ElementList make_element_list(std::vector<Element> elements) {
    // The vector is const behind a shared pointer: copies of the list share the same elements.
    return std::make_shared<const std::vector<Element>>(std::move(elements));
}

} // namespace velk
