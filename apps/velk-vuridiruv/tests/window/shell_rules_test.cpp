// The shell's rules that need no display: accelerators, navigation verdicts,
// the page's addresses and MIME types, dropped URIs, dialog options, the
// event batches and the program's command line.

#include "accelerator.hpp"
#include "command_line.hpp"
#include "dialogs.hpp"
#include "file_drop.hpp"
#include "navigation_policy.hpp"
#include "page_bridge.hpp"
#include "page_events.hpp"
#include "page_restart.hpp"
#include "page_scheme.hpp"
#include "velk/base/json/json_reader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::shell {
namespace {

// Each text is split at plus signs into modifiers and one final key, and nullopt means the whole
// accelerator is rejected rather than partly kept. Modifiers match in any letter case and stay in
// the order written. Letters come out in lower case, so CmdOrCtrl+Shift+S gives <Control><Shift>s,
// with Shift carried by its modifier alone.
TEST(Accelerator, MenuNotationBecomesGtkNotation) {
    // The edge rows matter most: in "Ctrl++" the second plus is the key itself, while "CmdOrCtrl+"
    // has no key and fails. F24 is the highest function key accepted, two keys such as O+P are
    // refused, and so are an unknown modifier and the non-ASCII Ö.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"CmdOrCtrl+O", "<Control>o"},
        {"CmdOrCtrl+S", "<Control>s"},
        {"CmdOrCtrl+Shift+S", "<Control><Shift>s"},
        {"CmdOrCtrl+W", "<Control>w"},
        {"CmdOrCtrl+Comma", "<Control>comma"},
        {"ctrl+alt+f5", "<Control><Alt>F5"},
        {"Super+Up", "<Super>Up"},
        {"Ctrl++", "<Control>plus"},
        {"Shift+PageDown", "<Shift>Page_Down"},
        {"F24", "F24"},
        {"", std::nullopt},
        {"CmdOrCtrl+", std::nullopt},
        {"CmdOrCtrl+F25", std::nullopt},
        {"Hyper+O", std::nullopt},
        {"CmdOrCtrl+O+P", std::nullopt},
        {"CmdOrCtrl+Ö", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(gtk_accelerator(text), expected) << text;
}

// A verdict depends on the address together with how the request arose. The page's own address
// loads only in the existing window. Another address goes outside only for a clicked link that
// asks for a new window, through new_window or through Ctrl or Shift, and then only with the http,
// https, mailto or tel scheme.
TEST(Navigation, OnlyThePageLoadsAndLinksForNewWindowsGoOutside) {
    using V = NavigationVerdict;
    struct Case {
        NavigationRequest request;
        V verdict;
    };
    const Case cases[] = {
        {{.uri = "velk://app/index.html"}, V::Allow},
        {{.uri = "VELK://APP/help/index.html"}, V::Allow},
        {{.uri = "velk://app"}, V::Allow},
        {{.uri = "velk://apple/index.html"}, V::Refuse},
        {{.uri = "velk://app/x", .new_window = true}, V::Refuse},
        {{.uri = "https://example.com/"}, V::Refuse},
        {{.uri = "https://example.com/", .link_clicked = true, .mouse_button = 1}, V::Refuse},
        {{.uri = "https://example.com/",
          .new_window = true,
          .link_clicked = true,
          .mouse_button = 1},
         V::OpenExternally},
        {{.uri = "HTTP://example.com/", .link_clicked = true, .mouse_button = 1, .ctrl = true},
         V::OpenExternally},
        {{.uri = "mailto:a@b.c", .link_clicked = true, .mouse_button = 1, .shift = true},
         V::OpenExternally},
        {{.uri = "tel:+41", .new_window = true, .link_clicked = true, .mouse_button = 1},
         V::OpenExternally},
        {{.uri = "https://x/",
          .new_window = true,
          .link_clicked = true,
          .mouse_button = 1,
          .alt = true},
         V::Refuse},
        {{.uri = "https://x/", .new_window = true, .link_clicked = true, .mouse_button = 2},
         V::Refuse},
        {{.uri = "https://x/", .new_window = true}, V::Refuse},
        {{.uri = "file:///etc/passwd", .new_window = true, .link_clicked = true, .mouse_button = 1},
         V::Refuse},
        {{.uri = "ftp://x/", .new_window = true, .link_clicked = true, .mouse_button = 1},
         V::Refuse},
        {{.uri = "javascript:alert(1)",
          .new_window = true,
          .link_clicked = true,
          .mouse_button = 1},
         V::Refuse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judge_navigation(c.request), c.verdict) << c.request.uri;
}

// Percent escapes are decoded before the segments are judged, so %2E%2E is refused just like a
// plain "..". An escaped slash is refused too, because decoding it would add a segment boundary
// the address did not show. A NUL, bytes that are not UTF-8, empty segments and a path without a
// leading slash also give nullopt. A path ending in a slash gets index.html appended.
TEST(PageScheme, AddressesMapIntoTheResourceFolderOnly) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/", "/r/index.html"},
        {"/index.html", "/r/index.html"},
        {"/help/", "/r/help/index.html"},
        {"/js/app.js", "/r/js/app.js"},
        {"/a%20b.css", "/r/a b.css"},
        {"/%C3%A4.svg", "/r/ä.svg"},
        {"/../secret", std::nullopt},
        {"/js/../app.js", std::nullopt},
        {"/js/%2E%2E/app.js", std::nullopt},
        {"/js//app.js", std::nullopt},
        {"/./index.html", std::nullopt},
        {"/a%00b", std::nullopt},
        {"/a%2Fb", std::nullopt},
        {"/%FF", std::nullopt},
        {"relative", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(page_resource_path("/r", path), expected) << path;
}

// Only the text after the last dot counts, so archive.html.gz is not served as HTML. An unknown or
// absent extension falls back to application/octet-stream.
TEST(PageScheme, MimeTypesByExtensionInAnyCase) {
    EXPECT_EQ(page_mime_type("index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(page_mime_type("js/app.JS"), "text/javascript; charset=utf-8");
    EXPECT_EQ(page_mime_type("css/page.css"), "text/css; charset=utf-8");
    EXPECT_EQ(page_mime_type("assets/logo.svg"), "image/svg+xml");
    EXPECT_EQ(page_mime_type("data.json"), "application/json");
    EXPECT_EQ(page_mime_type("font.woff2"), "font/woff2");
    EXPECT_EQ(page_mime_type("notes"), "application/octet-stream");
    EXPECT_EQ(page_mime_type("archive.html.gz"), "application/octet-stream");
}

// URIs that cannot become a local path are dropped without failing the rest, and the survivors
// keep their order. Six go in here and two come out: a file URI naming a remote host and one with
// no path are left out along with the other schemes.
TEST(FileDrop, OnlyLocalFilesBecomePaths) {
    EXPECT_EQ(dropped_paths({"file:///home/u/flow.velm", "https://example.com/x.velm",
                             "FILE:///tmp/a%20b/%C3%A4.velm", "file://remote-host/x",
                             "file:", "mailto:x@y"}),
              (std::vector<std::string>{"/home/u/flow.velm", "/tmp/a b/ä.velm"}));
    EXPECT_TRUE(dropped_paths({}).empty());
}

// Each letter becomes a bracket pair holding both cases, which makes a case-sensitive glob match
// either. Dots and digits stay as they are, and a question mark is bracketed so that it matches
// itself and not any character. A lone "*" stays the match-everything pattern, without the "*."
// prefix.
TEST(Dialogs, ExtensionPatternsIgnoreLetterCase) {
    EXPECT_EQ(extension_pattern("velm"), "*.[vV][eE][lL][mM]");
    EXPECT_EQ(extension_pattern("*"), "*");
    EXPECT_EQ(extension_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
    EXPECT_EQ(extension_pattern("a?1"), "*.[aA][?]1");
}

TEST(Dialogs, OptionsAreReadLeniently) {
    const auto read = [](const char* text) {
        // The parsed value lives only until the lambda returns, so the options checked below must
        // not point into it.
        auto value = json::parse_json(text);
        EXPECT_TRUE(value.has_value()) << text;
        return read_dialog_options(*value);
    };
    // Only the first of the four filters survives, and it loses its empty extension. The others
    // have no extensions, no name, or are not an object at all.
    const DialogOptions full = read(
        R"({"filters":[{"name":"VELK Model","extensions":["velm",""]},{"name":"no extensions","extensions":[]},
            {"extensions":["x"]},7],"defaultPath":"/tmp/a.velm","title":"Pick"})");
    // This has to be an ASSERT, because the next lines index filters[0].
    ASSERT_EQ(full.filters.size(), 1u);
    EXPECT_EQ(full.filters[0].name, "VELK Model");
    EXPECT_EQ(full.filters[0].extensions, std::vector<std::string>{"velm"});
    EXPECT_EQ(full.default_path, "/tmp/a.velm");
    EXPECT_EQ(full.title, "Pick");

    // A member of the wrong type counts as absent instead of failing the whole read, and so does
    // null. A root that is not an object likewise yields no filters.
    const DialogOptions odd = read(R"({"filters":"velm","defaultPath":null,"title":3})");
    EXPECT_TRUE(odd.filters.empty());
    EXPECT_FALSE(odd.default_path);
    EXPECT_FALSE(odd.title);
    EXPECT_TRUE(read("[1]").filters.empty());
}

TEST(PageAnswers, AnswersAndBatchesAreJson) {
    // The value is already JSON text and is inserted as it is; passing plain text here would break
    // the answer. The error message, in contrast, is plain text and gets quoted and escaped.
    EXPECT_EQ(ok_answer("[1,2]"), R"({"ok":true,"value":[1,2]})");
    EXPECT_EQ(error_answer("Command \"x\" not found\n"),
              R"({"ok":false,"error":"Command \"x\" not found\n"})");
    // Each event becomes a name and payload pair, with the payload kept as a JSON string, so the
    // receiver has to parse it a second time. Even the payload null arrives as the string "null".
    EXPECT_EQ(PageEvents::batch_json({{"menu:open", "null"}, {"a", "{\"t\":\"</script>\"}"}}),
              R"([["menu:open","null"],["a","{\"t\":\"</script>\"}"]])");
    EXPECT_EQ(file_drop_json({"/a", "/b\"c"}), R"({"paths":["/a","/b\"c"]})");
}

