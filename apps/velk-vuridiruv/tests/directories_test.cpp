// Where the flows live, developer mode and the pending-open slot.

#include "temp_home.hpp"
#include "velk/app/config.hpp"
#include "velk/app/directories.hpp"
#include "wire/directories_json.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace velk::app {

// GoogleTest finds this overload by argument-dependent lookup, so it sits in `velk::app` itself;
// inside the unnamed namespace below it would not be found. A failed comparison of two infos then
// shows both as their JSON answer instead of raw bytes.
void PrintTo(const FlowsDirInfo& info, std::ostream* out) {
    *out << flows_dir_info_json(info);
}

namespace {

using testing::TempHome;
using testing::write_file;

namespace fs = std::filesystem;

// One row: the two settings that compete, then the expected answers. An empty optional means the
// setting is absent, which the rows keep apart from an empty or blank text, although both lead to
// the same directories.
struct DirectoryCase {
    std::string_view name;
    std::optional<std::string> flows_base_dir; // stored in the configuration
    std::optional<std::string> env_flows_dir;  // VELK_FLOWS_DIR
    // "@" stands for the temporary home.
    std::string base;
    std::string flows;
    // Speaks of the base only. The row "env with blanks" expects true although the variable moves
    // the flows elsewhere.
    bool is_default;
    std::optional<std::string> env_override;
};

// The two settings treat blanks differently. A base is trimmed before use, so " \t/data/base\n "
// gives "/data/base/Flows", while " /env/flows " is taken with its blanks. Blank or empty text
// counts as unset for both, and so does a variable that is not UTF-8. The variable replaces the
// whole flows directory, without "Flows" appended, and leaves the base alone.
std::vector<DirectoryCase> directory_cases() {
    return {
        {"neither", std::nullopt, std::nullopt, "@/Documents/VELK", "@/Documents/VELK/Flows", true,
         std::nullopt},
        {"base with blanks", " \t/data/base\n ", std::nullopt, "/data/base", "/data/base/Flows",
         false, std::nullopt},
        {"base with Unicode blanks", "\u3000/data/base\u00A0", std::nullopt, "/data/base",
         "/data/base/Flows", false, std::nullopt},
        {"base of blanks", "  \t", std::nullopt, "@/Documents/VELK", "@/Documents/VELK/Flows", true,
         std::nullopt},
        {"base empty", "", std::nullopt, "@/Documents/VELK", "@/Documents/VELK/Flows", true,
         std::nullopt},
        {"base relative, not expanded", "~/rel", std::nullopt, "~/rel", "~/rel/Flows", false,
         std::nullopt},
        {"env with blanks", std::nullopt, " /env/flows ", "@/Documents/VELK", " /env/flows ", true,
         " /env/flows "},
        {"env beside base", "/data/base", "/env/flows", "/data/base", "/env/flows", false,
         "/env/flows"},
        {"env of blanks", std::nullopt, " \t ", "@/Documents/VELK", "@/Documents/VELK/Flows", true,
         std::nullopt},
        {"env empty", std::nullopt, "", "@/Documents/VELK", "@/Documents/VELK/Flows", true,
         std::nullopt},
        {"env not UTF-8", std::nullopt, "/env/\xFF", "@/Documents/VELK", "@/Documents/VELK/Flows",
         true, std::nullopt},
    };
}

TEST(DirectoriesTest, FlowsDirectoryAndItsBase) {
    for (const DirectoryCase& c : directory_cases()) {
        SCOPED_TRACE(c.name);
        TempHome home;
        AppEnv& env = home.env();
        env.flows_dir = c.env_flows_dir;
        VelkConfig config;
        config.flows_base_dir = c.flows_base_dir;
        // The base reaches the functions below only through the stored configuration, so a failed
        // store ends the test here instead of producing misleading mismatches.
        ASSERT_TRUE(store_config(env, config).has_value());

        // Drops both characters of "@/". With the slash left in, the right-hand side would be an
        // absolute path, and `operator/` would then discard the home directory.
        const auto resolve = [&](const std::string& text) {
            return text.starts_with("@/") ? home.path() / text.substr(2) : fs::path(text);
        };
        const fs::path base = resolve(c.base);
        const fs::path default_base = home.path() / "Documents" / "VELK";
        EXPECT_EQ(default_base_dir(env), default_base);
        EXPECT_EQ(base_dir(env), base);
        EXPECT_EQ(flows_dir(env), resolve(c.flows));
        // The save directory follows the base, not the flows directory, even in the rows where the
        // variable is set.
        EXPECT_EQ(default_save_dir(env), base.string());
        EXPECT_EQ(get_flows_dir_info(env), (FlowsDirInfo{base.string(), default_base.string(),
                                                         c.is_default, c.env_override}));
        // The stored text keeps its blanks; only the directory is trimmed.
        EXPECT_EQ(get_config(env).flows_base_dir, c.flows_base_dir);
    }
}

// Fixes the exact text: key order, no blanks between tokens, `null` for a missing override, and
// quotes escaped within a path.
TEST(DirectoriesTest, FlowsDirInfoAnswer) {
    FlowsDirInfo info{"/h/Documents/VELK", "/h/Documents/VELK", true, std::nullopt};
    EXPECT_EQ(flows_dir_info_json(info),
              R"({"base":"/h/Documents/VELK","default_base":"/h/Documents/VELK",)"
              R"("is_default":true,"env_override":null})");
    info = {"/b \"q\"", "/h/Documents/VELK", false, " /e "};
    EXPECT_EQ(flows_dir_info_json(info), R"({"base":"/b \"q\"","default_base":"/h/Documents/VELK",)"
                                         R"("is_default":false,"env_override":" /e "})");
}

