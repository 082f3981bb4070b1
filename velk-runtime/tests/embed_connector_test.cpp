// The embed connector over the tiny model: the call result, the search for
// the model directory, the reading and loading of the model files, the
// process-wide cell and concurrent calls.

#include "connectors/connectors.hpp"
#include "embed_test_support.hpp"
#include "embedding/model_cell.hpp"
#include "embedding/model_directory.hpp"
#include "embedding/model_files.hpp"
#include "embedding/model_record.hpp"
#include "embedding/model_source.hpp"
#include "space_test_support.hpp"
#include "velk/runtime/connector_runtime.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace velk {
namespace {

namespace fs = std::filesystem;
using embedding::ModelCell;
using embedding::ModelSource;
using Outcome = std::expected<ConnectorResult, ConnectorError>;

// Runs the embed connector on a tiny model through detail::run_embed_with, with the environment,
// the home directory and the file reader replaced by the fixture's own. A call goes from embed or
// embed_context to the connector, which reads the text from the context, puts the mode in front,
// finds and loads the model if the cell is empty, and returns the vector with its call record.
// Tests look at reads() to see which files were loaded and at cell_ to see whether a model was
// kept. The last test goes through FsConnectorRuntime instead and uses the process's own cell.
ConnectorError config(std::string message) {
    return {ConnectorErrorKind::Config, std::move(message)};
}

// Turns the result value back into floats for comparison. It reports problems with ADD_FAILURE and
// returns what it has so far, because the fatal ASSERT macros only work in functions that return
// void.
std::vector<float> as_floats(const VelkValue& value) {
    std::vector<float> out;
    const Array* items = value.as_array();
    if (items == nullptr) {
        ADD_FAILURE() << "value is not an Array: " << diagnostic_text(value);
        return out;
    }
    for (const VelkValue& item : *items) {
        const double* d = item.as_double();
        if (d == nullptr) {
            ADD_FAILURE() << "component is not a Double: " << diagnostic_text(item);
            return out;
        }
        // A float widened to double survives the way back unchanged. A value computed in double
        // usually does not: 0.1 would come back as about 0.1000000015 and fail here.
        EXPECT_EQ(static_cast<double>(static_cast<float>(*d)), *d) << "not a widened float";
        out.push_back(static_cast<float>(*d));
    }
    return out;
}

// A flow root, a home directory and an environment of the test's own, a
// fresh model cell, and a reader that notes every model file it reads.
class EmbedConnectorTest : public test::TempTreeTest {
protected:
    void SetUp() override {
        TempTreeTest::SetUp();
        make_dir("flow");
        make_dir("home");
        space_.root = at("flow");
        // Looks the name up at the time of the call, so a test can still set variables after
        // SetUp. A name that is not in the map is unset, which differs from a variable set to an
        // empty string.
        source_.environment = [this](std::string_view name) -> std::optional<std::string> {
            const auto found = environment_.find(std::string(name));
            if (found == environment_.end())
                return std::nullopt;
            return found->second;
        };
        // Also read on each call, so the assignment to home_ further down still takes effect.
        source_.home = [this] { return home_; };
        source_.read_file = [this](const fs::path& directory, std::string_view name) {
            {
                // The lock covers only the note, not the reading, and is needed because several
                // threads may call the connector. The path is noted before the read, so a file
                // that cannot be read appears in the list as well.
                const std::lock_guard lock(reads_mutex_);
                reads_.push_back((directory / fs::path(name)).native());
            }
            return embedding::read_model_file(directory, name);
        };
        home_ = at("home");
    }

    // The tiny model's files in `relative` (a model directory).
    void put_model(std::string_view relative, std::string_view onnx = "model.onnx") const {
        // Each file keeps its usual name; only the content of model.onnx is exchanged when onnx
        // names another network. Existing files, config.json included, are written anew, so a test
        // that wants its own config must write it after this call.
        for (const std::string_view name : embed_test::kModelFileNames)
            write(std::string(relative) + "/" + std::string(name),
                  embed_test::model_file(name == "model.onnx" ? onnx : name));
    }

