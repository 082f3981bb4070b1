/*
 * Answers the name command from the App object and the version command from a constant, and
 * switches the close-flow item only when the document items hold one.
 */
#include "commands/app_commands.hpp"

#include "velk/app/app.hpp"
#include "velk/app/commands.hpp"

namespace velk::app {

std::string get_app_name(const App& app) {
    return app.app_name();
}

std::string_view get_app_version() noexcept {
    return app_version;
}

void set_close_flow_enabled(bool enabled, const DocMenuItems& items) {
    if (items.close_flow)
        items.close_flow->set_enabled(enabled);
}

} // namespace velk::app
