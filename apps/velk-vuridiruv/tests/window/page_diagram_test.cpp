// The real page in the real window: the German demo flow drawn as a diagram in
// the dark theme, checked in the page and in a screenshot of the window.

#include "window_test_support.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace velk::shell::testing {
namespace {

using Result = std::expected<std::string, std::string>;

// The standard deviation of the brightness of `shot`: a blank or one-colour
// window stays near 0, boxes and texts lift it well above.
double brightness_deviation(GdkPixbuf* shot) {
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    double sum = 0;
    double squares = 0;
    long count = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y) {
        for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
            const guchar* px = pixels + y * stride + x * channels;
            const double light = 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2];
            sum += light;
            squares += light * light;
            ++count;
        }
    }
    if (count == 0)
        return 0;
    const double mean = sum / count;
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

// Chooses the demo flow in the picker as a user would and answers what the
// diagram then shows.
constexpr const char* choose_demo_flow = R"js(
const until = async (check) => {
  for (let i = 0; i < 600; i += 1) {
    const value = check();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  return null;
};
if (!await until(() => document.documentElement.dataset.ready === 'true')) return 'page not ready';
const select = document.getElementById('flowSelect');
const option = await until(() => [...select.options].find((o) => o.textContent === 'hello-velk'));
if (!option) return 'no hello-velk in ' + [...select.options].map((o) => o.textContent).join(',');
select.value = option.value;
select.dispatchEvent(new Event('change'));
if (!await until(() => document.querySelectorAll('#diagramSection .flow-node').length === 6)) return 'no diagram';
const texts = (selector) => [...document.querySelectorAll(selector)].map((node) => node.textContent);
// A list keeps its order through the web view's JSON; an object's keys need not.
return [
  document.documentElement.dataset.theme,
  document.documentElement.lang,
  texts('.flow-section-header > text:nth-of-type(3)'),
  texts('.flow-node > text:first-of-type'),
  getComputedStyle(document.querySelector('.flow-node > rect')).fill,
  document.getElementById('stepNavLabel').textContent,
];
)js";

TEST(PageDiagram, TheGermanDemoFlowIsDrawnInTheDarkTheme) {
    TestWindow w("/velk/page", [](app::testing::TempHome& home) {
        app::testing::write_file(home.config_file(), R"({"lang":"de","theme":"dark"})");
    });
    ASSERT_TRUE(w.wait_for_page());
    ASSERT_TRUE(w.wait_for_map());

    const Result shown = run_js(w.view(), choose_demo_flow, 30s);
    ASSERT_TRUE(shown.has_value()) << shown.error();
    EXPECT_EQ(*shown,
              R"json(["dark","de",["Ausgangswerte","Berechnungen"],)json"
              R"json(["▸ Engine benennen","▸ Version setzen","▸ Werte bereitstellen",)json"
              R"json("▸ Werte summieren","▸ Werte zählen","▸ Ergebnis zusammenstellen"],)json"
              R"json("rgb(30, 42, 58)","Element –/6"])json");

    // Painting follows the page's change a moment later.
    pump_for(500ms);
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(w.window()));
    ASSERT_NE(window, nullptr);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                 gdk_window_get_height(window));
    ASSERT_NE(shot, nullptr);
    GError* error = nullptr;
    gdk_pixbuf_save(shot, "/tmp/velk-window-diagram.png", "png", &error, nullptr);
    if (error != nullptr)
        g_error_free(error);
    const double deviation = brightness_deviation(shot);
    g_object_unref(shot);
    EXPECT_GT(deviation, 10.0) << "the window looks blank; see /tmp/velk-window-diagram.png";
}

} // namespace
} // namespace velk::shell::testing