    // The model directory that VELK_MODELS_DIR names, with the tiny model.
    fs::path use_models_dir() {
        // Only changes the fixture's map, not the environment of the process.
        environment_["VELK_MODELS_DIR"] = at("models").native();
        put_model("models/multilingual-e5-small");
        return at("models/multilingual-e5-small");
    }

    // The text is stored under "input" whatever key says; key is only what the effect asks for. A
    // different key therefore produces the missing-key error.
    Outcome embed(std::string_view mode, VelkValue text, std::string key = "input") {
        Dict context;
        context.insert_or_assign("input", std::move(text));
        return embed_context(mode, VelkValue::dict(std::move(context)), std::move(key));
    }

    Outcome embed_context(std::string_view mode, const VelkValue& context, std::string key) {
        // Works on the fixture's cell and source, so no model from another test is reused. The
        // target "out" is not written here: the connector only returns the value.
        return detail::run_embed_with(cell_, source_,
                                      effect::Embed{std::move(key), std::string(mode), "out"},
                                      context, space_);
    }

    // Returns a copy made under the lock, so callers can loop over it without holding the mutex.
    std::vector<std::string> reads() {
        const std::lock_guard lock(reads_mutex_);
        return reads_;
    }

    FlowSpace space_;
    ModelSource source_;
    std::map<std::string, std::string> environment_;
    std::optional<fs::path> home_;
    // GoogleTest builds a new fixture object for each test, so each test starts with an empty
    // cell.
    ModelCell cell_;
    std::mutex reads_mutex_;
    std::vector<std::string> reads_;
};

TEST_F(EmbedConnectorTest, ModeIsPutBeforeTheTextAndLeftOutOfTheRecordText) {
    use_models_dir();
    const Outcome result = embed("query", VelkValue::string("Hallo"));
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());

    // The network sees mode, colon, blank and text as one string, "query: Hallo", while the record
    // below keeps mode and text apart.
    const auto& ref = embed_test::reference_text("query: Hallo");
    const std::vector<float> vector = as_floats(result->value);
    embed_test::expect_vector_near(vector, ref.pooled, "query: Hallo");

    EXPECT_EQ(result->record.effect, "embed");
    EXPECT_FALSE(result->record.error.has_value());
    EXPECT_EQ(result->record.input,
              VelkValue::dict({{"model_id", VelkValue::string("multilingual-e5-small")},
                               {"mode", VelkValue::string("query")},
                               {"text", VelkValue::string("Hallo")},
                               {"dim", VelkValue::integer(8)}}));
    // The record holds a fingerprint and the length in place of the vector itself. 8 is the vector
    // length of the tiny model.
    EXPECT_EQ(result->record.output,
              VelkValue::dict(
                  {{"vector_fingerprint", VelkValue::number(embedding::vector_fingerprint(vector))},
                   {"dim", VelkValue::integer(8)}}));
}

TEST_F(EmbedConnectorTest, EmptyModeLeavesColonAndBlankInFront) {
    use_models_dir();
    const Outcome result = embed("", VelkValue::string("Hallo"));
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    // The mode is not checked: an empty one still gets the separator, so "" and "Hallo" become ":
    // Hallo", which has a reference vector of its own.
    embed_test::expect_vector_near(as_floats(result->value),
                                   embed_test::reference_text(": Hallo").pooled, ": Hallo");
    EXPECT_EQ(*get_path(result->record.input, "mode"), VelkValue::string(""));
}

