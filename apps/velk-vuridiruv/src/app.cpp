// The application object: what the host provided and the menu it registered.

#include "velk/app/app.hpp"

#include "velk/app/config.hpp"
#include "wire/menu_json.hpp"

#include <utility>

namespace velk::app {

App::App(AppEnv env, EventSink& events, std::optional<std::string> product_name)
    : env_(std::move(env)), events_(events), product_name_(std::move(product_name)), runs_(events) {
}

std::string App::app_name() const {
    return product_name_ ? *product_name_ : std::string(fallback_app_name);
}

// Each call destroys the previous model before the new one is built, so a reference from an
// earlier call must not be used afterwards. If building throws, no menu is left and
// menu_bar_json() answers "[]".
const MenuModel& App::build_menu() {
    menu_.reset();
    return menu_.emplace(velk::app::build_app_menu(current_lang(env_), app_name()));
}

MenuActivation App::activate_menu_item(std::string_view id) {
    // Until build_menu() has run no id can match, so events_ is not touched.
    if (!menu_)
        return MenuActivation::Unknown;
    return velk::app::activate_menu_item(*menu_, id, events_);
}

std::string App::menu_bar_json() const {
    return menu_ ? velk::app::menu_bar_json(*menu_) : std::string("[]");
}

} // namespace velk::app
