#pragma once

// The connectors behind FsConnectorRuntime, one per effect kind. Each reads
// its key arguments from the context, never writes it, and answers its call
// result or a ConnectorError. Only execute_effect calls them.

#include "velk/core/effect.hpp"
#include "velk/runtime/connector_args.hpp"
#include "velk/runtime/flow_space.hpp"

namespace velk::detail {

// file_connectors.cpp
ConnectorOutcome run_file_read(const effect::FileRead& call, const VelkValue& context,
                               const FlowSpace& space);
ConnectorOutcome run_file_write(const effect::FileWrite& call, const VelkValue& context,
                                const FlowSpace& space);

// shell_connector.cpp
ConnectorOutcome run_shell_call(const effect::ShellCall& call, const VelkValue& context,
                                const FlowSpace& space);

// sqlite_connector.cpp
ConnectorOutcome run_db_query_one(const effect::DbQueryOne& call, const VelkValue& context,
                                  const FlowSpace& space);
ConnectorOutcome run_db_query(const effect::DbQuery& call, const VelkValue& context,
                              const FlowSpace& space);
ConnectorOutcome run_db_exec(const effect::DbExec& call, const VelkValue& context,
                             const FlowSpace& space);

// Connectors that this build does not contain yet; each answers
// not_built_error (not_built.hpp) from its own file.
ConnectorOutcome run_llm_call(const effect::LlmCall& call, const VelkValue& context,
                              const FlowSpace& space); // llm_connector.cpp
ConnectorOutcome run_whisper(const effect::Whisper& call, const VelkValue& context,
                             const FlowSpace& space); // whisper_connector.cpp
ConnectorOutcome run_http_call(const effect::HttpCall& call,
                               const VelkValue& context); // http_connector.cpp
ConnectorOutcome run_vector_query(const effect::VectorQuery& call, const VelkValue& context,
                                  const FlowSpace& space); // vector_query_connector.cpp
ConnectorOutcome run_embed(const effect::Embed& call, const VelkValue& context,
                           const FlowSpace& space); // embed_connector.cpp

} // namespace velk::detail