TEST_F(EmbedConnectorTest, TextIsReadByDottedPath) {
    use_models_dir();
    // The key "doc.body" is followed into the nested dict; there is no top-level entry of that
    // name.
    const VelkValue context =
        VelkValue::dict({{"doc", VelkValue::dict({{"body", VelkValue::string("Hallo Welt")}})}});
    const Outcome result = embed_context("passage", context, "doc.body");
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    embed_test::expect_vector_near(as_floats(result->value),
                                   embed_test::reference_text("passage: Hallo Welt").pooled,
                                   "passage: Hallo Welt");
}

// Argument errors come before the model is looked for.
TEST_F(EmbedConnectorTest, TextArgumentErrors) {
    // A complete model is in place, so the errors below can only come from the argument.
    use_models_dir();
    EXPECT_EQ(embed("query", VelkValue::integer(5)).error(),
              config("text-Key 'input' ist kein String (got Int(5))"));
    EXPECT_EQ(embed("query", VelkValue::string("x"), "missing").error(),
              config("text-Key 'missing' fehlt"));
    // Template text is refused although it holds characters: only a plain string value is
    // accepted.
    EXPECT_EQ(embed("query", VelkValue::template_text("Hallo")).error(),
              config("text-Key 'input' ist kein String (got Template(\"Hallo\"))"));
    // Not even the first model file was tried in the three calls.
    EXPECT_TRUE(reads().empty());
}

TEST(EmbedFingerprint, WeighsEachComponentByItsPosition) {
    EXPECT_EQ(embedding::vector_fingerprint(std::vector<float>{1.0F, 2.0F}), 5.0);
    EXPECT_EQ(embedding::vector_fingerprint(std::vector<float>{0.5F, -1.0F, 0.25F}), -0.75);
    const double empty = embedding::vector_fingerprint({});
    EXPECT_EQ(empty, 0.0);
    // The empty sum is negative zero. The comparison above cannot show this, since -0.0 == 0.0, so
    // the sign bit is checked separately.
    EXPECT_TRUE(std::signbit(empty));

    // The dim in the record comes from the length of the vector, here 2, and the last argument is
    // passed on as the duration.
    const ConnectorResult result =
        embedding::embed_call_result("m", "t", std::vector<float>{1.0F, 2.0F}, 7);
    EXPECT_EQ(result.record.output, VelkValue::dict({{"vector_fingerprint", VelkValue::number(5.0)},
                                                     {"dim", VelkValue::integer(2)}}));
    EXPECT_EQ(result.value, VelkValue::array({VelkValue::number(1.0), VelkValue::number(2.0)}));
    EXPECT_EQ(result.record.duration_ms, 7U);
}

// The model directory: VELK_MODELS_DIR, else the flow root's "models", else
// Documents/VELK/models under the home directory (or the working directory).
struct DirectoryCase {
    // Also becomes part of the test's name, so it must be unique and limited to characters
    // GoogleTest allows there.
    const char* name;
    // No value means the variable is unset; an empty string is a variable that is set, and the two
    // lead to different directories.
    std::optional<std::string> variable; // "{tmp}" is the test's directory
    bool flow_models;
    bool home;
    const char* expected; // relative to "{tmp}" unless it has none

    friend void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.name; }
};

// Also used by a plain TEST_F below, which has no parameter and therefore must not call GetParam.
class EmbedModelDirectory : public test::TempTreeTest,
                            public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(EmbedModelDirectory, FirstThatApplies) {
    const DirectoryCase& c = GetParam();
    make_dir("flow");
    if (c.flow_models)
        make_dir("flow/models");
    FlowSpace space;
    space.root = at("flow");
    ModelSource source;
    source.environment = [&](std::string_view name) -> std::optional<std::string> {
        // A lookup of any other variable is answered as unset, so the result cannot depend on a
        // second name.
        if (name != "VELK_MODELS_DIR" || !c.variable)
            return std::nullopt;
        return expand(*c.variable);
    };
    source.home = [&]() -> std::optional<fs::path> {
        if (!c.home)
            return std::nullopt;
        return at("home");
    };
    // None of the expected model directories is created, so the search settles on a path without
    // requiring a model to be there. A missing model shows up only when its files are read.
    EXPECT_EQ(embedding::find_model_directory(space, source), fs::path(expand(c.expected)));
}

