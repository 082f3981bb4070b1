// The two-language tables, localized errors and the language switch.

#include "temp_home.hpp"
#include "velk/app/config.hpp"
#include "velk/app/menu_model.hpp"
#include "velk/app/texts.hpp"
#include "velk/base/json/json_error.hpp"
#include "velk/core/envelope.hpp"
#include "velk/parser/load_error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace velk::app {
namespace {

using testing::FileSizeLimit;
using testing::read_file;
using testing::TempHome;

// Keeps the table's order and any repeated key, so comparing the result with a literal list pins
// down order, spelling and uniqueness at once. The views own nothing: the text behind the keys
// must outlive the vector.
std::vector<std::string_view> keys_of(std::span<const TextEntry> table) {
    std::vector<std::string_view> keys;
    for (const TextEntry& entry : table)
        keys.push_back(entry.key);
    return keys;
}

TEST(TextTablesTest, EveryKeyOnceInItsTable) {
    // The whole vector is compared, so a label that is added, moved or dropped in the table needs
    // the same change at the same place here.
    EXPECT_EQ(keys_of(menu_label_table()),
              (std::vector<std::string_view>{"menu.file",     "menu.open",     "menu.save",
                                             "menu.saveAs",   "menu.reveal",   "menu.closeFlow",
                                             "menu.settings", "menu.quit",     "menu.edit",
                                             "menu.undo",     "menu.redo",     "menu.cut",
                                             "menu.copy",     "menu.paste",    "menu.selectAll",
                                             "menu.window",   "menu.minimize", "menu.maximize",
                                             "menu.zoom",     "menu.help",     "menu.handbook"}));
    // These templates take the application's name. They sit apart from the plain labels, and
    // menu_label doesn't find them: it answers "·" for "menu.about".
    EXPECT_EQ(keys_of(named_label_table()),
              (std::vector<std::string_view>{"menu.quit.named", "menu.about"}));
    EXPECT_EQ(keys_of(error_template_table()),
              (std::vector<std::string_view>{
                  "err.save", "err.parse", "err.dslParse", "err.reorder", "err.encrypt",
                  "err.decrypt", "err.envelope", "err.fileRead", "err.fileUtf8", "err.decryptUtf8",
                  "err.contextParse", "err.firstRunDemo", "err.runsDir", "err.homeDir",
                  "err.runsDirUnwritable", "err.tooManySteps"}));
}

TEST(TextTablesTest, TextsFollowTheTableRules) {
    for (auto table : {menu_label_table(), named_label_table(), error_template_table()}) {
        for (const TextEntry& entry : table) {
            for (std::string_view text : {entry.de, entry.en}) {
                SCOPED_TRACE(text);
                EXPECT_FALSE(text.empty());
                // "…" always follows a plain blank.
                for (std::size_t at = text.find("…"); at != std::string_view::npos;
                     at = text.find("…", at + 1)) {
                    // Stops the test at a leading "…", because at - 1 would wrap around and the
                    // next line would read outside the text. Searching on from at + 1 lands inside
                    // the three-byte character, which is harmless: its later bytes can't start
                    // another match.
                    ASSERT_GT(at, 0U);
                    EXPECT_EQ(text[at - 1], ' ');
                }
                // A no-break space looks like a plain blank in an editor, so it is searched for by
                // code point, anywhere in the text and not just before "…".
                EXPECT_EQ(text.find("\u00A0"), std::string_view::npos);
            }
        }
    }
    // Both languages need the placeholder, or the name would vanish from one of them.
    for (const TextEntry& entry : named_label_table()) {
        EXPECT_NE(entry.de.find("{}"), std::string_view::npos);
        EXPECT_NE(entry.en.find("{}"), std::string_view::npos);
    }
    // Filled from both languages: a key whose {0} is missing in just one of them lands here too
    // and fails the comparison after the loop.
    std::set<std::string_view> without_placeholder;
    for (const TextEntry& entry : error_template_table()) {
        for (std::string_view text : {entry.de, entry.en}) {
            const std::size_t first = text.find("{0}");
            if (first == std::string_view::npos)
                without_placeholder.insert(entry.key);
            else
                EXPECT_EQ(text.find("{0}", first + 1), std::string_view::npos) << text;
            // Only the step limit's text names a second detail.
            EXPECT_EQ(text.find("{1}") != std::string_view::npos, entry.key == "err.tooManySteps")
                << text;
        }
    }
    // These two texts stand alone, so a detail passed with them is dropped.
    EXPECT_EQ(without_placeholder, (std::set<std::string_view>{"err.runsDir", "err.homeDir"}));
}

TEST(TextTablesTest, MenuLabels) {
    struct Case {
        std::string_view key;
        std::string_view lang;
        std::string_view label;
    };
    // German needs exactly "de"; "DE", "de-AT" and the empty code all give the English label.
    // Codes are thus expected to be normalized before they get here. A key that isn't in the plain
    // table, even one that differs just in case such as "Menu.file", gives "·" in either language.
    const Case cases[] = {
        {"menu.open", "de", "Öffnen …"},
        {"menu.open", "en", "Open …"},
        {"menu.saveAs", "de", "Speichern unter …"},
        {"menu.reveal", "de", "Im Dateimanager zeigen"},
        {"menu.reveal", "en", "Show in File Manager"},
        {"menu.closeFlow", "de", "Flow schließen"},
        {"menu.selectAll", "de", "Alles auswählen"},
        {"menu.selectAll", "en", "Select All"},
        {"menu.paste", "de", "Einsetzen"},
        {"menu.handbook", "de", "VELK-Handbuch"},
        {"menu.handbook", "en", "VELK Handbook"},
        {"menu.zoom", "de", "Zoomen"},
        {"menu.file", "DE", "File"},
        {"menu.file", "de-AT", "File"},
        {"menu.file", "", "File"},
        {"menu.unknown", "de", "·"},
        {"menu.unknown", "en", "·"},
        {"menu.about", "en", "·"},
        {"Menu.file", "en", "·"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menu_label(c.key, c.lang), c.label) << c.key << " " << c.lang;
}

TEST(TextTablesTest, NamedLabels) {
    EXPECT_EQ(menu_label_with_name("menu.about", "en", "VELK Reader"), "About VELK Reader …");
    EXPECT_EQ(menu_label_with_name("menu.about", "de", "VELK Reader"), "Über VELK Reader …");
    EXPECT_EQ(menu_label_with_name("menu.quit.named", "de", "VELK Reader"), "VELK Reader beenden");
    EXPECT_EQ(menu_label_with_name("menu.quit.named", "en", "VELK Reader"), "Quit VELK Reader");
    // A name that itself holds the placeholder is inserted as it is and not expanded again.
    EXPECT_EQ(menu_label_with_name("menu.about", "en", "{}"), "About {} …");
    // A key outside the named table comes back as the text itself, unlike menu_label, which
    // answers "·". The empty key below follows the same rule and gives an empty text.
    EXPECT_EQ(menu_label_with_name("menu.file", "en", "VELK Reader"), "menu.file");
    EXPECT_EQ(menu_label_with_name("", "de", "VELK Reader"), "");
}

TEST(TextTablesTest, ErrorTexts) {
    struct Case {
        std::string_view key;
        std::string_view lang;
        std::string_view detail;
        std::string_view text;
    };
    // An unknown key serves as its own template: "err.unknown" comes back unchanged, and "my {0}
    // and {0}" with "d" becomes "my d and d", both places filled. A {0} inside the detail stays as
    // it is, and an empty detail leaves the blank after the colon.
    const Case cases[] = {
        {"err.save", "de", "x", "Speichern fehlgeschlagen: x"},
        {"err.save", "en", "x", "Save failed: x"},
        {"err.save", "DE", "x", "Save failed: x"},
        {"err.save", "", "x", "Save failed: x"},
        {"err.fileRead", "de", "No such file or directory (os error 2)",
         "Datei kann nicht gelesen werden: No such file or directory (os error 2)"},
        {"err.decryptUtf8", "de", "d", "Entschlüsselter Inhalt ist kein UTF-8: d"},
        {"err.envelope", "en", "d", "Envelope serialization failed: d"},
        {"err.firstRunDemo", "de", "d", "First-Run-Demo-Schreiben fehlgeschlagen: d"},
        {"err.runsDir", "en", "ignored", "Runs directory not resolvable"},
        {"err.homeDir", "de", "ignored", "Home-Verzeichnis nicht ermittelbar"},
        {"err.runsDirUnwritable", "en", "Read-only file system (os error 30)",
         "The run was not started: the record directory is not writable (Read-only file system "
         "(os error 30)). A run without a record would not be verifiable."},
        {"err.runsDirUnwritable", "de", "E",
         "Der Lauf wurde nicht gestartet: In das Nachweis-Verzeichnis kann nicht geschrieben "
         "werden (E). Ein Lauf ohne Nachweis wäre nicht nachvollziehbar."},
        {"err.parse", "en", "a {0} b", "Parse error: a {0} b"},
        {"err.unknown", "de", "x", "err.unknown"},
        {"my {0} and {0}", "en", "d", "my d and d"},
        {"err.parse", "de", "", "Parse-Fehler: "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_text(c.key, c.lang, c.detail), c.text) << c.key << " " << c.lang;
}

TEST(TextTablesTest, ErrorTextsWithTwoDetails) {
    // The details arrive as finished text. Grouping the digits for the language is the caller's
    // part, in the form that count_text gives.
    EXPECT_EQ(error_text("err.tooManySteps", "de", "300.000", "20.000"),
              "Der Flow ist zu groß zum Anzeigen: Er hat 300.000 Schritte, angezeigt werden "
              "höchstens 20.000.");
    EXPECT_EQ(error_text("err.tooManySteps", "en", "300,000", "20,000"),
              "The flow is too large to show: it has 300,000 steps, at most 20,000 can be shown.");
    // Neither detail is searched for the other's placeholder.
    EXPECT_EQ(error_text("{0}|{1}|{2}", "en", "a{1}", "b{0}"), "a{1}|b{0}|{2}");
}

TEST(TextTablesTest, CountsAreGroupedByThreeInTheLanguage) {
    struct Case {
        std::uint64_t count;
        std::string_view lang;
        std::string_view text;
    };
    // Digits are grouped from the right: 999 has no separator, 1000 gets its first and 1234567 has
    // two. The point belongs to exactly "de"; "DE" gets commas like English.
    const Case cases[] = {
        {0, "de", "0"},
        {999, "en", "999"},
        {1000, "de", "1.000"},
        {20000, "en", "20,000"},
        {300000, "de", "300.000"},
        {1234567, "en", "1,234,567"},
        {1234567, "DE", "1,234,567"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(count_text(c.count, c.lang), c.text) << c.count << " " << c.lang;
}

TEST(Utf8ErrorTest, FirstFaultAsADecoderReportsIt) {
    struct Case {
        std::string_view bytes;
        // No error means that the bytes are valid to the end. Otherwise the first member is the
        // index where the faulty sequence starts and the second its length, which is absent when
        // the input ends inside a sequence that could still have been completed.
        std::optional<Utf8Error> error;
        std::string_view message;
    };
    // The length counts the bytes that fitted before the sequence broke. In E2 82 'x' two bytes
    // fit, so it is 2; in E2 28 the second byte can't continue the first, so it is 1, as for ED
    // A0, where A0 isn't allowed after ED. Index 20 below is 7 digits, 3 bytes of "€" and 10 more
    // characters. Some literals are split because a hex escape would otherwise swallow the digits
    // or letters a to f after it.
    const Case cases[] = {
        {"plain ä €", std::nullopt, ""},
        {"ab\xFF", Utf8Error{2, 1}, "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\xC3", Utf8Error{0, std::nullopt}, "incomplete utf-8 byte sequence from index 0"},
        {"a\xE2\x82", Utf8Error{1, std::nullopt}, "incomplete utf-8 byte sequence from index 1"},
        {"\xF0\x90\x80", Utf8Error{0, std::nullopt}, "incomplete utf-8 byte sequence from index 0"},
        {"\xE2\x82x", Utf8Error{0, 2}, "invalid utf-8 sequence of 2 bytes from index 0"},
        {"\xE2\x28\xA1", Utf8Error{0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xED\xA0\x80", Utf8Error{0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xC0\xAF", Utf8Error{0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},
        {"xy\x80", Utf8Error{2, 1}, "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\xF0\x90\x80x", Utf8Error{0, 3}, "invalid utf-8 sequence of 3 bytes from index 0"},
        // Faults after, inside and at the end of runs of eight ASCII bytes.
        {"0123456789abcdef\xFF", Utf8Error{16, 1},
         "invalid utf-8 sequence of 1 bytes from index 16"},
        {"abcdefg\xFFhijklmnop", Utf8Error{7, 1}, "invalid utf-8 sequence of 1 bytes from index 7"},
        {"0123456\xE2\x82\xAC"
         "89abcdefgh\xC3",
         Utf8Error{20, std::nullopt}, "incomplete utf-8 byte sequence from index 20"},
        {"01234567\xC3\xA9\xC3\xA9"
         "abcdefgh",
         std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const std::optional<Utf8Error> found = Utf8Error::find(c.bytes);
        EXPECT_EQ(found, c.error) << c.message;
        // A fault that was expected but not found has already been reported by the comparison
        // above; this guard just keeps the empty optional from being dereferenced.
        if (found) {
            EXPECT_EQ(found->message(), c.message);
        }
    }
}

TEST(LocalizedErrorTest, DetailOfEveryErrorKindInTheConfiguredLanguage) {
    TempHome home;
    const AppEnv& env = home.env();
    VelkConfig german;
    // Upper case on purpose: error_text alone would answer "DE" in English, so the German texts
    // below show that the stored code is normalized on the way.
    german.lang = "DE";
    ASSERT_TRUE(store_config(env, german).has_value());

    EXPECT_EQ(localized_error(env, "err.parse", LoadError::unknown_kind(3, "bogus")),
              "Parse-Fehler: element 3: unknown kind 'bogus'");
    EXPECT_EQ(
        localized_error(env, "err.contextParse", json::JsonError{"trailing characters", 2, 5}),
        "Context-Parse-Fehler: trailing characters at line 2 column 5");
    EXPECT_EQ(localized_error(env, "err.envelope", json::JsonError{"invalid type", 0, 0}),
              "Envelope-Serialisierung fehlgeschlagen: invalid type");
    // The words appear twice because the template's prefix is followed by the CryptoError's own
    // detail, which begins the same way.
    EXPECT_EQ(localized_error(env, "err.decrypt", CryptoError::decrypt()),
              "Entschlüsselung fehlgeschlagen: Entschlüsselung fehlgeschlagen — falscher Key oder "
              "Datei beschädigt");
    EXPECT_EQ(localized_error(env, "err.fileUtf8", *Utf8Error::find("a\xFF")),
              "Datei ist kein gültiges UTF-8: invalid utf-8 sequence of 1 bytes from index 1");
    // The system's message is not translated, and the error number follows it in brackets. The
    // generic category further down gives the same form.
    EXPECT_EQ(localized_error(env, "err.fileRead", std::error_code(ENOENT, std::system_category())),
              "Datei kann nicht gelesen werden: No such file or directory (os error 2)");
    EXPECT_EQ(localized_error(env, "err.save", "disk on fire"),
              "Speichern fehlgeschlagen: disk on fire");

    // Each call reads the configuration anew.
    ASSERT_TRUE(store_config(env, VelkConfig{}).has_value());
    EXPECT_EQ(localized_error(env, "err.save", std::error_code(ENOSPC, std::generic_category())),
              "Save failed: No space left on device (os error 28)");
}

// Reads the labels off the menu nodes in entry order. expected_labels walks the same entries, so
// the two lists match index by index.
std::vector<std::string> all_labels(const MenuModel& menu) {
    std::vector<std::string> labels;
    for (const MenuLabels::Entry& entry : menu.labels.entries())
        labels.push_back(entry.node->label());
    return labels;
}

std::vector<std::string> expected_labels(const MenuModel& menu, std::string_view lang) {
    std::vector<std::string> labels;
    for (const MenuLabels::Entry& entry : menu.labels.entries()) {
        // The one key handled here that needs the application's name. An entry with another key of
        // the named table would have to take this branch too, since menu_label would answer "·"
        // for it.
        labels.push_back(entry.key == "menu.about"
                             ? menu_label_with_name(entry.key, lang, menu.labels.app_name())
                             : std::string(menu_label(entry.key, lang)));
    }
    return labels;
}

TEST(SetLangTest, StoresTheNormalizedCodeAndRelabelsEveryEntry) {
    TempHome home;
    const AppEnv& env = home.env();
    VelkConfig before;
    before.window = {1000, 600, -6, 3};
    before.theme = "dark";
    // The blanks around the path must survive loading and storing, as the comparison with the
    // whole configuration below demands.
    before.flows_base_dir = " /b ";
    ASSERT_TRUE(store_config(env, before).has_value());
    // The menu is const and is still relabelled: set_lang gets the labels as const and changes the
    // text of the nodes they refer to.
    const MenuModel menu = build_app_menu(current_lang(env), "VELK Reader");
    ASSERT_EQ(all_labels(menu), expected_labels(menu, "en"));

    ASSERT_TRUE(set_lang(env, "DE", &menu.labels).has_value());
    VelkConfig after = before;
    after.lang = "de";
    EXPECT_EQ(load_config(env), after);
    EXPECT_EQ(get_lang(env), "de");
    EXPECT_EQ(all_labels(menu), expected_labels(menu, "de"));
    // Checked against a literal because expected_labels builds its texts with the label functions
    // themselves and would not notice a wrong one.
    EXPECT_EQ(menu.find_item("about")->label(), "Über VELK Reader …");

    // An unsupported language is no error: English is stored and shown.
    ASSERT_TRUE(set_lang(env, "fr", &menu.labels).has_value());
    EXPECT_EQ(load_config(env).lang, "en");
    EXPECT_EQ(all_labels(menu), expected_labels(menu, "en"));

    // Without a built menu only the language is stored.
    ASSERT_TRUE(set_lang(env, "de-AT", nullptr).has_value());
    EXPECT_EQ(load_config(env).lang, "de");
    EXPECT_EQ(all_labels(menu), expected_labels(menu, "en"));
}

TEST(SetLangTest, FailedWriteAnswersItsOwnTextAndKeepsLabelsAndFile) {
    {
        TempHome home;
        // A directory in the place of the configuration file makes the write fail with "Is a
        // directory".
        std::filesystem::create_directories(home.config_file());
        const MenuModel menu = build_app_menu("en", "VELK Reader");
        auto answer = set_lang(home.env(), "de", &menu.labels);
        ASSERT_FALSE(answer.has_value());
        // The bare system text, without the "Save failed" prefix of err.save.
        EXPECT_EQ(answer.error(), "Is a directory (os error 21)");
        EXPECT_EQ(all_labels(menu), expected_labels(menu, "en"));
    }
    {
        TempHome home;
        VelkConfig english;
        english.lang = "en";
        english.theme = "light";
        ASSERT_TRUE(store_config(home.env(), english).has_value());
        const std::string file = read_file(home.config_file());
        const MenuModel menu = build_app_menu("en", "VELK Reader");
        // Declared outside the block so that the limit is gone before the checks read files. A
        // default-constructed answer means success, so the failure asserted below can come from
        // nothing but the call.
        std::expected<void, std::string> answer;
        {
            const FileSizeLimit limit(8);
            answer = set_lang(home.env(), "de", &menu.labels);
        }
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), "File too large (os error 27)");
        // Byte for byte the old content: a write that fails partway must neither truncate nor
        // replace the file.
        EXPECT_EQ(read_file(home.config_file()), file);
        // The labels may change only once the language is stored; otherwise the menu would show
        // German while the configuration still says English.
        EXPECT_EQ(all_labels(menu), expected_labels(menu, "en"));
        EXPECT_EQ(current_lang(home.env()), "en");
    }
}

} // namespace
} // namespace velk::app
