#pragma once

// Effects of connect elements and the interfaces through which the engine
// reaches the outside world: the connector runtime that performs effects and
// the resolver of named reference lists.

#include "velk/core/value.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velk {

// The request of one effect. Fields named ..._key / key fields are dotted
// context paths; `target` is the key the engine writes the effect's value at.
namespace effect {

struct FileRead {
    std::string source;
    std::string target;
    std::optional<std::string> encoding;
    bool operator==(const FileRead&) const = default;
};

struct FileWrite {
    std::string content;
    std::string target;
    std::optional<std::string> encoding;
    bool operator==(const FileWrite&) const = default;
};

struct LlmCall {
    std::string prompt;
    std::string target;
    std::string model;
    std::optional<std::string> base_url;
    bool operator==(const LlmCall&) const = default;
};

struct Whisper {
    std::string audio;
    std::string target;
    std::optional<std::string> language;
    std::optional<std::string> base_url;
    bool operator==(const Whisper&) const = default;
};

struct HttpCall {
    std::string url;
    std::string target;
    std::string method;
    std::optional<std::string> body;
    std::optional<std::string> content_type;
    bool operator==(const HttpCall&) const = default;
};

struct ShellCall {
    std::string cmd;
    std::string target;
    std::optional<std::string> args;
    std::optional<std::string> cwd;
    bool operator==(const ShellCall&) const = default;
};

struct DbQueryOne {
    std::string database; // database file path
    std::string sql;
    std::string target;
    std::optional<std::string> params;
    bool operator==(const DbQueryOne&) const = default;
};

struct DbQuery {
    std::string database;
    std::string sql;
    std::string target;
    std::optional<std::string> params;
    bool operator==(const DbQuery&) const = default;
};

struct DbExec {
    std::string database;
    std::string sql;
    std::string target;
    std::optional<std::string> params;
    bool operator==(const DbExec&) const = default;
};

struct VectorQuery {
    std::string index; // index path
    std::string vector;
    std::string target;
    std::uint64_t k = 0;
    bool operator==(const VectorQuery&) const = default;
};

struct Embed {
    std::string text;
    std::string mode;
    std::string target;
    bool operator==(const Embed&) const = default;
};

} // namespace effect

// Alternatives in the order of the effect names file_read, file_write,
// llm_call, whisper, http_call, shell_call, db_query_one, db_query, db_exec,
// vector_query, embed.
using EffectCall =
    std::variant<effect::FileRead, effect::FileWrite, effect::LlmCall, effect::Whisper,
                 effect::HttpCall, effect::ShellCall, effect::DbQueryOne, effect::DbQuery,
                 effect::DbExec, effect::VectorQuery, effect::Embed>;

// The connector name of the effect ("file_read" ... "embed").
std::string_view effect_name(const EffectCall& call) noexcept;

// The key the engine writes the effect's value at.
std::string_view effect_target_key(const EffectCall& call) noexcept;

// The key of the effect's main input (source, content, prompt, audio, url,
// cmd, params, vector, text); the empty path for a database call without
// params.
std::string_view effect_input_key(const EffectCall& call) noexcept;

// What one effect call reports to the observer.
struct ConnectorCallRecord {
    std::string effect;
    std::optional<std::string> error;
    VelkValue input;
    VelkValue output;
    std::uint64_t duration_ms = 0;
};

enum class ConnectorErrorKind : std::uint8_t { NotAvailable, Io, Config };

struct ConnectorError {
    ConnectorErrorKind kind = ConnectorErrorKind::Io;
    std::string detail; // for NotAvailable: the effect name
    bool operator==(const ConnectorError&) const = default;
};

// "Connector '{}' ist nicht verfügbar", "Zudoz-I/O-Fehler: {}" or
// "Zudoz-Config-Fehler: {}" with the detail.
std::string connector_error_text(const ConnectorError& error);

// A successful call: its record and the value to store at the target key.
struct ConnectorResult {
    ConnectorCallRecord record;
    VelkValue value;
};

// Set of connector names, searchable by string_view.
using ConnectorNames = std::set<std::string, std::less<>>;

// Performs effects. The engine calls `available` for each connect element and
// `execute` only when the effect's name is in that set. `execute` reads the
// context and never changes it: the engine writes the value itself.
class ConnectorRuntime {
public:
    ConnectorRuntime() = default;
    ConnectorRuntime(const ConnectorRuntime&) = delete;
    ConnectorRuntime& operator=(const ConnectorRuntime&) = delete;
    virtual ~ConnectorRuntime() = default;

    [[nodiscard]] virtual const ConnectorNames& available() const = 0;
    [[nodiscard]] virtual std::expected<ConnectorResult, ConnectorError>
    execute(const EffectCall& call, const VelkValue& context) = 0;
};

// Resolves named reference lists (the options of reference-list awaits).
class RefResolver {
public:
    RefResolver() = default;
    RefResolver(const RefResolver&) = delete;
    RefResolver& operator=(const RefResolver&) = delete;
    virtual ~RefResolver() = default;

    // The references of the list, or an error text.
    [[nodiscard]] virtual std::expected<std::vector<VelkRef>, std::string>
    resolve_list(std::string_view name) const = 0;
};

// The resolver of the default environment: every list fails with
// "RefResolver: kein Space konfiguriert".
class NoResolver final : public RefResolver {
public:
    [[nodiscard]] std::expected<std::vector<VelkRef>, std::string>
    resolve_list(std::string_view name) const override;
};

// The runtime of the default environment: no connector is available;
// `execute` fails with an I/O error "no runtime".
class NoRuntime final : public ConnectorRuntime {
public:
    [[nodiscard]] const ConnectorNames& available() const override { return names_; }
    [[nodiscard]] std::expected<ConnectorResult, ConnectorError>
    execute(const EffectCall& call, const VelkValue& context) override;

private:
    ConnectorNames names_;
};

} // namespace velk