// Each case removes or spoils the choice that would win before it. An empty variable still counts
// and leaves the relative path "multilingual-e5-small", while one with the byte 0xFF, which is
// never valid UTF-8, is passed over in favour of the flow root.
INSTANTIATE_TEST_SUITE_P(
    Order, EmbedModelDirectory,
    ::testing::Values(DirectoryCase{"VariableBeforeFlowModels", "{tmp}/elsewhere", true, true,
                                    "{tmp}/elsewhere/multilingual-e5-small"},
                      DirectoryCase{"EmptyVariableIsAPath", "", true, true,
                                    "multilingual-e5-small"},
                      DirectoryCase{"VariableNotUtf8CountsAsUnset", "{tmp}/\xff", true, true,
                                    "{tmp}/flow/models/multilingual-e5-small"},
                      DirectoryCase{"FlowModelsBeforeHome", std::nullopt, true, true,
                                    "{tmp}/flow/models/multilingual-e5-small"},
                      DirectoryCase{"Home", std::nullopt, false, true,
                                    "{tmp}/home/Documents/VELK/models/multilingual-e5-small"},
                      DirectoryCase{"NoHome", std::nullopt, false, false,
                                    "Documents/VELK/models/multilingual-e5-small"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmbedModelDirectory, FlowModelsThatIsAFileDoesNotCount) {
    // The name exists but is a regular file, so the search must go on to the home directory; a
    // mere existence test would stop here.
    write("flow/models", "not a directory");
    FlowSpace space;
    space.root = at("flow");
    ModelSource source;
    source.environment = [](std::string_view) { return std::optional<std::string>(); };
    source.home = [&] { return std::optional<fs::path>(at("home")); };
    EXPECT_EQ(embedding::find_model_directory(space, source),
              at("home/Documents/VELK/models/multilingual-e5-small"));
}

TEST_F(EmbedConnectorTest, ModelIsLoadedFromTheVariablesDirectoryNotTheFlowRoot) {
    const fs::path directory = use_models_dir();
    // A decoy: if the flow root were preferred, the load would meet this file and fail.
    write("flow/models/multilingual-e5-small/model.onnx", "not the model");
    ASSERT_TRUE(embed("query", VelkValue::string("Hallo")).has_value());
    // One full load reads five files, a number that the tests below build on.
    ASSERT_EQ(reads().size(), 5U);
    for (const std::string& path : reads())
        EXPECT_EQ(fs::path(path).parent_path(), directory);
}

TEST_F(EmbedConnectorTest, ModelIsLoadedFromTheHomeDirectory) {
    // Neither the variable nor a "models" directory in the flow root exists here, which leaves the
    // home directory.
    put_model("home/Documents/VELK/models/multilingual-e5-small");
    const Outcome result = embed("query", VelkValue::string("Hallo"));
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    // model.onnx is the last file to be read; the tests of broken models rely on this order too.
    EXPECT_EQ(reads().back(), at("home/Documents/VELK/models/multilingual-e5-small/model.onnx"));
}

TEST_F(EmbedConnectorTest, MissingFileStopsTheLoadAndTheNextCallLoadsAgain) {
    const fs::path directory = use_models_dir();
    // Removes the second file in reading order, so the load can get past tokenizer.json but no
    // further.
    fs::remove(directory / "config.json");

    const Outcome missing = embed("query", VelkValue::string("Hallo"));
    EXPECT_EQ(missing.error(), config("Modell-Datei " + (directory / "config.json").native() +
                                      ": No such file or directory (os error 2)"));
    // The failed attempt is listed, and nothing after it: the load stops at the first file it
    // cannot read.
    EXPECT_EQ(reads(), (std::vector<std::string>{(directory / "tokenizer.json").native(),
                                                 (directory / "config.json").native()}));
    EXPECT_EQ(cell_.get(), nullptr);

    write("models/multilingual-e5-small/config.json", embed_test::model_file("config.json"));
    const Outcome loaded = embed("query", VelkValue::string("Hallo"));
    ASSERT_TRUE(loaded.has_value()) << connector_error_text(loaded.error());
    // Two reads from the failed call plus five from the new one: the retry starts again at the
    // first file and keeps nothing from before.
    EXPECT_EQ(reads().size(), 7U);
    EXPECT_NE(cell_.get(), nullptr);
}

TEST_F(EmbedConnectorTest, LoadedModelIsKeptAndNoFileIsReadAgain) {
    const fs::path directory = use_models_dir();
    const Outcome first = embed("query", VelkValue::string("Hallo"));
    ASSERT_TRUE(first.has_value()) << connector_error_text(first.error());
    ASSERT_EQ(reads().size(), 5U);

    // With the files gone, the second call can only succeed from the model in memory. It uses
    // another mode and text, so a stored result of the first call would not pass either.
    fs::remove_all(at("models"));
    const Outcome second = embed("passage", VelkValue::string("Hallo Welt"));
    ASSERT_TRUE(second.has_value()) << connector_error_text(second.error());
    EXPECT_EQ(reads().size(), 5U);
    embed_test::expect_vector_near(as_floats(second->value),
                                   embed_test::reference_text("passage: Hallo Welt").pooled,
                                   "passage: Hallo Welt");
}

// Eight runs meet the empty cell at once: one of them loads, all use that
// model, and all get the same vector.
TEST_F(EmbedConnectorTest, ConcurrentCallsShareOneModel) {
    use_models_dir();
    constexpr int kThreads = 8;
    // Holds the threads until all eight have arrived, so that they meet the empty cell as closely
    // together as possible.
    std::barrier start(kThreads);
    // Filled with an error beforehand, so a thread that never stored its result makes the test
    // fail.
    std::vector<Outcome> results(kThreads, std::unexpected(config("not run")));
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Later rounds overwrite earlier ones, so the last result is kept. Each thread writes
            // only its own element and the vector is not resized meanwhile, so the results need no
            // lock.
            for (int round = 0; round < 5; ++round)
                results[static_cast<std::size_t>(i)] = embed("query", VelkValue::string("Hallo"));
        });
    for (auto& thread : threads)
        thread.join();

    // Forty calls in total, yet only the five files of a single load.
    EXPECT_EQ(reads().size(), 5U); // one load
    ASSERT_TRUE(results[0].has_value()) << connector_error_text(results[0].error());
    for (const Outcome& result : results) {
        ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
        // Compared exactly, since all results come from the same model and input; only the
        // comparison with the reference below allows a tolerance.
        EXPECT_EQ(result->value, results[0]->value);
    }
    embed_test::expect_vector_near(as_floats(results[0]->value),
                                   embed_test::reference_text("query: Hallo").pooled, "threads");
}

