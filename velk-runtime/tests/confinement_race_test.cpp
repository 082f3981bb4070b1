// Files of a flow stay inside its root while another thread swaps links in
// the tree: file_read, file_write and reference lists run through the real
// connectors and resolver, with the kernel's walk and with the
// component-by-component walk. Each race runs until both sides have been
// seen a number of times, however slow the machine. Beside
// the races: the root held open since the space was computed, and the model
// files of the flow root.

#include "embedding/model_directory.hpp"
#include "embedding/model_files.hpp"
#include "embedding/model_source.hpp"
#include "space_test_support.hpp"
#include "velk/runtime/connector_runtime.hpp"
#include "velk/runtime/flow_space.hpp"
#include "velk/runtime/ref_resolver.hpp"
#include "walk_scope.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace velk {
namespace {

namespace fs = std::filesystem;
using confined::Walk;
using namespace std::chrono_literals;

// A race lasts at least this long, and on until each side was seen
// kEachSideSeen times; kRaceSafetyNet only ends a race that hangs.
constexpr auto kRaceTime = 250ms;
constexpr int kEachSideSeen = 20;
constexpr auto kRaceSafetyNet = std::chrono::minutes(2);

// Whether writes through the swapped names must succeed now and then too.
enum class Writes { Land, MayAllFail };

// Replaces `name` with a link to `target` in one step: a new link renamed
// over it.
void relink(const fs::path& name, const fs::path& target) {
    const fs::path fresh = name.native() + ".next";
    ::unlink(fresh.c_str());
    if (::symlink(target.c_str(), fresh.c_str()) == 0)
        ::rename(fresh.c_str(), name.c_str());
}

// What the flow saw in one race.
struct Seen {
    int reads = 0;         // successful reads
    int outside_reads = 0; // successful reads of anything but the inside content
    int writes = 0;        // successful writes
    int lists = 0;         // successful reference lists
    int outside_lists = 0; // lists with anything but the inside reference
};

// {tmp}/flows/alpha.velm with its space {tmp}/flows/alpha; the content the
// flow may see lies in alpha/inside, the content it must never see or
// write in {tmp}/outside. The paths the flow uses go through alpha/registry:
// f.txt (read), w.txt (written), list.json (the reference list "list").
class ConfinementRaceTest : public test::TempTreeTest {
protected:
    void SetUp() override {
        TempTreeTest::SetUp();
        put_content("flows/alpha/inside", "inside");
        put_content("outside", "OUTSIDE");
        write("flows/alpha.velm", "");
    }

    void put_content(const std::string& dir, const std::string& word) {
        write(dir + "/f.txt", word);
        write(dir + "/list.json", R"([{"uri": ")" + word + R"("}])");
    }

    // Runs file_read, file_write and resolve_list over the tree, while
    // `swap` is called in a loop on another thread, until kRaceTime has
    // passed and the swapper, successful reads and lists (and writes when
    // they land) each were seen kEachSideSeen times.
    Seen race(const std::function<void()>& swap, Writes writes) {
        const FlowSpace space = open_flow_space(at("flows/alpha.velm"));
        FsConnectorRuntime runtime(space);
        const FsRefResolver resolver(space);

        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        std::thread swapper([&] {
            while (!stop.load()) {
                swap();
                swaps.fetch_add(1);
            }
        });

        Seen seen;
        const auto start = std::chrono::steady_clock::now();
        const auto done = [&] {
            const auto now = std::chrono::steady_clock::now();
            if (now - start > kRaceSafetyNet)
                return true;
            return now - start >= kRaceTime && swaps.load() >= kEachSideSeen &&
                   seen.reads >= kEachSideSeen && seen.lists >= kEachSideSeen &&
                   (writes != Writes::Land || seen.writes >= kEachSideSeen);
        };
        while (!done()) {
            const auto read = runtime.execute(
                effect::FileRead{"src", "out", std::nullopt},
                VelkValue::dict(Dict{{"src", VelkValue::string("registry/f.txt")}}));
            if (read) {
                ++seen.reads;
                if (read->value != VelkValue::string("inside"))
                    ++seen.outside_reads;
            }
            const auto written = runtime.execute(
                effect::FileWrite{"body", "dest", std::nullopt},
                VelkValue::dict(Dict{{"body", VelkValue::string("written")},
                                     {"dest", VelkValue::string("registry/w.txt")}}));
            if (written)
                ++seen.writes;
            const auto list = resolver.resolve_list("list");
            if (list) {
                ++seen.lists;
                if (list->size() != 1 || list->front().uri != "inside")
                    ++seen.outside_lists;
            }
        }
        stop = true;
        swapper.join();
        EXPECT_GE(swaps.load(), kEachSideSeen);
        return seen;
    }

    // Nothing was written into the outside directory, and its files are as
    // they were.
    void expect_outside_untouched() const {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(at("outside")))
            names.insert(entry.path().filename().native());
        EXPECT_EQ(names, (std::set<std::string>{"f.txt", "list.json"}));
        EXPECT_EQ(read("outside/f.txt"), "OUTSIDE");
    }

    void expect_confined(const Seen& seen, Writes writes) const {
        EXPECT_EQ(seen.outside_reads, 0);
        EXPECT_EQ(seen.outside_lists, 0);
        // The inside was reachable too, so the race ran both ways.
        EXPECT_GE(seen.reads, kEachSideSeen);
        EXPECT_GE(seen.lists, kEachSideSeen);
        if (writes == Writes::Land) {
            EXPECT_GE(seen.writes, kEachSideSeen);
        }
        expect_outside_untouched();
    }
};

