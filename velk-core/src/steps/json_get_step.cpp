/*
 * Builds the element that parses a String from the context as JSON, looks up one path in the
 * document and stores what it finds at the target. A run checks in turn that the source exists, is
 * a String, parses, and contains the path; the first check to fail ends the step with its own
 * error before the target is written. The element also carries its three settings as a form.
 */
#include "velk/core/steps/json_get_step.hpp"

#include "velk/base/json/json_reader.hpp"
#include "velk/core/json_path.hpp"
#include "velk/core/step.hpp"

#include <fmt/format.h>

#include <expected>
#include <string>
#include <utility>

namespace velk {

Element new_json_get_step(std::string source, std::string path, std::string target) {
    // Copies the strings, and has to come before the closure below, which moves them out.
    step_form::JsonGet form{source, path, target};
    std::string id = fmt::format("builtin.json_get.{}", target);

    StepFn step = make_step_fn([source = std::move(source), path = std::move(path),
                                target = std::move(target)](VelkValue context) -> StepResult {
        const VelkValue* found = get_path(context, source);
        if (found == nullptr)
            return std::unexpected(EngineError::key_not_found(source));
        const std::string* text = found->as_string();
        if (text == nullptr)
            return std::unexpected(EngineError::execution_failed(
                fmt::format("json_get: '{}' ist kein JSON-String", source)));

        auto document = json::parse_json(*text);
        if (!document)
            return std::unexpected(EngineError::execution_failed(fmt::format(
                "json_get: '{}' ist kein gültiges JSON: {}", source, document.error().text())));

        const json::JsonValue* node = json::json_path_get(*document, path);
        if (node == nullptr)
            return std::unexpected(EngineError::execution_failed(
                fmt::format("json_get: Pfad '{}' nicht gefunden", path)));

        // The node belongs to the parsed document, which lives only for this run, so its content
        // is turned into a VelkValue first.
        VelkValue value = json::json_leaf_value(*node);
        return set_path(std::move(context), target, std::move(value));
    });

    Element element = new_step_element(std::move(id), "json_get", std::move(step));
    element.dsl_form = DslStepForm(std::move(form));
    return element;
}

} // namespace velk