// Models that load but do not fit, and files that are no model: Io errors
// with "Modell-Init: " or "Embedding: " and the pipeline's description; a
// failed load leaves the cell empty.
struct BrokenModelCase {
    const char* name;
    const char* onnx;    // file of the test data, or "" for garbage bytes
    const char* config;  // replaces config.json when set
    const char* message; // the whole message, or its start when it ends in "…"

    friend void PrintTo(const BrokenModelCase& c, std::ostream* os) { *os << c.name; }
};

// Takes the source, cell and helpers from the fixture above and adds only the parameter.
class EmbedConnectorBrokenModel : public EmbedConnectorTest,
                                  public ::testing::WithParamInterface<BrokenModelCase> {};

TEST_P(EmbedConnectorBrokenModel, GivesAnIoError) {
    const BrokenModelCase& c = GetParam();
    use_models_dir();
    if (std::string_view(c.onnx).empty())
        write("models/multilingual-e5-small/model.onnx", "\x08\x07garbage, not a network");
    else
        put_model("models/multilingual-e5-small", c.onnx);
    // Has to come after put_model, which writes the regular config.json.
    if (c.config != nullptr)
        write("models/multilingual-e5-small/config.json", c.config);

    const Outcome result = embed("query", VelkValue::string("Hallo"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ConnectorErrorKind::Io);
    std::string expected = c.message;
    if (expected.ends_with("…")) {
        // The ellipsis takes several bytes in UTF-8, so its size is measured instead of cutting
        // off one character.
        expected.resize(expected.size() - std::string_view("…").size());
        EXPECT_TRUE(result.error().detail.starts_with(expected)) << result.error().detail;
    } else {
        EXPECT_EQ(result.error().detail, expected);
    }
    // The prefix tells the stage. "Modell-Init: " means that no model came about and the cell
    // stays empty; "Embedding: " means that the load succeeded and the run failed, so the model is
    // kept.
    EXPECT_EQ(cell_.get() != nullptr, std::string_view(c.message).starts_with("Embedding: "));
}

// The first two networks are refused for their declared output types. The squeezed one passes the
// load and is noticed only in the run, where its output [5, 8] lacks the batch axis expected for
// one sequence of five tokens.
INSTANTIATE_TEST_SUITE_P(
    Models, EmbedConnectorBrokenModel,
    ::testing::Values(
        BrokenModelCase{"WrongRank", "broken-rank.onnx", nullptr,
                        "Modell-Init: network output 'pooled' has rank 2, expected 3 "
                        "([batch, seq, hidden])"},
        BrokenModelCase{"WrongElementType", "broken-double.onnx", nullptr,
                        "Modell-Init: network output 'hd' has double elements, expected float"},
        BrokenModelCase{"RankSeenOnlyInTheRun", "broken-squeezed.onnx", nullptr,
                        "Embedding: network output 'squeezed' has shape [5, 8], expected "
                        "[1, 5, hidden] for the input"},
        BrokenModelCase{"GarbageBytes", "", nullptr, "Modell-Init: …"},
        BrokenModelCase{"ConfigNotJson", "model.onnx", "{\"hidden_size\": 8,,}",
                        "Modell-Init: config.json: …"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmbedConnectorTest, FailedLoadIsNotRemembered) {
    use_models_dir();
    write("models/multilingual-e5-small/model.onnx", "garbage");
    ASSERT_FALSE(embed("query", VelkValue::string("Hallo")).has_value());
    put_model("models/multilingual-e5-small");
    const Outcome result = embed("query", VelkValue::string("Hallo"));
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    // Five reads for each call: the bad file is the last one, so the failed load had already read
    // all five, unlike the load that stopped at a missing config.json.
    EXPECT_EQ(reads().size(), 10U);
}

// Through the runtime, with the process's own cell and environment: the
// model lies in the flow root's "models".
TEST_F(EmbedConnectorTest, RuntimeRunsEmbedWithTheProcessModel) {
    // The variable comes before the flow root, so if it were set, the model written below would
    // not be the one used.
    if (std::getenv("VELK_MODELS_DIR") != nullptr)
        GTEST_SKIP() << "VELK_MODELS_DIR is set for this process";
    put_model("flow/models/multilingual-e5-small");
    // The runtime brings its own source and cell; the fixture's environment_, home_ and cell_ have
    // no influence on this call.
    FsConnectorRuntime runtime(space_);
    ASSERT_TRUE(runtime.available().contains("embed"));
    const Outcome result =
        runtime.execute(effect::Embed{"input", "query", "out"},
                        VelkValue::dict({{"input", VelkValue::string("Hallo")}}));
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    embed_test::expect_vector_near(as_floats(result->value),
                                   embed_test::reference_text("query: Hallo").pooled, "runtime");
}

} // namespace
} // namespace velk
