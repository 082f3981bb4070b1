// The await element: checks an answer present at its key, or pauses with the
// rendered request and the options to offer.

#include "engine/element_exec.hpp"
#include "velk/core/template.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velk::detail {

namespace {

// Merges the call operators of several lambdas into one overload set, so that std::visit picks the
// branch by the alternative held. The visitors below have no catch-all branch, so an alternative
// that no lambda accepts stops the build.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

ElementResult await_failed(std::string detail) {
    return {ElementResult::Failed{EngineError::execution_failed(std::move(detail))}};
}

// Compares the bytes of option.value exactly; the label plays no part. With an empty option list
// no answer passes.
bool is_option(const std::vector<ChoiceOption>& options, const std::string& answer) {
    for (const ChoiceOption& option : options) {
        if (option.value == answer)
            return true;
    }
    return false;
}

// Lists the permitted values, not their labels. For key "k", answer "c" and options "a" and "b"
// the text ends in "'c' ist keine gültige Auswahl (a, b)".
std::string invalid_choice(const std::string& key, const std::string& answer,
                           const std::vector<ChoiceOption>& options) {
    std::string values;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (i > 0)
            values += ", ";
        values += options[i].value;
    }
    return fmt::format("await '{}': '{}' ist keine gültige Auswahl ({})", key, answer, values);
}

// The failure text of an answer that does not fit the input, or none.
std::optional<std::string> check_answer(const kind::Await& await, const VelkValue& answer) {
    // Nothing returned means the answer is accepted. Text and Ref inputs accept a value of any
    // variant, Null included; only the two choice inputs are checked.
    return std::visit(
        Overloaded{
            [&](const await_input::Select& select) -> std::optional<std::string> {
                // There is no conversion between variants: Int 1 does not match an option "1", it
                // fails here as not being a String.
                const std::string* text = answer.as_string();
                if (text == nullptr) {
                    return fmt::format("await '{}': Select erwartet einen String", await.key);
                }
                if (!is_option(select.options, *text)) {
                    return invalid_choice(await.key, *text, select.options);
                }
                return std::nullopt;
            },
            [&](const await_input::MultiSelect& multi) -> std::optional<std::string> {
                // Only the List variant passes. An Array holding the same strings is another
                // alternative of VelkValue and is refused.
                const VelkValueList* items = answer.as_list();
                if (items == nullptr) {
                    return fmt::format("await '{}': MultiSelect erwartet eine List", await.key);
                }
                // The first unsuitable item decides the message. An empty List passes, and so does
                // one that names an option twice.
                for (const VelkValue& item : *items) {
                    const std::string* text = item.as_string();
                    if (text == nullptr) {
                        return fmt::format("await '{}': MultiSelect erwartet String-Einträge",
                                           await.key);
                    }
                    if (!is_option(multi.options, *text)) {
                        return invalid_choice(await.key, *text, multi.options);
                    }
                }
                return std::nullopt;
            },
            [](const await_input::Text&) -> std::optional<std::string> { return std::nullopt; },
            [](const await_input::Ref&) -> std::optional<std::string> { return std::nullopt; },
        },
        await.input);
}

// The option's value travels as the uri, in list order. An answer has to repeat that uri, not the
// label, to pass is_option later.
std::vector<VelkRef> choice_refs(const std::vector<ChoiceOption>& options) {
    std::vector<VelkRef> refs;
    refs.reserve(options.size());
    for (const ChoiceOption& option : options)
        refs.push_back(VelkRef{option.value, option.label});
    return refs;
}

// The options offered with a pause. A reference list that cannot be resolved
// offers none.
std::vector<VelkRef> offered_options(const AwaitInput& input, const RunEnv& env) {
    return std::visit(Overloaded{
                          [](const await_input::Select& s) { return choice_refs(s.options); },
                          [](const await_input::MultiSelect& m) { return choice_refs(m.options); },
                          [&](const await_input::Ref& r) {
                              const auto* list = std::get_if<ref_source::List>(&r.source);
                              if (list == nullptr)
                                  return std::vector<VelkRef>{};
                              // A resolver error is dropped here, so the element still pauses,
                              // with an empty list, instead of failing.
                              auto resolved = env.resolver.resolve_list(list->from);
                              return resolved ? std::move(*resolved) : std::vector<VelkRef>{};
                          },
                          [](const await_input::Text&) { return std::vector<VelkRef>{}; },
                      },
                      input);
}

} // namespace

// Meant to be run again after a pause: while nothing is at await.key it gives Paused, and once a
// value is there it gives Done or Failed. The answer stays in the context under that key, and a
// Done result adds nothing to it.
ElementResult execute_await(const kind::Await& await, VelkValue context, const RunEnv& env) {
    // Presence is what counts, not content: a stored Null is a non-null pointer and is checked as
    // an answer, which a Select refuses and a Text accepts.
    if (const VelkValue* answer = get_path(context, await.key)) {
        if (std::optional<std::string> problem = check_answer(await, *answer)) {
            return await_failed(std::move(*problem));
        }
        // The answer points into the context, so the move must come after check_answer has
        // finished with it.
        return {ElementResult::Done{std::move(context)}};
    }
    // The pause carries the key, the rendered request and the options, but not the context.
    return {ElementResult::Paused{await.key, render_template(await.request, context),
                                  offered_options(await.input, env)}};
}

} // namespace velk::detail
