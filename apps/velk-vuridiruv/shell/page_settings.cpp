#include "page_settings.hpp"

namespace velk::shell {

WebKitSettings* new_page_settings(bool console_to_stdout) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, console_to_stdout);
    // A document of text and SVG draws fast enough in software; compositing on
    // the GPU would load the GL stack into both the program and the web process
    // (tens of MB each) and set it up before the first paint, which is most of
    // the start on a machine that renders through Mesa in software anyway.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    // The page plays nothing, records nothing and is never navigated back to.
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // The page keeps its state through the commands, not in browser storage.
    webkit_settings_set_enable_html5_database(settings, FALSE);
    return settings;
}

} // namespace velk::shell