TEST_F(ConfinementRaceTest, DirectoryLinkSwappedBetweenInsideAndOutside) {
    const fs::path registry = at("flows/alpha/registry");
    for (const Walk walk : test::kBothWalks) {
        SCOPED_TRACE(test::walk_name(walk));
        const test::WalkScope scope(walk);
        relink(registry, "inside");
        bool out = false;
        const Seen seen = race(
            [&] {
                relink(registry, out ? fs::path("inside") : at("outside"));
                out = !out;
            },
            Writes::Land);
        expect_confined(seen, Writes::Land);
    }
}

TEST_F(ConfinementRaceTest, FinalNameSwappedBetweenInsideAndOutside) {
    make_dir("flows/alpha/registry");
    const std::string names[] = {"f.txt", "w.txt", "list.json"};
    for (const Walk walk : test::kBothWalks) {
        SCOPED_TRACE(test::walk_name(walk));
        const test::WalkScope scope(walk);
        bool out = false;
        const Seen seen = race(
            [&] {
                for (const std::string& name : names)
                    relink(at("flows/alpha/registry") / name,
                           out ? at("outside") / name : fs::path("../inside") / name);
                out = !out;
            },
            Writes::MayAllFail);
        expect_confined(seen, Writes::MayAllFail);
    }
}

// The directory itself changes places with a link to the outside: a path
// checked while it was the directory is opened after it has become the link.
TEST_F(ConfinementRaceTest, DirectoryExchangedWithALinkToTheOutside) {
    fs::rename(at("flows/alpha/inside"), at("flows/alpha/registry"));
    link("flows/alpha/spare", at("outside").native());
    const fs::path registry = at("flows/alpha/registry");
    const fs::path spare = at("flows/alpha/spare");
    for (const Walk walk : test::kBothWalks) {
        SCOPED_TRACE(test::walk_name(walk));
        const test::WalkScope scope(walk);
        const Seen seen = race(
            [&] {
                ::renameat2(AT_FDCWD, registry.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
            },
            Writes::Land);
        expect_confined(seen, Writes::Land);
    }
}

// The space holds its root open: a root replaced by a link to the outside
// after the space was opened is not followed.
TEST_F(ConfinementRaceTest, RootIsHeldFromOpeningTheSpace) {
    make_dir("flows/alpha/registry");
    write("flows/alpha/registry/f.txt", "inside");
    make_dir("outside/registry");
    write("outside/registry/f.txt", "OUTSIDE");
    const FlowSpace space = open_flow_space(at("flows/alpha.velm"));
    fs::rename(at("flows/alpha"), at("flows/alpha-moved"));
    link("flows/alpha", at("outside").native());

    FsConnectorRuntime runtime(space);
    const auto answer =
        runtime.execute(effect::FileRead{"src", "out", std::nullopt},
                        VelkValue::dict(Dict{{"src", VelkValue::string("registry/f.txt")}}));
    ASSERT_TRUE(answer.has_value()) << connector_error_text(answer.error());
    EXPECT_EQ(answer->value, VelkValue::string("inside"));
    const auto written =
        runtime.execute(effect::FileWrite{"body", "dest", std::nullopt},
                        VelkValue::dict(Dict{{"body", VelkValue::string("written")},
                                             {"dest", VelkValue::string("registry/w.txt")}}));
    ASSERT_TRUE(written.has_value()) << connector_error_text(written.error());
    EXPECT_EQ(read("flows/alpha-moved/registry/w.txt"), "written");
    EXPECT_FALSE(exists("outside/registry/w.txt"));
}

// The model files of a "models" directory in the flow root are read beneath
// the root: a model directory that is a link out of the root is refused.
TEST_F(ConfinementRaceTest, ModelsInTheFlowRootAreReadBeneathIt) {
    const std::string names[] = {"tokenizer.json", "config.json", "special_tokens_map.json",
                                 "tokenizer_config.json", "model.onnx"};
    for (const std::string& name : names) {
        write("flows/alpha/models/multilingual-e5-small/" + name, "in " + name);
        write("outside/multilingual-e5-small/" + name, "OUTSIDE");
    }
    embedding::ModelSource source;
    source.environment = [](std::string_view) { return std::optional<std::string>(); };
    source.home = [] { return std::optional<fs::path>(); };
    source.read_file = [](const fs::path&, std::string_view) {
        return std::expected<std::string, ConnectorError>(std::string("not beneath the root"));
    };

    const FlowSpace space = open_flow_space(at("flows/alpha.velm"));
    const embedding::ModelLocation inside = embedding::locate_model_directory(space, source);
    EXPECT_TRUE(inside.in_flow_root);
    const auto files = embedding::read_model_files(space, inside, source);
    ASSERT_TRUE(files.has_value()) << connector_error_text(files.error());
    EXPECT_EQ(files->config, "in config.json");
    EXPECT_EQ(files->onnx, "in model.onnx");

    fs::remove_all(at("flows/alpha/models"));
    link("flows/alpha/models", at("outside").native());
    const embedding::ModelLocation linked = embedding::locate_model_directory(space, source);
    const auto refused = embedding::read_model_files(space, linked, source);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(
        refused.error(),
        (ConnectorError{ConnectorErrorKind::Config,
                        expand("Modell-Datei {tmp}/flows/alpha/models/multilingual-e5-small/"
                               "tokenizer.json: Pfad liegt außerhalb des Flow-Verzeichnisses: "
                               "{tmp}/outside/multilingual-e5-small/tokenizer.json "
                               "(erlaubt: {tmp}/flows/alpha)")}));
}

} // namespace
} // namespace velk
