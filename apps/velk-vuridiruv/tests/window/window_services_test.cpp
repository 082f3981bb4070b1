// The page's dialogs, opener and file drops through the real window.

#include "file_drop.hpp"
#include "page_events.hpp"
#include "window_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velk::shell::testing {
namespace {

using Result = std::expected<std::string, std::string>;

// Every test gets a window of its own, since gtest builds a new fixture for each. A test starts a
// page call with start(), works the native dialog found by chooser() if the call opens one, and
// reads the settled promise with answer().
class WindowServicesTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can rely on a loaded page
    // and a mapped window.
    void SetUp() override {
        ASSERT_TRUE(w.wait_for_page());
        ASSERT_TRUE(w.wait_for_map());
    }

    Result js(const std::string& body) { return run_js(w.view(), body); }

    // The file chooser the page opened; nullptr when none appears.
    GtkFileChooser* chooser() {
        GtkFileChooser* found = nullptr;
        run_until(
            [&] {
                // The list is ours to free, but it holds no references to its windows: the chooser
                // returned is borrowed and good only while the dialog lives.
                GList* toplevels = gtk_window_list_toplevels();
                for (GList* it = toplevels; it != nullptr; it = it->next) {
                    if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) &&
                        gtk_widget_get_visible(GTK_WIDGET(it->data)))
                        found = GTK_FILE_CHOOSER(it->data);
                }
                g_list_free(toplevels);
                return found != nullptr;
            },
            patience);
        return found;
    }

    // Starts a page call whose answer lands in window.__answer.
    void start(const std::string& call) {
        // The script returns true without awaiting the call. Were it to await, run_js would hang
        // until the dialog is answered, and the test could never reach the dialog. A resolved call
        // leaves {v}, a rejected one {e}, so the two cannot be mixed up.
        ASSERT_EQ(js("window.__answer = undefined; " + call +
                     ".then((v) => { window.__answer = {v}; }, (e) => { window.__answer = {e}; });"
                     " return true;"),
                  Result("true"));
    }
    // After a timeout the variable is still read, so a call that never settled shows up as the
    // text "undefined" in the failed comparison.
    Result answer() {
        run_until([&] { return js("return window.__answer !== undefined;") == Result("true"); },
                  patience);
        return js("return window.__answer;");
    }

    TestWindow w;
};

// `contains` tells GTK which fields of the info are filled in; here the filter has only the
// display name to judge by.
bool filter_accepts(GtkFileFilter* filter, const char* name) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info);
}

TEST_F(WindowServicesTest, OpenFileOffersTheVelkModelFilterInAnyLetterCase) {
    start("velkHost.dialog.openFile({filters: [{name: 'VELK Model', extensions: ['velm']}]})");
    GtkFileChooser* dialog = chooser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(dialog), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_FALSE(gtk_file_chooser_get_select_multiple(dialog));
    GtkFileFilter* filter = gtk_file_chooser_get_filter(dialog);
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "VELK Model");
    for (const char* name : {"flow.velm", "FLOW.VELM", "Flow.VeLm"})
        EXPECT_TRUE(filter_accepts(filter, name)) << name;
    // The extension must come last and follow a dot: "flow.velm.txt" has it in the middle, and
    // "velm" is a bare name without a dot.
    for (const char* name : {"flow.velm.txt", "flow.json", "velm"})
        EXPECT_FALSE(filter_accepts(filter, name)) << name;

    // A cancelled dialog is no error for the page: the promise resolves with null instead of
    // rejecting.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(answer(), Result("{\"v\":null}"));
}

