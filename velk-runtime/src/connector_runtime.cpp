/*
 * Runs the connector that belongs to an effect call. FsConnectorRuntime holds a flow space and the
 * set of effect names it offers; its execute turns a call into its name, refuses names outside
 * that set, and passes the rest to execute_effect. That function visits the call with Dispatch,
 * which picks the matching run function and hands back its outcome unchanged. The name check sits
 * only in execute, so calling execute_effect directly bypasses it.
 */
#include "velk/runtime/connector_runtime.hpp"

#include "connectors/connectors.hpp"
#include "effect_dispatch.hpp"

#include <utility>

namespace velk {

namespace {

// The names `available` answers, in the order of the effect-name table.
constexpr std::string_view offered_connectors[] = {
    "file_read",    "file_write", "llm_call", "whisper",      "http_call",
    "db_query_one", "db_query",   "db_exec",  "vector_query", "embed",
};

// std::visit compiles only if each alternative of the call has an overload here, so a new effect
// kind needs its own operator(). The members are references, so a Dispatch must not outlive the
// space and context given to it.
struct Dispatch {
    const FlowSpace& space;
    const VelkValue& context;

    ConnectorOutcome operator()(const effect::FileRead& c) const {
        return detail::run_file_read(c, context, space);
    }
    ConnectorOutcome operator()(const effect::FileWrite& c) const {
        return detail::run_file_write(c, context, space);
    }
    ConnectorOutcome operator()(const effect::LlmCall& c) const {
        return detail::run_llm_call(c, context, space);
    }
    ConnectorOutcome operator()(const effect::Whisper& c) const {
        return detail::run_whisper(c, context, space);
    }
    ConnectorOutcome operator()(const effect::HttpCall& c) const {
        return detail::run_http_call(c, context);
    }
    // Reachable only through execute_effect, because offered_connectors has no entry "shell_call".
    ConnectorOutcome operator()(const effect::ShellCall& c) const {
        return detail::run_shell_call(c, context, space);
    }
    ConnectorOutcome operator()(const effect::DbQueryOne& c) const {
        return detail::run_db_query_one(c, context, space);
    }
    ConnectorOutcome operator()(const effect::DbQuery& c) const {
        return detail::run_db_query(c, context, space);
    }
    ConnectorOutcome operator()(const effect::DbExec& c) const {
        return detail::run_db_exec(c, context, space);
    }
    ConnectorOutcome operator()(const effect::VectorQuery& c) const {
        return detail::run_vector_query(c, context, space);
    }
    ConnectorOutcome operator()(const effect::Embed& c) const {
        return detail::run_embed(c, context, space);
    }
};

} // namespace

FsConnectorRuntime::FsConnectorRuntime(FlowSpace space)
    : space_(std::move(space)),
      available_(std::begin(offered_connectors), std::end(offered_connectors)) {}

std::expected<ConnectorResult, ConnectorError>
FsConnectorRuntime::execute(const EffectCall& call, const VelkValue& context) {
    // The engine asks `available` first; a direct caller is held to the same
    // list, so a shell_call never runs through this runtime.
    const std::string_view name = effect_name(call);
    // Checked before dispatch, so a refused call has no effect; the error's message is just the
    // effect name.
    if (!available_.contains(name))
        return std::unexpected(ConnectorError{ConnectorErrorKind::NotAvailable, std::string(name)});
    return execute_effect(space_, call, context);
}

std::expected<ConnectorResult, ConnectorError>
execute_effect(const FlowSpace& space, const EffectCall& call, const VelkValue& context) {
    return std::visit(Dispatch{space, context}, call);
}

} // namespace velk
