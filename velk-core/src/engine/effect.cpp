/*
 * Answers questions about an effect call without performing it, and supplies a resolver and a
 * runtime that refuse their requests. Visitors over the EffectCall variant give the connector
 * name, the target key and the input key; the connect element uses the name to ask the runtime for
 * availability, the target key to store the result and the input key to record a failed call.
 * Errors become message texts in one place, so the same kind reads the same wherever it is
 * reported.
 */
#include "velk/core/effect.hpp"

#include <fmt/format.h>

namespace velk {

namespace {

// These names are compared with what the runtime lists as available, so changing one here alone
// makes its connector count as missing.
struct NameOf {
    std::string_view operator()(const effect::FileRead&) const noexcept { return "file_read"; }
    std::string_view operator()(const effect::FileWrite&) const noexcept { return "file_write"; }
    std::string_view operator()(const effect::LlmCall&) const noexcept { return "llm_call"; }
    std::string_view operator()(const effect::Whisper&) const noexcept { return "whisper"; }
    std::string_view operator()(const effect::HttpCall&) const noexcept { return "http_call"; }
    std::string_view operator()(const effect::ShellCall&) const noexcept { return "shell_call"; }
    std::string_view operator()(const effect::DbQueryOne&) const noexcept { return "db_query_one"; }
    std::string_view operator()(const effect::DbQuery&) const noexcept { return "db_query"; }
    std::string_view operator()(const effect::DbExec&) const noexcept { return "db_exec"; }
    std::string_view operator()(const effect::VectorQuery&) const noexcept {
        return "vector_query";
    }
    std::string_view operator()(const effect::Embed&) const noexcept { return "embed"; }
};

// Picks the one field of each call that holds a context key for its main input. The result is the
// key, not the value stored there.
struct InputKeyOf {
    std::string_view operator()(const effect::FileRead& c) const noexcept { return c.source; }
    std::string_view operator()(const effect::FileWrite& c) const noexcept { return c.content; }
    std::string_view operator()(const effect::LlmCall& c) const noexcept { return c.prompt; }
    std::string_view operator()(const effect::Whisper& c) const noexcept { return c.audio; }
    std::string_view operator()(const effect::HttpCall& c) const noexcept { return c.url; }
    std::string_view operator()(const effect::ShellCall& c) const noexcept { return c.cmd; }
    std::string_view operator()(const effect::DbQueryOne& c) const noexcept {
        return params_key(c.params);
    }
    std::string_view operator()(const effect::DbQuery& c) const noexcept {
        return params_key(c.params);
    }
    std::string_view operator()(const effect::DbExec& c) const noexcept {
        return params_key(c.params);
    }
    std::string_view operator()(const effect::VectorQuery& c) const noexcept { return c.vector; }
    std::string_view operator()(const effect::Embed& c) const noexcept { return c.text; }

    // Takes the optional by reference because the view points into its string. Absent params give
    // an empty view, the same as a present but empty string.
    static std::string_view params_key(const std::optional<std::string>& params) noexcept {
        return params ? std::string_view(*params) : std::string_view();
    }
};

} // namespace

std::string_view effect_name(const EffectCall& call) noexcept {
    return std::visit(NameOf{}, call);
}

// One generic lambda serves the whole variant, so each alternative needs a member named target
// that converts to a string view. The view points into the call and must not outlive it.
std::string_view effect_target_key(const EffectCall& call) noexcept {
    return std::visit([](const auto& c) noexcept -> std::string_view { return c.target; }, call);
}

std::string_view effect_input_key(const EffectCall& call) noexcept {
    return std::visit(InputKeyOf{}, call);
}

// The detail is inserted as it stands: NotAvailable with "whisper" gives "Connector 'whisper' ist
// nicht verfügbar".
std::string connector_error_text(const ConnectorError& error) {
    switch (error.kind) {
    case ConnectorErrorKind::NotAvailable:
        return fmt::format("Connector '{}' ist nicht verfügbar", error.detail);
    case ConnectorErrorKind::Io:
        return fmt::format("Zudoz-I/O-Fehler: {}", error.detail);
    case ConnectorErrorKind::Config:
        return fmt::format("Zudoz-Config-Fehler: {}", error.detail);
    }
    // Reached only by a value outside the three enumerators handled above, which then reads like
    // an Io error.
    return fmt::format("Zudoz-I/O-Fehler: {}", error.detail);
}

std::expected<std::vector<VelkRef>, std::string>
NoResolver::resolve_list(std::string_view /*name*/) const {
    // An await whose Ref input names a list turns this error into an empty set of options.
    return std::unexpected(std::string("RefResolver: kein Space konfiguriert"));
}

std::expected<ConnectorResult, ConnectorError> NoRuntime::execute(const EffectCall& /*call*/,
                                                                  const VelkValue& /*context*/) {
    // Through execute_connect this error appears only if available() lists the effect's name;
    // otherwise the call ends as NotAvailable before getting here.
    return std::unexpected(ConnectorError{ConnectorErrorKind::Io, "no runtime"});
}

} // namespace velk