TEST_F(WindowServicesTest, SaveFileStartsAtTheDefaultPathAndAnswersTheChosenPath) {
    const auto folder = w.home.path() / "flows";
    std::filesystem::create_directories(folder);
    start("velkHost.dialog.saveFile({defaultPath: '" + (folder / "hello.velm").string() +
          "', filters: [{name: 'VELK Model', extensions: ['velm']}]})");
    GtkFileChooser* dialog = chooser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(dialog), GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(dialog));
    gchar* name = gtk_file_chooser_get_current_name(dialog);
    EXPECT_STREQ(name, "hello.velm");
    g_free(name);
    // The chooser may give no filename until it has settled on its folder, so accepting at once
    // could answer without a path. Each filename is a fresh string to be freed; g_free takes null
    // as well.
    ASSERT_TRUE(run_until(
        [&] {
            gchar* file = gtk_file_chooser_get_filename(dialog);
            const bool ready = file != nullptr;
            g_free(file);
            return ready;
        },
        patience));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(answer(), Result("{\"v\":\"" + (folder / "hello.velm").string() + "\"}"));
}

TEST_F(WindowServicesTest, PickFolderAnswersNullWhenTheDialogIsClosed) {
    start("velkHost.dialog.pickFolder({})");
    GtkFileChooser* dialog = chooser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(dialog), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    // Closing the window reaches the dialog as GTK_RESPONSE_DELETE_EVENT, not as the cancel
    // response, and the page must get null for that too.
    gtk_window_close(GTK_WINDOW(dialog));
    EXPECT_EQ(answer(), Result("{\"v\":null}"));
}

// No dialog opens here, so answer() follows start() directly. The rejection value has to be a
// plain string: an Error object would turn into "{}" on its way through JSON.
TEST_F(WindowServicesTest, OpenerFailuresRejectWithTheirText) {
    start("velkHost.opener.openPath('/nonexistent/flow.velm')");
    EXPECT_EQ(answer(), Result("{\"e\":\"No such file or directory: /nonexistent/flow.velm\"}"));
    start("velkHost.opener.revealItem('')");
    EXPECT_EQ(answer(), Result("{\"e\":\"no path given\"}"));
    start("velkHost.opener.openUrl('not an address')");
    EXPECT_EQ(answer(), Result("{\"e\":\"invalid address: not an address\"}"));
}

TEST_F(WindowServicesTest, DroppedFilesReachTheDropHandlers) {
    // The registration is awaited before anything is delivered, so the drop cannot arrive ahead of
    // its handler.
    ASSERT_EQ(js("await velkHost.onFileDrop((d) => __drops.push(d)); return true;"),
              Result("true"));
    // The event is handed to the page directly, without a GTK drag. The paths hold a space, a
    // non-ASCII letter and a quote, which must survive the trip through JSON; the quote is
    // expected as \" because run_js answers in JSON again.
    deliver_to_page(w.view(), "drop", file_drop_json({"/tmp/a b/Flüsse.velm", "/x\"y"}));
    ASSERT_TRUE(run_until([&] { return js("return __drops.length;") == Result("1"); }, patience));
    EXPECT_EQ(js("return __drops[0];"),
              Result("{\"paths\":[\"/tmp/a b/Flüsse.velm\",\"/x\\\"y\"]}"));
}

TEST_F(WindowServicesTest, MalformedCallsAreRefused) {
    // Posts straight to the message handler, past velkHost, which is how malformed messages get
    // through at all. `message` is JavaScript source: "7" posts a number, "'[1]'" posts the text
    // of an array.
    const auto error_of = [&](const std::string& message) {
        return js("const r = JSON.parse(await window.webkit.messageHandlers.velk.postMessage(" +
                  message + ")); return [r.ok, r.error];");
    };
    EXPECT_EQ(error_of("'{\"kind\":\"nope\"}'"), Result("[false,\"unknown call kind: nope\"]"));
    EXPECT_EQ(error_of("7"), Result("[false,\"malformed call: expected JSON text\"]"));
    EXPECT_EQ(error_of("'[1]'"), Result("[false,\"malformed call: expected an object\"]"));
    EXPECT_EQ(error_of("'{\"kind\":\"invoke\"}'"),
              Result("[false,\"malformed call: `command` must be a string\"]"));
    // The rest of this text comes from the JSON parser, so only the prefix is compared.
    const Result broken = error_of("'[1,'");
    ASSERT_TRUE(broken.has_value());
    EXPECT_TRUE(broken->starts_with("[false,\"malformed call: ")) << *broken;
}

} // namespace
} // namespace velk::shell::testing
