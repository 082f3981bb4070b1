// The page bridge through the real web view: calls, events, menu events,
// the page's origin and its policy.

#include "page_bridge.hpp"
#include "velk/app/commands.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"
#include "window_test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

namespace velk::shell::testing {
namespace {

using Result = std::expected<std::string, std::string>;

class PageBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(page.wait_for_page()) << "the test page did not load"; }

    Result js(const std::string& body) { return run_js(page.view(), body); }

    TestWindow page;
};

TEST_F(PageBridgeTest, ModulesLoadFromTheOwnOriginAndInlineScriptIsRefused) {
    EXPECT_EQ(js("return window.__moduleLoaded === true;"), Result("true"));
    EXPECT_EQ(js("return typeof window.__inlineRan;"), Result("\"undefined\""));
    EXPECT_EQ(js("return location.href;"), Result("\"velk://app/index.html\""));
    // The stylesheet applied: served as text/css, allowed by the policy.
    EXPECT_EQ(js("return getComputedStyle(document.body).margin;"), Result("\"0px\""));
}

TEST_F(PageBridgeTest, PagesWithoutACharsetDeclarationAreReadAsUtf8) {
    ASSERT_TRUE(js("location.href = 'plain.html'; return true;").has_value());
    ASSERT_TRUE(
        run_until([&] { return js("return document.title;") == Result("\"Größe ä\""); }, patience))
        << js("return document.characterSet + ' ' + document.title;").value_or("?");
    EXPECT_EQ(js("return document.characterSet;"), Result("\"UTF-8\""));
    EXPECT_EQ(js("return typeof velkHost.invoke;"), Result("\"function\""));
}

TEST_F(PageBridgeTest, InvokeResolvesAnswersAndRejectsWithTheErrorText) {
    EXPECT_EQ(js("return await velkHost.invoke('get_app_version');"), Result("\"1.1.24\""));
    EXPECT_EQ(js("return await velkHost.invoke('get_app_name', {});"), Result("\"VELK Reader\""));
    EXPECT_EQ(js("try { await velkHost.invoke('x', {}); return 'resolved'; }"
                 " catch (e) { return e; }"),
              Result("\"Command x not found\""));
    // An argument error of the dispatcher reaches the page as its text, unchanged.
    EXPECT_EQ(js("try { await velkHost.invoke('set_close_flow_enabled', {enabled: 'true'});"
                 " return 'resolved'; } catch (e) { return typeof e === 'string' && e.startsWith("
                 "'invalid args `enabled` for command `set_close_flow_enabled`'); }"),
              Result("true"));
}

// An answer longer than one part comes in parts; joined, they give the value
// whole, with no character cut where one part ends.
TEST_F(PageBridgeTest, ALargeAnswerArrivesWholeInParts) {
    // Three-byte characters: a part's nominal end falls inside one.
    const std::size_t characters = answer_part_bytes * 2 / 3 + 1000;
    std::string description;
    for (std::size_t i = 0; i < characters; ++i)
        description += "€";
    const auto path = page.home.path() / "large.velm";
    {
        std::ofstream out(path, std::ios::binary);
        out << "flow large 1\n  description: \"" << description << "\"\n  schemaVersion 1\n\n"
            << "set a = 1\n";
    }
    std::string path_json;
    json::append_json_string(path_json, path.string());
    EXPECT_EQ(js("const view = await velkHost.invoke('open_flow', {path: " + path_json +
                 "}); const d = view.description;"
                 " return [d.length, d === '€'.repeat(d.length), view.step_count];"),
              Result("[" + std::to_string(characters) + ",true,1]"));
    // Its parts were let go with the last one; an unknown part is refused.
    EXPECT_EQ(js("return await window.webkit.messageHandlers.velk.postMessage("
                 "JSON.stringify({kind: 'answer.part', id: 0, index: 0}));"),
              Result("\"!no such part of a held answer\""));
}

TEST_F(PageBridgeTest, TheBridgeCannotBeReplacedByThePage) {
    EXPECT_EQ(js("window.velkHost = null; velkHost.invoke = null;"
                 " return typeof velkHost.invoke;"),
              Result("\"function\""));
    EXPECT_EQ(js("try { window.__velkHostDeliver = null; } catch (e) {}"
                 " return typeof window.__velkHostDeliver;"),
              Result("\"function\""));
}

TEST_F(PageBridgeTest, ThousandEventsFromAWorkerArriveInOrder) {
    ASSERT_EQ(js("await velkHost.listen('tick', __record('tick')); return true;"), Result("true"));
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i)
            page.events.emit("tick", std::to_string(i));
    });
    worker.join();
    ASSERT_TRUE(
        run_until([&] { return js("return __events.length;") == Result("1000"); }, patience))
        << js("return __events.length;").value_or("?");
    EXPECT_EQ(js("return __events.every((e, i) => e.payload === i && e.raw === String(i));"),
              Result("true"));
}

TEST_F(PageBridgeTest, AwkwardPayloadsArriveUnchanged) {
    ASSERT_EQ(js("await velkHost.listen('odd', __record('odd')); return true;"), Result("true"));
    // Quotes, a backslash, U+2028, U+2029, a closing script tag and a NUL escape.
    const std::string raw =
        "{\"text\":\"say \\\"hi\\\" \\\\ \xE2\x80\xA8 \xE2\x80\xA9 </script><script>"
        "window.__pwned=1</script> \\u0000 '\",\"n\":[1,2.5,null,true]}";
    page.events.emit("odd", raw);
    ASSERT_TRUE(run_until([&] { return js("return __events.length;") == Result("1"); }));
    const Result received = js("return __events[0].raw;");
    ASSERT_TRUE(received.has_value());
    auto text = json::parse_json(*received);
    ASSERT_TRUE(text.has_value());
    ASSERT_NE(text->as_string(), nullptr);
    EXPECT_EQ(*text->as_string(), raw);
    EXPECT_EQ(js("return __events[0].payload.text.includes('\\u2028') &&"
                 " __events[0].payload.n[1] === 2.5;"),
              Result("true"));
    EXPECT_EQ(js("return typeof window.__pwned;"), Result("\"undefined\""));
}

TEST_F(PageBridgeTest, UnlistenStopsDeliveryAndOtherEventsAreNotHeard) {
    ASSERT_EQ(js("window.__off = await velkHost.listen('a', __record('a')); return true;"),
              Result("true"));
    page.events.emit("b", "1");
    page.events.emit("a", "2");
    ASSERT_TRUE(run_until([&] { return js("return __events.length;") == Result("1"); }));
    ASSERT_EQ(js("__off(); return true;"), Result("true"));
    page.events.emit("a", "3");
    pump_for(300ms);
    EXPECT_EQ(js("return __events.map((e) => e.name + e.raw).join();"), Result("\"a2\""));
}

TEST_F(PageBridgeTest, EventsAfterTheWindowIsGoneAreDropped) {
    gtk_widget_destroy(GTK_WIDGET(page.window()));
    // Neither crashes nor blocks.
    page.events.emit("late", "null");
    pump_for(100ms);
    SUCCEED();
}

} // namespace
} // namespace velk::shell::testing
