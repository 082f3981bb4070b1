// The rendered texts of engine and connector errors.

#include "velk/core/effect.hpp"
#include "velk/core/engine_error.hpp"

#include <gtest/gtest.h>

namespace velk {
namespace {

// Each error is rendered through to_text and through message(), and both must give the same text.
// The validation cases show how problems are joined: {"eins", "zwei"} becomes "eins; zwei", and
// with no problems the text ends right after the colon and space.
TEST(EngineErrorText, EachVariantRendersItsTemplate) {
    const std::vector<std::pair<EngineError, std::string>> cases{
        {EngineError::key_not_found("a.b"), "key not found: a.b"},
        {EngineError::type_mismatch("Array", "other"), "type mismatch: expected Array, got other"},
        {EngineError::registry("x"), "registry error: x"},
        {EngineError::execution_failed("boom"), "execution failed: boom"},
        {EngineError::validation("el.1", "Exit", {"eins", "zwei"}),
         "Exit-Validation fehlgeschlagen für 'el.1': eins; zwei"},
        {EngineError::validation("e", "Entry", {}), "Entry-Validation fehlgeschlagen für 'e': "},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(to_text(error), text);
        EXPECT_EQ(error.message(), text);
    }
}

// A key that looks like a placeholder has to come out literally, so a detail must not be treated
// as a format string itself.
TEST(EngineErrorText, BracesInDetailsAreNotTemplates) {
    EXPECT_EQ(EngineError::key_not_found("{}").message(), "key not found: {}");
}

TEST(ConnectorErrorText, EachKindRendersItsTemplate) {
    // NotAvailable quotes the detail inside the sentence, while Io and Config append it after
    // their prefix.
    EXPECT_EQ(connector_error_text({ConnectorErrorKind::NotAvailable, "embed"}),
              "Connector 'embed' ist nicht verfügbar");
    EXPECT_EQ(connector_error_text({ConnectorErrorKind::Io, "weg"}), "Zudoz-I/O-Fehler: weg");
    EXPECT_EQ(connector_error_text({ConnectorErrorKind::Config, "leer"}),
              "Zudoz-Config-Fehler: leer");
}

} // namespace
} // namespace velk
