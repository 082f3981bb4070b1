// The configuration store: the file's exact bytes, the reading rules, the
// language and theme read from it, and failed writes.

#include "temp_home.hpp"
#include "velk/app/config.hpp"
#include "velk/base/json/json_reader.hpp"
#include "wire/config_json.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <vector>

namespace velk::app {

// Checks how a configuration record goes to its JSON file and back, and how the language and theme
// follow from the stored record and the process environment. Tests that touch the file create a
// temporary home of their own, so no state passes between them through it. The reading rules sit
// in one table that is run both through load_config, which hides a bad file behind the defaults,
// and through read_config_record, which reports it. PrintTo lets GoogleTest show a record as JSON
// when a comparison fails; it stays outside the unnamed namespace because argument-dependent
// lookup would not find it there.
void PrintTo(const VelkConfig& config, std::ostream* out) {
    *out << config_json(config);
}

namespace {

using testing::FileSizeLimit;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

// The exact bytes expected for a default record: two-space indentation, absent values written as
// null instead of being left out, and no newline at the end.
constexpr std::string_view default_file = "{\n"
                                          "  \"window\": {\n"
                                          "    \"width\": 1200,\n"
                                          "    \"height\": 800,\n"
                                          "    \"x\": null,\n"
                                          "    \"y\": null\n"
                                          "  },\n"
                                          "  \"run\": {\n"
                                          "    \"stepDelayMs\": 800\n"
                                          "  },\n"
                                          "  \"lang\": null,\n"
                                          "  \"flowsBaseDir\": null,\n"
                                          "  \"theme\": null\n"
                                          "}";

// Differs from the default in every setting, with values that are easy to lose: a negative x, a
// delay of 0 that must not turn back into 800, and text with outer blanks, quotes, a non-ASCII
// letter and a tab.
VelkConfig full_record() {
    VelkConfig config;
    config.window = {1500, 900, -6, 3};
    config.run.step_delay_ms = 0;
    config.lang = "Deutsch";
    config.flows_base_dir = "  /data/VELK \"ä\"\t";
    config.theme = "Dark";
    return config;
}

TEST(ConfigStoreTest, DefaultRecordIsWrittenAsTheFourteenLineFile) {
    TempHome home;
    ASSERT_TRUE(store_config(home.env(), VelkConfig{}).has_value());

    const std::string text = read_file(home.config_file());
    EXPECT_EQ(text, default_file);
    // Counting the newlines separately catches an added final newline with a clear number, 14
    // instead of 13.
    EXPECT_EQ(std::ranges::count(text, '\n'), 13); // 14 lines, none after the last brace
    EXPECT_EQ(config_json(VelkConfig{}),
              R"({"window":{"width":1200,"height":800,"x":null,"y":null},)"
              R"("run":{"stepDelayMs":800},"lang":null,"flowsBaseDir":null,"theme":null})");
}

TEST(ConfigStoreTest, FullRecordIsWrittenExactlyAndReadBackEqual) {
    TempHome home;
    ASSERT_TRUE(save_config(home.env(), full_record()).has_value());

    // The quotes and the tab are escaped while the letter ä stays as UTF-8, and the leading blanks
    // of the path are kept.
    EXPECT_EQ(read_file(home.config_file()), "{\n"
                                             "  \"window\": {\n"
                                             "    \"width\": 1500,\n"
                                             "    \"height\": 900,\n"
                                             "    \"x\": -6,\n"
                                             "    \"y\": 3\n"
                                             "  },\n"
                                             "  \"run\": {\n"
                                             "    \"stepDelayMs\": 0\n"
                                             "  },\n"
                                             "  \"lang\": \"Deutsch\",\n"
                                             "  \"flowsBaseDir\": \"  /data/VELK \\\"ä\\\"\\t\",\n"
                                             "  \"theme\": \"Dark\"\n"
                                             "}");
    // Equality after reading back shows that the escapes are undone and that nothing is trimmed or
    // normalised on the way.
    EXPECT_EQ(get_config(home.env()), full_record());
    EXPECT_EQ(config_json(full_record()),
              R"({"window":{"width":1500,"height":900,"x":-6,"y":3},"run":{"stepDelayMs":0},)"
              R"("lang":"Deutsch","flowsBaseDir":"  /data/VELK \"ä\"\t","theme":"Dark"})");
}

TEST(ConfigStoreTest, SavingAnEmptyRecordResetsEverySetting) {
    TempHome home;
    ASSERT_TRUE(store_config(home.env(), full_record()).has_value());
    // An empty object is a valid record with every setting at its default. Saving it replaces the
    // whole file and does not merge with the full record stored before.
    auto empty = read_config_record(std::string_view("{}"));
    ASSERT_TRUE(empty.has_value());
    ASSERT_TRUE(save_config(home.env(), *empty).has_value());
    EXPECT_EQ(read_file(home.config_file()), default_file);
}

// One text for the configuration file and what reading it must give. An expected default record
// and none load alike, but only the first counts as a successful read.
struct ReadingCase {
    std::string_view name;
    std::string_view text;
    // None: the file falls back to the default record whole.
    std::optional<VelkConfig> expected;
};

VelkConfig with_lang(std::string lang) {
    VelkConfig config;
    config.lang = std::move(lang);
    return config;
}

VelkConfig with_window(WindowConfig window, std::optional<std::string> lang = std::nullopt) {
    VelkConfig config;
    config.window = window;
    config.lang = std::move(lang);
    return config;
}

// Takes the full 64-bit range because the table goes up to the largest unsigned value.
VelkConfig with_delay(std::uint64_t delay) {
    VelkConfig config;
    config.run.step_delay_ms = delay;
    return config;
}

// Records may be objects or arrays in field order. An object's window needs width and height, and
// its array form exactly four elements, while run may be empty. The outer array may stop early,
// but the elements it has must be valid: [] gives the defaults and [null] fails because a window
// cannot be null. A known key given twice is refused even with equal values, whereas unknown keys
// are skipped, repeated or not.
std::vector<ReadingCase> reading_cases() {
    // The record of the positional text [[1, 2, 3, null], [5], "de", null, "dark"], whose elements
    // are window, run, lang, flowsBaseDir and theme.
    VelkConfig array_form;
    array_form.window = {1, 2, 3, std::nullopt};
    array_form.run.step_delay_ms = 5;
    array_form.lang = "de";
    array_form.theme = "dark";
    // A null lang reads the same as a missing one, so only the theme differs from the default.
    VelkConfig theme_only;
    theme_only.theme = "light";
    // Number limits are tested on both sides: a delay of 18446744073709551615 is read and one more
    // is refused, as with 4294967295 for the width. Whole values written as 800.0 or 8e2 are
    // refused too, since they are not integers in JSON form.
    return {
        {"empty object", "{}", VelkConfig{}},
        {"empty array", "[]", VelkConfig{}},
        {"blanks around", " \r\n\t{\"lang\": \"de\"}\n\t \r", with_lang("de")},
        {"byte-order mark", "\xEF\xBB\xBF{\"lang\": \"de\"}", std::nullopt},
        {"text after the value", "{\"lang\": \"de\"} x", std::nullopt},
        {"two values", "{\"lang\": \"de\"}{}", std::nullopt},
        {"null", "null", std::nullopt},
        {"string", "\"de\"", std::nullopt},
        {"number", "1", std::nullopt},
        {"empty file", "", std::nullopt},
        {"window without width",
         R"({"window": {"height": 700, "x": 5, "y": 6}, "lang": "de", "theme": "dark"})",
         std::nullopt},
        {"window without height", R"({"window": {"width": 700}, "lang": "de"})", std::nullopt},
        {"window null", R"({"window": null, "lang": "de"})", std::nullopt},
        {"window a number", R"({"window": 5})", std::nullopt},
        {"window x and y null", R"({"window": {"width": 7, "height": 8, "x": null, "y": null}})",
         with_window({7, 8, std::nullopt, std::nullopt})},
        {"window y only", R"({"window": {"width": 7, "height": 8, "y": -1}, "lang": "en"})",
         with_window({7, 8, std::nullopt, -1}, "en")},
        {"window array", R"({"window": [7, 8, null, 4]})", with_window({7, 8, std::nullopt, 4})},
        {"window array of three", R"({"window": [7, 8, null]})", std::nullopt},
        {"window array of five", R"({"window": [7, 8, 1, 2, 3]})", std::nullopt},
        {"window key twice", R"({"window": {"width": 7, "width": 7, "height": 8}})", std::nullopt},
        {"unknown window key", R"({"window": {"width": 7, "height": 8, "z": [1, {}]}})",
         with_window({7, 8, std::nullopt, std::nullopt})},
        {"run without delay", R"({"run": {}, "lang": "de"})", with_lang("de")},
        {"run array empty", R"({"run": []})", VelkConfig{}},
        {"run array of one", R"({"run": [0]})", with_delay(0)},
        {"run array of two", R"({"run": [1, 2]})", std::nullopt},
        {"run null", R"({"run": null})", std::nullopt},
        {"delay 800.0", R"({"run": {"stepDelayMs": 800.0}, "lang": "de"})", std::nullopt},
        {"delay 8e2", R"({"run": {"stepDelayMs": 8e2}})", std::nullopt},
        {"delay as text", R"({"run": {"stepDelayMs": "800"}})", std::nullopt},
        {"delay negative", R"({"run": {"stepDelayMs": -1}})", std::nullopt},
        {"delay u64 max", R"({"run": {"stepDelayMs": 18446744073709551615}})",
         with_delay(18446744073709551615ULL)},
        {"delay beyond u64", R"({"run": {"stepDelayMs": 18446744073709551616}})", std::nullopt},
        {"width u32 max", R"({"window": {"width": 4294967295, "height": 0}})",
         with_window({4294967295U, 0, std::nullopt, std::nullopt})},
        {"width beyond u32", R"({"window": {"width": 4294967296, "height": 0}})", std::nullopt},
        {"width negative", R"({"window": {"width": -1, "height": 0}})", std::nullopt},
        {"width true", R"({"window": {"width": true, "height": 0}})", std::nullopt},
        {"x i32 range", R"({"window": [1, 1, -2147483648, 2147483647]})",
         with_window({1, 1, -2147483648, 2147483647})},
        {"x below i32", R"({"window": [1, 1, -2147483649, 0]})", std::nullopt},
        {"y beyond i32", R"({"window": [1, 1, 0, 2147483648]})", std::nullopt},
        {"x fractional", R"({"window": [1, 1, 1.5, 0]})", std::nullopt},
        {"lang null", R"({"lang": null, "theme": "light"})", theme_only},
        {"lang a number", R"({"lang": 1})", std::nullopt},
        {"lang twice", R"({"lang": "de", "lang": "de"})", std::nullopt},
        {"lang not trimmed", R"({"lang": " DE "})", with_lang(" DE ")},
        {"other keys skipped, repeated too",
         R"({"Lang": "x", "extra": {"deep": [1, 2]}, "extra": null, "lang": "de"})",
         with_lang("de")},
        {"array form", R"([[1, 2, 3, null], [5], "de", null, "dark"])", array_form},
        {"array form cut short", R"([null])", std::nullopt},
        {"array of one window", R"([[1, 2, 3, null]])", with_window({1, 2, 3, std::nullopt})},
        {"array of six", R"([[1, 2, 3, null], [5], "de", null, "dark", null])", std::nullopt},
        {"invalid UTF-8 in a string", "{\"lang\": \"d\xFF\"}", std::nullopt},
    };
}

TEST(ConfigStoreTest, ReadingRulesTakeTheRecordOrTheDefaultWhole) {
    for (const ReadingCase& c : reading_cases()) {
        SCOPED_TRACE(c.name);
        TempHome home;
        write_file(home.config_file(), c.text);
        // One bad field discards the whole record: with a delay of 800.0 next to "lang": "de", the
        // language is lost as well. Since "{}" and "null" both load as the default here, the check
        // below on read_config_record is what tells an accepted text from a refused one.
        EXPECT_EQ(load_config(home.env()), c.expected.value_or(VelkConfig{}));
        // The argument of "save_config" follows the same rules.
        EXPECT_EQ(read_config_record(c.text).has_value(), c.expected.has_value());
    }
}

TEST(ConfigStoreTest, UnreadableFilesGiveTheDefaultRecord) {
    TempHome home;
    EXPECT_EQ(load_config(home.env()), VelkConfig{}); // no file at all

    // Also creates the parent folder, which stays after the removal below and which mkfifo needs.
    std::filesystem::create_directories(home.config_file());
    EXPECT_EQ(load_config(home.env()), VelkConfig{}); // a folder in its place
    // mkfifo fails on a path that exists, so the folder has to go first.
    std::filesystem::remove(home.config_file());

    // Reading a FIFO would wait for a writer that never comes. Should it
    // wait, a writer that closes at once releases it after a minute.
    ASSERT_EQ(::mkfifo(home.config_file().c_str(), 0600), 0);
    // Loading on another thread lets the test put a limit on the wait and report a hang.
    auto loaded = std::async(std::launch::async, [&] { return load_config(home.env()); });
    if (loaded.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        ADD_FAILURE() << "load_config waits on a FIFO";
        // With O_NONBLOCK the open fails at once when nobody is reading, so the test itself cannot
        // hang. If the loader is waiting, opening and closing gives it an end of file.
        const int writer = ::open(home.config_file().c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    // get() waits for the loader, as would the destructor of a future from std::async, so a stuck
    // loader had to be released before this point.
    EXPECT_EQ(loaded.get(), VelkConfig{});
}

// The texts of the messages are fixed word for word, including the type names and the quoting of
// the offending value.
TEST(ConfigStoreTest, RefusalsNameTheExpectedRecordType) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // A wrong shape names the record expected at that level, a wrong number names the integer
    // type. For example, 4294967296 is one more than a u32 holds, so it is an invalid value, while
    // 800.0 is already an invalid type for u64.
    const Case cases[] = {
        {R"({"window": null})", "invalid type: null, expected struct WindowConfig"},
        {R"({"window": [1, 2]})", "invalid length 2, expected struct WindowConfig with 4 elements"},
        {R"({"run": "fast"})", "invalid type: string \"fast\", expected struct RunConfig"},
        {R"(true)", "invalid type: boolean `true`, expected struct VelkConfig"},
        {R"({"window": {"height": 1}})", "missing field `width`"},
        {R"({"theme": "a", "theme": "b"})", "duplicate field `theme`"},
        {R"({"run": {"stepDelayMs": 800.0}})",
         "invalid type: floating point `800.0`, expected u64"},
        {R"({"window": [4294967296, 1, null, null]})",
         "invalid value: integer `4294967296`, expected u32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = read_config_record(c.text);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().message, c.message);
    }
}

// The dispatcher reads "cfg" from inside the arguments object.
TEST(ConfigStoreTest, RecordIsReadInPlaceFromAnEnclosingDocument) {
    // The unlisted key "other" is skipped, and the configuration sits in the middle of a larger
    // text, so reading it must stop right after its own closing brace.
    json::JsonReader reader(R"({"other": 1, "cfg": {"lang": "de", "run": [7]}})");
    constexpr json::JsonField fields[] = {{"cfg"}};
    std::optional<VelkConfig> cfg;
    auto read = reader.read_record({"arguments", fields},
                                   [&](std::size_t, json::JsonReader& r) -> json::JsonResult<void> {
                                       // Reads from the shared reader at its current position. An
                                       // error is handed on so that the outer read_record fails
                                       // with it.
                                       auto config = read_config_record(r);
                                       if (!config)
                                           return std::unexpected(config.error());
                                       cfg = *config;
                                       return {};
                                   });
    ASSERT_TRUE(read.has_value()) << read.error().text();
    // Succeeds only if the nested read consumed its value exactly and nothing but blanks follows
    // the outer object.
    ASSERT_TRUE(reader.finish().has_value());
    VelkConfig expected = with_lang("de");
    // The 7 comes from the array form [7] of run, which works inside an enclosing document as
    // well.
    expected.run.step_delay_ms = 7;
    EXPECT_EQ(cfg, expected);
}

// Three ways for a store to fail, each answering the system's error text with its number: a folder
// in the file's place, a file where the folder should be, and a write that is cut off.
TEST(ConfigStoreTest, FailedStoreAnswersTheSystemErrorAndKeepsTheOldFile) {
    {
        TempHome home;
        std::filesystem::create_directories(home.config_file()); // a folder at the file's place
        auto stored = store_config(home.env(), VelkConfig{});
        ASSERT_FALSE(stored.has_value());
        EXPECT_EQ(stored.error(), "Is a directory (os error 21)");
    }
    {
        TempHome home;
        // The configuration folder's name is taken by a plain file, so the folder cannot be
        // created; the file must survive with its content.
        write_file(home.path() / ".velk", "not a folder");
        auto stored = save_config(home.env(), VelkConfig{});
        ASSERT_FALSE(stored.has_value());
        EXPECT_EQ(stored.error(), "Not a directory (os error 20)");
        EXPECT_EQ(read_file(home.path() / ".velk"), "not a folder");
    }
    {
        TempHome home;
        ASSERT_TRUE(store_config(home.env(), full_record()).has_value());
        const std::string before = read_file(home.config_file());
        // Declared outside the inner block so that the answer outlives the limit, which has to be
        // gone before the checks start.
        std::expected<void, std::string> stored;
        {
            // The default record is far longer than 16 bytes, so the write breaks off partway. The
            // earlier bytes must still be there afterwards, which a store that truncated and
            // rewrote the file in place could not achieve.
            const FileSizeLimit limit(16);
            stored = store_config(home.env(), VelkConfig{});
        }
        ASSERT_FALSE(stored.has_value());
        EXPECT_EQ(stored.error(), "File too large (os error 27)");
        EXPECT_EQ(read_file(home.config_file()), before);
        EXPECT_EQ(load_config(home.env()), full_record());
    }
}

TEST(ConfigStoreTest, WithoutAHomeTheFileIsRelativeToTheWorkingDirectory) {
    // An environment without a home set.
    AppEnv env;
    EXPECT_EQ(config_path(env), std::filesystem::path(".velk") / "config.json");
}

TEST(LanguageTest, NormalizeLang) {
    // Whatever begins with "de" in either case counts as German, so "deu" and "DE-ch" do too.
    // Everything else is English, including "german", the lone "d" and " de", whose leading blank
    // is not trimmed.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"de", "de"},      {"DE", "de"},      {"de-AT", "de"}, {"DE-ch", "de"}, {"deu", "de"},
        {"deutsch", "de"}, {"Deutsch", "de"}, {"d", "en"},     {"", "en"},      {"fr", "en"},
        {"german", "en"},  {" de", "en"},     {"en", "en"},
    };
    for (const auto& [lang, code] : cases)
        EXPECT_EQ(normalize_lang(lang), code) << lang;
}

TEST(LanguageTest, StoredLanguageWinsOverTheUsersLanguages) {
    struct Case {
        std::optional<std::string> stored;
        std::vector<std::string> ui_languages;
        std::string_view expected;
    };
    // Without a stored language the first usable entry of the user's list decides: "en_US.UTF-8"
    // before "de" gives "en". A stored one decides alone, so "german" gives "en" although the
    // user's list says "de".
    const Case cases[] = {
        {std::nullopt, {}, "en"},
        {std::nullopt, {"de_CH", "en"}, "de"},
        {std::nullopt, {"en_US.UTF-8", "de"}, "en"},
        {std::nullopt, {"d\xFF", "de_DE"}, "de"}, // entries that are not UTF-8 are dropped
        {"", {"de_DE"}, "en"},                    // an empty stored language is still stored
        {"DE-ch", {"en"}, "de"},
        {"german", {"de"}, "en"},
    };
    for (const Case& c : cases) {
        TempHome home;
        home.env().ui_languages = c.ui_languages;
        // Without a stored language no file is written at all, so these cases also cover a home
        // with no configuration.
        if (c.stored) {
            ASSERT_TRUE(store_config(home.env(), with_lang(*c.stored)).has_value());
        }
        EXPECT_EQ(current_lang(home.env()), c.expected);
        EXPECT_EQ(get_lang(home.env()), c.expected);
    }
}

// Sets or unsets environment variables for one scope.
class ScopedEnvironment {
public:
    // A null value unsets the variable, while an empty string sets it to empty. List a name once
    // per scope: the old values are put back in the same order, so a repeated name would end up
    // with its first new value. The names are kept as pointers and must outlive the object.
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            // The old value is copied before the change, because setenv may invalidate the pointer
            // that getenv returned.
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

private:
    // None marks a variable that was not set before, so that it is unset again and not left empty.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(LanguageTest, ProcessEnvironmentGivesThePreferredLanguages) {
    struct Case {
        const char* language;
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        std::vector<std::string> expected;
    };
    // The first variable that is not empty wins, in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG.
    // Only LANGUAGE is shown as a list: ":en::de" splits at the colons and drops the empty
    // entries, giving "en" and "de". Values keep their region and encoding, as in "de_AT.UTF-8".
    const Case cases[] = {
        {"de_CH:en", "en_US.UTF-8", nullptr, nullptr, {"de_CH", "en"}},
        {"", "de_AT.UTF-8", "en_GB", "en_US", {"de_AT.UTF-8"}},
        {nullptr, "", "de_DE", "en_US", {"de_DE"}},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", {"de_DE.UTF-8"}},
        {":en::de", nullptr, nullptr, "de_DE", {"en", "de"}},
        {nullptr, nullptr, nullptr, nullptr, {}},
    };
    for (const Case& c : cases) {
        // All four language variables are set or unset in every round, so the language settings of
        // the machine running the tests cannot leak into a case. The blanks around /x show that
        // the folder is taken untrimmed.
        const ScopedEnvironment scope{{"LANGUAGE", c.language},       {"LC_ALL", c.lc_all},
                                      {"LC_MESSAGES", c.lc_messages}, {"LANG", c.lang},
                                      {"VELK_FLOWS_DIR", " /x "},     {"VELK_DEV_MODE", nullptr}};
        const AppEnv env = AppEnv::from_process_environment();
        EXPECT_EQ(env.ui_languages, c.expected);
        EXPECT_EQ(env.flows_dir, " /x ");
        EXPECT_EQ(env.dev_mode, std::nullopt);
    }
    // With a home that does not exist there is no stored language, so "de_CH", the first entry of
    // LANGUAGE, decides and is shortened to "de".
    const ScopedEnvironment german{{"LANGUAGE", "de_CH:en"}, {"HOME", "/nonexistent-velk-home"}};
    const AppEnv env = AppEnv::from_process_environment();
    EXPECT_EQ(env.home, "/nonexistent-velk-home");
    EXPECT_EQ(current_lang(env), "de");
}

TEST(ThemeTest, CurrentTheme) {
    // Case is ignored but blanks are not trimmed, so "Dark" is "dark" while " dark" is unknown.
    // Unknown, empty and absent values all give "system".
    const std::pair<std::optional<std::string>, std::string_view> cases[] = {
        {std::nullopt, "system"}, {"dark", "dark"},    {"Dark", "dark"},
        {"LIGHT", "light"},       {" dark", "system"}, {"dark ", "system"},
        {"", "system"},           {"blue", "system"},  {"system", "system"},
    };
    for (const auto& [stored, expected] : cases) {
        TempHome home;
        VelkConfig config;
        config.theme = stored;
        ASSERT_TRUE(store_config(home.env(), config).has_value());
        EXPECT_EQ(current_theme(home.env()), expected) << stored.value_or("(absent)");
        EXPECT_EQ(get_theme(home.env()), expected);
    }
}

} // namespace
} // namespace velk::app
