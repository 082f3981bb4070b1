// Saving flow files: what each command writes, plain or sealed, for every
// format, target name and kind of source; failed saves that keep the old
// file whole; and flows that flow language cannot carry, which no save turns
// into flow-language text.

#include "temp_home.hpp"
#include "velk/app/flow_files.hpp"
#include "velk/app/saving.hpp"
#include "velk/core/envelope.hpp"
#include "velk/parser/dsl_serializer.hpp"
#include "velk/parser/load_flow.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {
namespace {

using testing::FileSizeLimit;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

namespace fs = std::filesystem;

// Flow language that the writer renders differently: a comment, extra blank
// lines, no blank line before the element.
constexpr std::string_view loose_dsl = "\nflow demo 1.0\n  schemaVersion 1\nset a = 1 # eins\n\n";
constexpr std::string_view canonical_dsl = "flow demo 1.0\n  schemaVersion 1\n\nset a = 1\n";
constexpr std::string_view broken_dsl = "flow demo 1.0\nset\n";
constexpr std::string_view json_flow =
    R"({"id": "j", "version": "1", "elements": [{"kind": "set", "key": "a", "value": 1}]})";
// A JSON flow with a `let`, which the flow language cannot express.
constexpr std::string_view lossy_json_flow =
    R"({"id": "j", "version": "1", "elements": [{"kind": "let", "bindings": {"a": 1}},
        {"kind": "set", "key": "b", "value": 2}]})";

class SavingTest : public ::testing::Test {
protected:
    fs::path file(std::string_view name, std::string_view bytes) {
        const fs::path path = home_.path() / "src" / name;
        write_file(path, bytes);
        return path;
    }

    // What a saved file holds: "sealed <opened text>" or "plain <bytes>".
    std::string held(const fs::path& path) {
        const std::string bytes = read_file(path);
        if (!read_envelope(bytes))
            return "plain " + bytes;
        auto opened = read_flow_file(home_.env(), path);
        return opened ? "sealed " + *opened : "unopenable " + opened.error();
    }

    fs::path out_dir() {
        const fs::path dir = home_.path() / "out";
        fs::create_directories(dir);
        return dir;
    }

    TempHome home_;
};

TEST_F(SavingTest, DemoTargetsAreNamedExactly) {
    EXPECT_TRUE(is_demo_target("/any/where/hello-velk.velm"));
    EXPECT_TRUE(is_demo_target("hello-velk-en.velm"));
    EXPECT_FALSE(is_demo_target("/x/Hello-Velk.velm"));
    EXPECT_FALSE(is_demo_target("/x/hello-velk.velm.bak"));
    EXPECT_FALSE(is_demo_target("/x/hello-velk.velm/"));
    EXPECT_FALSE(is_demo_target("/hello-velk.velm/other.velm"));
}

TEST_F(SavingTest, SaveFlowModelSealsByFormatOrDemoName) {
    struct Case {
        std::optional<std::string> format;
        const char* name;
        bool sealed;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "hello-velk.velm", true},
        {std::nullopt, "hello-velk-en.velm", true},
        {std::nullopt, "Hello-Velk.velm", false},
        {std::nullopt, "mine.velm", false},
        {"plaintext", "hello-velk.velm", false},
        {"envelope", "mine.velm", true},
        {"Envelope", "mine.velm", false},
        {"Envelope", "hello-velk.velm", true},
        {"", "hello-velk.velm", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format.value_or("none")) + " " + c.name);
        const std::string target = (out_dir() / c.name).string();
        const auto saved = save_flow_model(home_.env(), loose_dsl, target, c.format);
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(*saved, target);
        // The page's text goes out as it came, not rewritten.
        EXPECT_EQ(held(target), (c.sealed ? "sealed " : "plain ") + std::string(loose_dsl));
        fs::remove(target);
    }
}

