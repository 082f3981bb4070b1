// The connect element: performs its effect through the environment's
// connector runtime and writes the effect's value at the target key.

#include "engine/element_exec.hpp"

#include <utility>

namespace velk::detail {

ElementResult execute_connect(const kind::Connect& connect, VelkValue context,
                              ElementObserver& observer, const RunEnv& env) {
    const EffectCall& call = connect.effect;
    const std::string_view name = effect_name(call);

    ConnectorError error;
    // The runtime is called only for a name it lists. A missing name and a failed call both end in
    // the shared failure path below.
    if (env.runtime.available().contains(name)) {
        auto outcome = env.runtime.execute(call, context);
        if (outcome) {
            // The observer sees the record before the value is moved out of the outcome.
            observer.on_connector_call(outcome->record);
            return {ElementResult::Done{
                set_path(std::move(context), effect_target_key(call), std::move(outcome->value))}};
        }
        error = std::move(outcome.error());
    } else {
        // The detail is the bare name, because connector_error_text puts it between the quotes of
        // its message.
        error = ConnectorError{ConnectorErrorKind::NotAvailable, std::string(name)};
    }

    // One text serves both the record and the failed result, so the copy into the record precedes
    // the move.
    std::string text = connector_error_text(error);
    ConnectorCallRecord record;
    record.effect = std::string(name);
    record.error = text;
    if (const VelkValue* input = get_path(context, effect_input_key(call)))
        record.input = *input;
    // A failed execute hands back only an error, so the record is built here, with a Null output
    // and a duration of 0 that is not a measurement.
    record.output = VelkValue::null();
    record.duration_ms = 0;
    observer.on_connector_call(record);
    return {ElementResult::Failed{EngineError::execution_failed(std::move(text))}};
}

} // namespace velk::detail