// A crash is measured from the moment the previous restart took place, which is the crash time
// plus its wait. The crash at 61'200 waits 2'000, so that restart falls at 63'200 and the crash at
// 63'300 is only 100 ms later: the wait doubles to 4'000. Doubling 16'000 would give 32'000, which
// the cap holds at 30'000. The restart at 151'700 is followed by 10 s of calm, so 161'700 starts
// again from 0.
TEST(PageRestart, CloseRestartsWaitLongerAndACalmSpellStartsOver) {
    // Each row: when the web process ended (ms, monotonic), and the wait.
    const std::pair<std::uint64_t, std::uint64_t> crashes[] = {
        {5'000, 0},      // the first restart is at once
        {60'000, 0},     // long after: a fresh crash
        {60'100, 1'000}, // soon after the restart: wait
        {61'200, 2'000}, // 100 ms after that restart took place
        {63'300, 4'000},   {67'400, 8'000}, {75'500, 16'000}, {91'600, 30'000}, // capped
        {121'700, 30'000},                                                      // still close
        {161'700, 0}, // 10 s after the last restart took place
        {100, 1'000}, // a clock set back counts as no time passed
    };
    // One object serves all rows, since each wait depends on the crashes before it. Reordering or
    // removing a row changes what the later ones should expect.
    PageRestartPacing pacing;
    for (const auto& [now, wait] : crashes)
        EXPECT_EQ(pacing.next_wait_ms(now), wait) << "at " << now;
}

// A relative name is joined to the working directory as written, without resolving "..", and an
// absolute one works even when that directory is unknown. After "--" a leading dash belongs to a
// file name, and the "--" itself is not counted, so two names behind it are reported as 2.
TEST(CommandLineTest, OneFileOpensAbsoluteAndAnythingElseIsAUsageError) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string working_dir;
        // Stays nullopt in an accepted row when no file was named, which is a valid start and not
        // an error.
        std::optional<std::string> file; // when accepted
        std::string error;               // when refused
    };
    const std::string usage = "; usage: velk-vuridiruv [FILE.velm]";
    const Case cases[] = {
        {{}, "/home/u", std::nullopt, ""},
        {{"/flows/a b.velm"}, "/home/u", "/flows/a b.velm", ""},
        {{"a.velm"}, "/home/u", "/home/u/a.velm", ""},
        {{"sub/../ä.VELM"}, "/home/u", "/home/u/sub/../ä.VELM", ""},
        {{"/flows/a.velm"}, "", "/flows/a.velm", ""},
        {{"--", "-x.velm"}, "/home/u", "/home/u/-x.velm", ""},
        {{"a.velm", "b.velm"},
         "/home/u",
         std::nullopt,
         "velk-vuridiruv: one file at most, not 2" + usage},
        {{"--", "a.velm", "b.velm"},
         "/home/u",
         std::nullopt,
         "velk-vuridiruv: one file at most, not 2" + usage},
        {{"--help"}, "/home/u", std::nullopt, "velk-vuridiruv: unknown option --help" + usage},
        {{"a.velm", "-v"}, "/home/u", std::nullopt, "velk-vuridiruv: unknown option -v" + usage},
        {{""}, "/home/u", std::nullopt, "velk-vuridiruv: an empty file name" + usage},
        {{"a.velm"},
         "",
         std::nullopt,
         "velk-vuridiruv: the working directory is unknown, so a.velm cannot be found" + usage},
    };
    for (const Case& c : cases) {
        const auto read = read_command_line(c.arguments, c.working_dir);
        std::string shown;
        // Quoting each argument keeps an empty one or one with spaces visible in a failure
        // message.
        for (const auto argument : c.arguments)
            shown += "'" + std::string(argument) + "' ";
        // An empty error marks a row that must be accepted.
        if (c.error.empty()) {
            // The streamed read.error() is evaluated only when the assertion fails, so it is not
            // touched while read holds a value. ASSERT also leaves the test before read->file
            // could be used without one.
            ASSERT_TRUE(read.has_value()) << shown << read.error();
            EXPECT_EQ(read->file, c.file) << shown;
        } else {
            ASSERT_FALSE(read.has_value()) << shown;
            EXPECT_EQ(read.error(), c.error) << shown;
            // Whatever the cause, the refusal must fit on one line, usage text included.
            EXPECT_EQ(read.error().find('\n'), std::string::npos) << shown;
        }
    }
}

} // namespace
} // namespace velk::shell