TEST_F(SavingTest, SaveFlowModelWritesOnlyTextThatLoads) {
    const fs::path target = file("kept.velm", canonical_dsl);
    const auto refused = save_flow_model(home_.env(), broken_dsl, target.string(), std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Save failed: element ")) << refused.error();
    EXPECT_EQ(read_file(target), canonical_dsl);

    EXPECT_EQ(save_flow_model(home_.env(), "", target.string(), "envelope").error(),
              "Save failed: element 0: invalid value for 'input': Format nicht erkennbar: "
              "erwartet 'flow ...' (DSL) oder '{' (JSON)");
    EXPECT_EQ(read_file(target), canonical_dsl);

    // A JSON flow is a flow too.
    ASSERT_TRUE(save_flow_model(home_.env(), json_flow, target.string(), std::nullopt));
    EXPECT_EQ(read_file(target), json_flow);
}

// The decision table of "save_flow": format, demo name and kind of source.
TEST_F(SavingTest, SaveFlowWritesWhatFormatTargetAndSourceCallFor) {
    const std::string sealed_source = [&] {
        auto sealed = seal_flow_text(home_.env(), loose_dsl);
        EXPECT_TRUE(sealed);
        return sealed.value_or("");
    }();
    struct Source {
        const char* name;
        std::string_view bytes;
        std::string_view text;      // what it opens to
        std::string_view rendering; // what a plain default save writes
    };
    const std::vector<Source> sources = {
        {"dsl", loose_dsl, loose_dsl, canonical_dsl},
        {"broken dsl", broken_dsl, broken_dsl, broken_dsl},
        {"json", json_flow, json_flow, json_flow},
        {"sealed dsl", sealed_source, loose_dsl, canonical_dsl},
    };
    struct Target {
        std::optional<std::string> format;
        const char* name;
        bool sealed;
        bool rendered;
    };
    const std::vector<Target> targets = {
        {std::nullopt, "mine.velm", false, true},
        {std::nullopt, "hello-velk.velm", true, false},
        {std::nullopt, "Hello-Velk.velm", false, true},
        {"other", "mine.velm", false, true},
        {"envelope", "mine.velm", true, false},
        {"plaintext", "mine.velm", false, false},
        {"plaintext", "hello-velk.velm", false, false},
    };
    for (const Source& source : sources) {
        const fs::path source_path = file(std::string(source.name) + ".velm", source.bytes);
        for (const Target& target : targets) {
            SCOPED_TRACE(std::string(source.name) + " -> " + target.format.value_or("none") + " " +
                         target.name);
            const std::string target_path = (out_dir() / target.name).string();
            const auto saved =
                save_flow(home_.env(), source_path.string(), target_path, target.format);
            ASSERT_TRUE(saved) << saved.error();
            EXPECT_EQ(*saved, target_path);
            const std::string_view expected = target.rendered ? source.rendering : source.text;
            EXPECT_EQ(held(target_path),
                      (target.sealed ? "sealed " : "plain ") + std::string(expected));
            fs::remove(target_path);
        }
    }
}

TEST_F(SavingTest, SaveFlowWithoutTargetCopiesIntoTheFlowsFolder) {
    home_.env().flows_dir = (home_.path() / "new" / "Flows").string();
    const fs::path source = file("hello-velk.velm", loose_dsl);
    const auto saved = save_flow(home_.env(), source.string(), std::nullopt, std::nullopt);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, (home_.path() / "new" / "Flows" / "hello-velk.velm").string());
    EXPECT_EQ(held(*saved), "sealed " + std::string(loose_dsl));

    // A flows folder that cannot be made answers the system's text alone.
    write_file(home_.path() / "blocked", "a file");
    home_.env().flows_dir = (home_.path() / "blocked" / "Flows").string();
    EXPECT_EQ(save_flow(home_.env(), source.string(), std::nullopt, std::nullopt).error(),
              "Not a directory (os error 20)");
    // An unreadable source is reported before the target is worked out.
    EXPECT_EQ(
        save_flow(home_.env(), (home_.path() / "none.velm").string(), std::nullopt, std::nullopt)
            .error(),
        "Cannot read file: No such file or directory (os error 2)");
}

