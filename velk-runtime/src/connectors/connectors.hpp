#pragma once

// The connectors behind FsConnectorRuntime, one per effect kind. Each reads
// its key arguments from the context, never writes it, and answers its call
// result or a ConnectorError. Only execute_effect calls them.

#include "connector_args.hpp"
#include "velk/base/json/json_value.hpp"
#include "velk/core/effect.hpp"
#include "velk/runtime/flow_space.hpp"

#include <expected>
#include <string>

namespace velk::embedding {
class ModelCell;
struct ModelSource;
} // namespace velk::embedding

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

// Network connectors, on the HTTP client of http/http_client.hpp.
//
// http_call: GET or POST to the URL at the `url` key; the reply body (at most
// 10 MiB) is the value. No flow space: it works the same in every space.
ConnectorOutcome run_http_call(const effect::HttpCall& call,
                               const VelkValue& context); // http_connector.cpp
// llm_call: the prompt as one user message to {base}/v1/chat/completions
// (base by default http://127.0.0.1:11434); the first answer's content is the
// value. The space is not used.
ConnectorOutcome run_llm_call(const effect::LlmCall& call, const VelkValue& context,
                              const FlowSpace& space); // llm_connector.cpp
// The string at choices[0].message.content of a chat-completion reply, or Io
// "LLM-Antwort ohne choices[0].message.content".
std::expected<std::string, ConnectorError>
llm_reply_content(const json::JsonValue& reply); // llm_connector.cpp
// whisper: the audio file (inside the flow root) uploaded as a multipart form
// to {base}/inference (base by default http://127.0.0.1:8178); the reply's
// "text" is the value.
ConnectorOutcome run_whisper(const effect::Whisper& call, const VelkValue& context,
                             const FlowSpace& space); // whisper_connector.cpp
// The top-level string "text" of a transcription reply without white space at
// either end, or Io "Whisper-Antwort ohne 'text'-Feld".
std::expected<std::string, ConnectorError>
whisper_reply_text(const json::JsonValue& reply); // whisper_connector.cpp

// vector_query: the k nearest neighbours of the numbers at the `vector` key in
// the USearch index file `index` (inside the flow root); the keys, nearest
// first, are the value, the record's output adds their distances.
ConnectorOutcome run_vector_query(const effect::VectorQuery& call, const VelkValue& context,
                                  const FlowSpace& space); // vector_query_connector.cpp

// embed: the text at the `text` key, prefixed "{mode}: ", embedded with the
// local model "multilingual-e5-small" (ONNX Runtime on the CPU); the vector
// is the value. The first successful call of the process loads the model
// from the models directory into the process's model cell
// (embedding/model_cell.hpp); later calls read no file.
ConnectorOutcome run_embed(const effect::Embed& call, const VelkValue& context,
                           const FlowSpace& space); // embed_connector.cpp
// run_embed with the given model cell and model source in place of the
// process's own (tests).
ConnectorOutcome run_embed_with(embedding::ModelCell& cell, const embedding::ModelSource& source,
                                const effect::Embed& call, const VelkValue& context,
                                const FlowSpace& space); // embed_connector.cpp

} // namespace velk::detail
