#pragma once

// Builders of flow models for the writer tests: elements of each kind with
// the ids the reader would give them, step elements that carry only a step
// form, and documents whose elements are all loose.

#include "velk/core/condition.hpp"
#include "velk/core/model.hpp"
#include "velk/core/value.hpp"
#include "velk/parser/dsl_serializer.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velk::test {

inline Element set_of(std::string key, VelkValue value, bool append = false) {
    std::string id = "builtin.set." + key;
    return new_element(std::move(id), kind::Set{std::move(key), std::move(value), append});
}

inline Element await_of(std::string key, std::string request, AwaitInput input) {
    std::string id = "builtin.await." + key;
    return new_element(std::move(id),
                       kind::Await{std::move(input), std::move(key), std::move(request)});
}

// A step element whose callable does nothing; only its step form matters here.
inline Element step_of(std::string id, std::optional<DslStepForm> form) {
    Element element = new_step_element(std::move(id), "step", StepFn(nullptr));
    element.dsl_form = std::move(form);
    return element;
}

// With the id the reader gives it: "connect.<effect>.<target>".
inline Element connect_of(EffectCall call) {
    std::string id =
        "connect." + std::string(effect_name(call)) + "." + std::string(effect_target_key(call));
    return new_connect_element(std::move(id), std::move(call));
}

inline Element get_of(std::string key) {
    std::string id = "builtin.get." + key;
    return new_element(std::move(id), kind::Get{std::move(key)});
}

inline Condition compare(std::string key, CompareOp op, VelkValue literal) {
    return Condition{
        Compare{op, Operand::key(std::move(key)), Operand::literal(std::move(literal))}};
}

inline Element if_of(Condition condition, std::vector<Element> then_branch,
                     std::vector<Element> else_branch = {}) {
    return new_element("if",
                       kind::If{std::move(condition), make_element_list(std::move(then_branch)),
                                make_element_list(std::move(else_branch))});
}

inline Element group_of(std::string id, std::string title, std::vector<Element> children) {
    return new_group_element(std::move(children), std::move(id), std::move(title), "");
}

// A document whose elements are all loose, in order.
inline FlowDocument document_of(std::vector<Element> elements) {
    FlowDocument document;
    static_cast<Flow&>(document) = new_flow("demo", "1.0", std::move(elements));
    for (std::size_t i = 0; i < document.elements.size(); ++i)
        document.loose.push_back(i);
    return document;
}

// The element written at indentation 0.
inline std::string written(const Element& element) {
    std::string out;
    write_element(element, 0, out);
    return out;
}

} // namespace velk::test