TEST_F(SavingTest, FailedSavesKeepTheOldFileWhole) {
    const fs::path target = file("kept.velm", canonical_dsl);
    const std::string longer =
        std::string(canonical_dsl) + "\nset b = \"" + std::string(200, 'x') + "\"\n";
    const fs::path source = file("longer.velm", longer);
    {
        // The new content cannot be written in full.
        const FileSizeLimit limit(canonical_dsl.size() + 8);
        const auto model = save_flow_model(home_.env(), longer, target.string(), std::nullopt);
        ASSERT_FALSE(model);
        EXPECT_EQ(model.error(), "Save failed: File too large (os error 27)");
        const auto copy = save_flow(home_.env(), source.string(), target.string(), "plaintext");
        ASSERT_FALSE(copy);
        EXPECT_EQ(copy.error(), "Save failed: File too large (os error 27)");
    }
    EXPECT_EQ(read_file(target), canonical_dsl);
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 2);

    // A target whose folder is a file, or missing.
    EXPECT_EQ(
        save_flow_model(home_.env(), canonical_dsl, (target / "x.velm").string(), std::nullopt)
            .error(),
        "Save failed: Not a directory (os error 20)");
    EXPECT_EQ(save_flow(home_.env(), source.string(),
                        (home_.path() / "missing" / "x.velm").string(), std::nullopt)
                  .error(),
              "Save failed: No such file or directory (os error 2)");
}

TEST_F(SavingTest, SavingThroughALinkReplacesTheFileItPointsTo) {
    const fs::path real = file("real.velm", canonical_dsl);
    const fs::path link = home_.path() / "src" / "link.velm";
    fs::create_symlink(real, link);
    ASSERT_TRUE(save_flow_model(home_.env(), loose_dsl, link.string(), std::nullopt));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(real), loose_dsl);
}

// A JSON flow that flow language cannot express is never replaced by
// flow-language text: not by rewriting it, not by the page's text.
TEST_F(SavingTest, LossyJsonFlowsAreNeverOverwrittenWithFlowLanguage) {
    const fs::path source = file("lossy.velm", lossy_json_flow);

    ASSERT_TRUE(save_flow(home_.env(), source.string(), source.string(), std::nullopt));
    EXPECT_EQ(read_file(source), lossy_json_flow);
    const std::string copy = (out_dir() / "copy.velm").string();
    ASSERT_TRUE(save_flow(home_.env(), source.string(), copy, std::nullopt));
    EXPECT_EQ(read_file(copy), lossy_json_flow);

    // The writer's text of it: the let became a comment line.
    const auto loaded = load_flow(lossy_json_flow);
    ASSERT_TRUE(loaded);
    const std::string written = serialize_dsl(*loaded);
    for (const fs::path& target : {source, fs::path(copy)}) {
        const auto refused = save_flow_model(home_.env(), written, target.string(), std::nullopt);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
                  "Save failed: " + target.string() +
                      " is kept: it holds a JSON flow and the flow cannot be written as flow "
                      "language without loss: element 0 (let-0): no flow-language form");
        EXPECT_EQ(read_file(target), lossy_json_flow);
    }
    // Sealed, it is protected all the same.
    const fs::path sealed =
        file("sealed-lossy.velm", *seal_flow_text(home_.env(), lossy_json_flow));
    const std::string sealed_bytes = read_file(sealed);
    EXPECT_FALSE(save_flow_model(home_.env(), written, sealed.string(), std::nullopt));
    EXPECT_EQ(read_file(sealed), sealed_bytes);

    // A JSON flow that the language carries whole may be replaced after a
    // reorder, as before.
    const fs::path carried = file("carried.velm", json_flow);
    ASSERT_TRUE(save_flow_model(home_.env(), canonical_dsl, carried.string(), std::nullopt));
    EXPECT_EQ(read_file(carried), canonical_dsl);
}

} // namespace
} // namespace velk::app