// A path may hold arbitrary bytes, but the answers are text. The single byte 0xFF becomes one
// U+FFFD and the bytes around it survive, in the info and in the save directory alike.
TEST(DirectoriesTest, PathTextsReplaceMalformedBytes) {
    AppEnv env;
    env.home = fs::path("/nonexistent/b\xFFr");
    const FlowsDirInfo info = get_flows_dir_info(env);
    EXPECT_EQ(info.default_base, "/nonexistent/b\uFFFDr/Documents/VELK");
    EXPECT_EQ(info.base, info.default_base);
    EXPECT_EQ(default_save_dir(env), info.base);
}

// Only the exact texts "1" and "true" switch the mode on; there is no trimming and no case
// folding. Each value gets a new home without a marker, so the variable alone decides.
TEST(DevModeTest, EnvironmentVariable) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {"1", true},    {"true", true},   {"TRUE", false},
        {"True", false},       {"yes", false}, {"1 ", false},    {" 1", false},
        {"", false},           {"0", false},   {"false", false},
    };
    for (const auto& [value, on] : cases) {
        TempHome home;
        home.env().dev_mode = value;
        EXPECT_EQ(get_dev_mode_state(home.env()), on) << value.value_or("(unset)");
    }
}

// The marker counts by its presence: neither the content "no" nor the variable set to "0" keeps
// the mode off.
TEST(DevModeTest, MarkerOfAnyKindSwitchesItOn) {
    const auto make_file = [](const fs::path& p) { write_file(p, "no"); };
    const auto make_empty = [](const fs::path& p) { write_file(p, ""); };
    const auto make_folder = [](const fs::path& p) { fs::create_directories(p); };
    // A check that follows links, as `fs::exists` does, would report this marker as absent.
    const auto make_dangling_link = [](const fs::path& p) {
        fs::create_directories(p.parent_path());
        fs::create_symlink(p.parent_path() / "missing", p);
    };
    // The unary plus turns each captureless lambda into a plain function pointer. Without it the
    // four lambdas have four different types and the list has no common element type.
    for (const auto& make : {+make_file, +make_empty, +make_folder, +make_dangling_link}) {
        TempHome home;
        home.env().dev_mode = "0";
        EXPECT_FALSE(get_dev_mode_state(home.env()));
        make(home.path() / ".velk" / "dev_mode");
        EXPECT_TRUE(get_dev_mode_state(home.env()));
    }
}

// Changes the working directory for one scope.
class ScopedWorkingDirectory {
public:
    // `saved_` is initialized before the body runs, so it holds the old directory.
    explicit ScopedWorkingDirectory(const fs::path& to) : saved_(fs::current_path()) {
        fs::current_path(to);
    }
    // Runs on an early return from a failed ASSERT too, so later tests in the process keep their
    // working directory.
    ~ScopedWorkingDirectory() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

// With an empty home the configuration is still read at the relative `.velk/config.json`, but the
// marker lying beside it is ignored. The default base shrinks to "VELK", without "Documents".
TEST(DirectoriesTest, WithoutAHomePathsAreRelativeAndNoMarkerIsLookedFor) {
    TempHome place;
    write_file(place.path() / ".velk" / "dev_mode", "");
    write_file(place.path() / ".velk" / "config.json", R"({"lang": "de", "flowsBaseDir": " "})");
    // Declared after `place`, so it is destroyed first and the process has left the directory by
    // the time `place` goes away.
    const ScopedWorkingDirectory cwd(place.path());

    AppEnv env; // no home directory
    EXPECT_FALSE(get_dev_mode_state(env));
    EXPECT_EQ(current_lang(env), "de"); // the relative configuration is read
    EXPECT_EQ(default_base_dir(env), fs::path("VELK"));
    EXPECT_EQ(flows_dir(env), fs::path("VELK") / "Flows");
    EXPECT_EQ(get_flows_dir_info(env), (FlowsDirInfo{"VELK", "VELK", true, std::nullopt}));

    // Storing uses the same relative path as reading: the defaults replace the "de" written above.
    ASSERT_TRUE(store_config(env, VelkConfig{}).has_value());
    EXPECT_EQ(load_config(env), VelkConfig{});
    EXPECT_EQ(testing::read_file(place.path() / ".velk" / "config.json").substr(0, 1), "{");
}

// The slot holds one path. A second `put` replaces the first, and taking empties it, so an empty
// slot can be asked any number of times.
TEST(PendingOpenTest, TakesAPathOnce) {
    PendingOpen slot;
    EXPECT_EQ(take_pending_open(slot), std::nullopt);
    EXPECT_EQ(take_pending_open(slot), std::nullopt);
    slot.put("/flows/a.velm");
    slot.put("/flows/b.velm");
    EXPECT_EQ(take_pending_open(slot), "/flows/b.velm");
    EXPECT_EQ(take_pending_open(slot), std::nullopt);
}

} // namespace
} // namespace velk::app
