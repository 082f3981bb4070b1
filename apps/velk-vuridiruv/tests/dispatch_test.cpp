// The command dispatcher: the table, argument decoding with its exact error
// texts, and the answers of the bodies it wires up.

#include "command_test_support.hpp"
#include "velk/app/app.hpp"
#include "velk/app/commands.hpp"
#include "velk/app/config.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace velk::app {
namespace {

using testing::read_file;
using testing::TempHome;

// The prefix keeps success and failure apart once both are plain strings: ok("null") and
// err("null") differ.
std::string ok(std::string_view json) {
    return "ok " + std::string(json);
}

std::string err(std::string_view text) {
    return "error " + std::string(text);
}

// An answer in a form that failures print readably.
std::string shown(const std::optional<CommandAnswer>& answer) {
    // Two layers are unpacked. The outer optional is empty when no command has that name; the
    // inner value holds either the JSON text or the error text.
    if (!answer)
        return "not recognised";
    return *answer ? ok(**answer) : err(answer->error());
}

// Fixture for the tests below. `call` takes the arguments as JSON text, parses them, dispatches on
// the shared `app_` and flattens the result with `shown`, so a test can compare a whole answer as
// one string. State changed by one call is visible to the next within the same test.
class DispatchTest : public testing::AppTest {
protected:
    // The answer of `name` with the JSON arguments `args` as ok() or err()
    // shows it; the test fails when the name is not recognised or the text
    // does not parse.
    std::string call(std::string_view name, std::string_view args = "{}") {
        // A text that does not parse yields a string with neither the ok nor the error prefix, so
        // comparing it for equality with either kind of answer fails.
        auto parsed = CallArgs::parse(args);
        if (!parsed)
            return "bad test arguments: " + parsed.error().text();
        return shown(dispatch_command(app_, name, *parsed));
    }

    std::vector<bool> doc_items_enabled() const { return testing::doc_items_enabled(app_); }
};

// A valid JSON value for an argument of `kind`.
std::string sample_value(ArgKind kind) {
    // The kinds that fall to the default are the optional ones, for which null is valid. Document
    // items never get here, because `sample_args` skips them. A new required kind needs its own
    // case, or it would be sent as null.
    switch (kind) {
    case ArgKind::Text:
        return "\"x\"";
    case ArgKind::Unsigned:
        return "1";
    case ArgKind::Bool:
        return "true";
    case ArgKind::StepInputs:
        return "[]";
    case ArgKind::Config:
        return "{}";
    default:
        return "null";
    }
}

// An arguments object with a valid value for every page argument of
// `command` but `left_out`.
std::string sample_args(const CommandSpec& command, std::string_view left_out = {}) {
    // Built from the table row, so it follows changes to the table. For `set_lang` the result is
    // {"lang":"x"}, and with "lang" left out it is {}.
    std::string out = "{";
    for (const ArgSpec& arg : command.args) {
        // Document items come from the application's state, not from the page, so they have no key
        // to send.
        if (arg.kind == ArgKind::DocItems || arg.key == left_out)
            continue;
        // Tests what has been written rather than the loop position, so a skipped first argument
        // leaves no leading comma.
        if (out.size() > 1)
            out += ',';
        out += '"' + std::string(arg.key) + "\":" + sample_value(arg.kind);
    }
    return out + "}";
}

// Optional kinds may be missing, and document items are not sent by the page. Any other kind must
// fail when its key is absent, which is what the table test below relies on.
bool is_required(ArgKind kind) {
    return kind != ArgKind::OptionalText && kind != ArgKind::OptionalRefInputs &&
           kind != ArgKind::DocItems;
}

// Comparing addresses rules out duplicates: of two rows with one name, the lookup could return
// only one, and the other would fail the check. The set then fixes the number of names.
TEST_F(DispatchTest, TableHasTheTwentySixCommandsOnce) {
    std::set<std::string_view> names;
    for (const CommandSpec& command : command_table) {
        names.insert(command.name);
        EXPECT_EQ(find_command(command.name), &command);
    }
    EXPECT_EQ(names.size(), 26u);
    EXPECT_EQ(find_command("Run_flow"), nullptr);
    EXPECT_EQ(find_command("run_flow "), nullptr);
    EXPECT_EQ(find_command(""), nullptr);
}

// An unknown name gives an empty optional rather than an error answer; the text for it comes from
// a separate function. Differences in case, surrounding blanks and a mere prefix such as "run" all
// count as unknown.
TEST_F(DispatchTest, NamesAreMatchedExactly) {
    for (std::string_view name : {"Run_flow", "run_flow ", " run_flow", "RUN_FLOW", "run", ""})
        EXPECT_FALSE(dispatch_command(app_, name, CallArgs()).has_value()) << name;
    EXPECT_EQ(command_not_found_text("Run_flow"), "Command Run_flow not found");
}

// Every command decodes its full set of valid arguments and reaches its body;
// leaving out any one required argument fails on exactly that key.
TEST_F(DispatchTest, EveryCommandDecodesByItsTableRow) {
    // Commands that take document items need the menu state; without it they would stop at "state
    // not managed" and never reach their bodies.
    app_.build_menu();
    for (const CommandSpec& command : command_table) {
        SCOPED_TRACE(command.name);
        // The bodies really run on sample values such as the path "x", so they may well answer
        // with an error of their own. Only an argument error is ruled out here.
        const std::string answer = call(command.name, sample_args(command));
        EXPECT_FALSE(answer.starts_with(err("invalid args"))) << answer;
        for (const ArgSpec& arg : command.args) {
            if (!is_required(arg.kind))
                continue;
            // One argument is missing at a time and the others are valid, so the message must name
            // precisely that key, whatever its place in the row.
            EXPECT_EQ(
                call(command.name, sample_args(command, arg.key)),
                err(fmt::format(
                    "invalid args `{0}` for command `{1}`: command {1} missing required key {0}",
                    arg.key, command.name)));
        }
    }
}

// Golden answers on a home with nothing stored: the configuration shows its defaults, with null
// for an unset theme, while `get_theme` turns that null into "system".
TEST_F(DispatchTest, SimpleCommandsAnswerTheirGoldenJson) {
    app_.build_menu();
    const std::string home = home_.path().string();
    struct Case {
        std::string_view name;
        std::string_view args;
        std::string answer;
    };
    // The home path is pasted into the expected JSON as it is, so these texts hold only for a path
    // that needs no JSON escaping. A command without arguments accepts even an array in place of
    // the object.
    const std::vector<Case> cases = {
        {"get_app_version", "{}", "\"1.1.24\""},
        {"get_app_name", "{}", "\"VELK Reader\""},
        {"get_lang", "{}", "\"en\""},
        // Other keys are ignored, whatever they hold, repeated ones included.
        {"get_lang", R"({"lang":"de","x":[1,{"y":null}],"x":2})", "\"en\""},
        {"get_theme", "{}", "\"system\""},
        {"get_app_version", "[]", "\"1.1.24\""},
        {"take_pending_open", "{}", "null"},
        {"get_dev_mode_state", "{}", "false"},
        {"default_save_dir", "{}", "\"" + home + "/Documents/VELK\""},
        {"get_flows_dir_info", "{}",
         R"({"base":")" + home + R"(/Documents/VELK","default_base":")" + home +
             R"(/Documents/VELK","is_default":true,"env_override":null})"},
        {"get_config", "{}",
         R"({"window":{"width":1200,"height":800,"x":null,"y":null},"run":{"stepDelayMs":800},)"
         R"("lang":null,"flowsBaseDir":null,"theme":null})"},
        {"set_doc_menu_enabled", R"({"enabled":false})", "null"},
        {"set_close_flow_enabled", R"({"enabled":false})", "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(c.name, c.args), ok(c.answer)) << c.name << " " << c.args;
}

// The product name is the last constructor argument; with `std::nullopt` the command answers a
// fixed fallback name.
TEST_F(DispatchTest, AppNameFallsBackWithoutAProductName) {
    App unnamed(home_.env(), sink_, std::nullopt);
    EXPECT_EQ(shown(dispatch_command(unnamed, "get_app_name", CallArgs())),
              ok("\"velk-vuridiruv\""));
}

// Put directly into the application and read through the command, the path arrives as a JSON
// string with its blank intact; the second call answers null because the first emptied the slot.
TEST_F(DispatchTest, PendingOpenIsTakenOnce) {
    app_.pending_open().put("/flows/a b.velm");
    EXPECT_EQ(call("take_pending_open"), ok("\"/flows/a b.velm\""));
    EXPECT_EQ(call("take_pending_open"), ok("null"));
}

TEST_F(DispatchTest, ConfigurationCommandsReachTheFile) {
    app_.build_menu();
    // A window may be sent as an array, read by position: width 640, height 480, x -5, y null. The
    // sections not sent take their defaults, which is why the step delay reads 800 below.
    EXPECT_EQ(call("save_config", R"({"cfg":{"window":[640,480,-5,null],"theme":"Dark"}})"),
              ok("null"));
    // The theme is normalized on reading only: `get_theme` answers "dark", while the configuration
    // keeps the "Dark" it was given.
    EXPECT_EQ(call("get_theme"), ok("\"dark\""));
    EXPECT_EQ(
        call("get_config"),
        ok(R"({"window":{"width":640,"height":480,"x":-5,"y":null},"run":{"stepDelayMs":800},)"
           R"("lang":null,"flowsBaseDir":null,"theme":"Dark"})"));

    // The region is cut off before storing, so "de-AT" ends up as "de" in the file. The menu that
    // already exists is relabelled by the same call.
    EXPECT_EQ(call("set_lang", R"({"lang":"de-AT"})"), ok("null"));
    EXPECT_EQ(call("get_lang"), ok("\"de\""));
    EXPECT_EQ(app_.menu()->menus[0]->label(), "Datei");
    EXPECT_NE(read_file(home_.config_file()).find("\"lang\": \"de\""), std::string::npos);

    // The store's own text passes through unchanged.
    std::filesystem::remove(home_.config_file());
    // A directory in the file's place makes the store fail. The file has to be removed first,
    // since a directory cannot be created over it.
    std::filesystem::create_directory(home_.config_file());
    EXPECT_EQ(call("save_config", R"({"cfg":{}})"), err("Is a directory (os error 21)"));
}

// A home without any flows still lists two, under the default flows directory. Their order is part
// of the compared text.
TEST_F(DispatchTest, ListFlowsAnswersTheDemoFlows) {
    const std::string flows = (home_.path() / "Documents" / "VELK" / "Flows").string();
    EXPECT_EQ(call("list_flows"), ok(R"([{"name":"hello-velk","path":")" + flows +
                                     R"(/hello-velk.velm"},{"name":"hello-velk-en","path":")" +
                                     flows + R"(/hello-velk-en.velm"}])"));
    // A file where the flows directory's parent belongs: the system's text,
    // unlocalized.
    home_.env().flows_dir = (home_.path() / "taken" / "flows").string();
    // "taken" is a regular file, so no directory can exist or be created below it, and the listing
    // fails with the system's error.
    testing::write_file(home_.path() / "taken", "x");
    App app(home_.env(), sink_, std::nullopt);
    EXPECT_EQ(shown(dispatch_command(app, "list_flows", CallArgs())),
              err("Not a directory (os error 20)"));
}

// The last of the four flags is the close item. `set_doc_menu_enabled` moves all four,
// `set_close_flow_enabled` only the last, so the sequence goes from all off to all on to only the
// last one off.
TEST_F(DispatchTest, DocumentItemCommandsSetTheMenu) {
    app_.build_menu();
    EXPECT_EQ(doc_items_enabled(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(call("set_doc_menu_enabled", R"({"enabled":true})"), ok("null"));
    EXPECT_EQ(doc_items_enabled(), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(call("set_close_flow_enabled", R"({"enabled":false})"), ok("null"));
    EXPECT_EQ(doc_items_enabled(), (std::vector<bool>{true, true, true, false}));

    // A string is not a bool: refused, and the menu stays as it was.
    EXPECT_EQ(call("set_close_flow_enabled", R"({"enabled":"true"})"),
              err("invalid args `enabled` for command `set_close_flow_enabled`: invalid type: "
                  "string \"true\", expected a boolean"));
    EXPECT_EQ(doc_items_enabled(), (std::vector<bool>{true, true, true, false}));
}

// `build_menu` is deliberately not called here. A command that takes document items is then
// refused before its body runs: `open_flow` complains about the state, not about the file
// "/a.velm".
TEST_F(DispatchTest, DocumentItemsNeedTheMenuState) {
    const auto unmanaged = [](std::string_view command) {
        return err(fmt::format("state not managed for field `docItems` on command `{}`. You "
                               "must call `.manage()` before using this command",
                               command));
    };
    EXPECT_EQ(call("set_doc_menu_enabled", R"({"enabled":true})"),
              unmanaged("set_doc_menu_enabled"));
    EXPECT_EQ(call("set_close_flow_enabled", R"({"enabled":true})"),
              unmanaged("set_close_flow_enabled"));
    EXPECT_EQ(call("open_flow", R"({"path":"/a.velm"})"), unmanaged("open_flow"));
    // The state comes after the page's arguments in decoding order.
    EXPECT_EQ(call("open_flow", "{}"),
              err("invalid args `path` for command `open_flow`: command open_flow missing "
                  "required key path"));
    // Without a menu, set_lang only stores the language.
    EXPECT_EQ(call("set_lang", R"({"lang":"de"})"), ok("null"));
    EXPECT_EQ(call("get_lang"), ok("\"de\""));
}

struct ArgErrorCase {
    std::string_view command;
    std::string_view args;
    std::string_view error; // after "invalid args "
};

TEST_F(DispatchTest, ArgumentErrorsNameKeyCommandAndDetail) {
    // Numbers are judged by how they are written as well as by value: 1e2 and 2.0 are whole but
    // count as floating point, and so are refused. 18446744073709551616 is one more than u64 can
    // hold and is also reported as floating point, in rounded form. Arguments are decoded in table
    // order, so `resume_flow` without a position names `position` although its `contextJson` is
    // wrong too. Leaving out the optional `value` or `refs` is no error, and decoding moves on to
    // the next key.
    const std::vector<ArgErrorCase> cases = {
        {"run_flow", "{}",
         "`path` for command `run_flow`: command run_flow missing required key path"},
        {"run_flow", R"({"Path":"a"})",
         "`path` for command `run_flow`: command run_flow missing required key path"},
        {"run_flow", R"({"path":null})",
         "`path` for command `run_flow`: invalid type: null, expected a string"},
        {"run_flow", R"({"path":7})",
         "`path` for command `run_flow`: invalid type: integer `7`, expected a string"},
        // Arguments that are not an object miss every required key.
        {"run_flow", R"(["a"])",
         "`path` for command `run_flow`: command run_flow missing required key path"},
        {"run_flow", R"("a")",
         "`path` for command `run_flow`: command run_flow missing required key path"},
        {"step_flow", R"({"path":"a","target":2.5,"inputs":[]})",
         "`target` for command `step_flow`: invalid type: floating point `2.5`, expected u64"},
        {"step_flow", R"({"path":"a","target":-1,"inputs":[]})",
         "`target` for command `step_flow`: invalid value: integer `-1`, expected u64"},
        {"step_flow", R"({"path":"a","target":1e2,"inputs":[]})",
         "`target` for command `step_flow`: invalid type: floating point `100.0`, expected u64"},
        {"step_flow", R"({"path":"a","target":2.0,"inputs":[]})",
         "`target` for command `step_flow`: invalid type: floating point `2.0`, expected u64"},
        {"step_flow", R"({"path":"a","target":-0,"inputs":[]})",
         "`target` for command `step_flow`: invalid value: integer `-0`, expected u64"},
        {"step_flow", R"({"path":"a","target":18446744073709551616,"inputs":[]})",
         "`target` for command `step_flow`: invalid type: floating point "
         "`1.8446744073709552e19`, expected u64"},
        {"step_flow", R"({"path":"a","target":"2","inputs":[]})",
         "`target` for command `step_flow`: invalid type: string \"2\", expected u64"},
        // An empty list must be sent explicitly.
        {"step_flow", R"({"path":"a","target":2})",
         "`inputs` for command `step_flow`: command step_flow missing required key inputs"},
        {"step_flow", R"({"path":"a","target":2,"inputs":null})",
         "`inputs` for command `step_flow`: invalid type: null, expected a sequence"},
        {"step_flow", R"({"path":"a","target":2,"inputs":{}})",
         "`inputs` for command `step_flow`: invalid type: map, expected a sequence"},
        // The first failing argument wins; later ones are not looked at.
        {"step_flow", R"({"target":-1,"inputs":7})",
         "`path` for command `step_flow`: command step_flow missing required key path"},
        {"resume_flow", R"({"path":"a","key":"k","value":5,"contextJson":7})",
         "`position` for command `resume_flow`: command resume_flow missing required key position"},
        {"resume_flow", R"({"path":"a","position":0,"key":"k","value":5})",
         "`value` for command `resume_flow`: invalid type: integer `5`, expected a string"},
        {"resume_flow", R"({"path":"a","position":0,"key":"k","refs":"u"})",
         "`refs` for command `resume_flow`: invalid type: string \"u\", expected a sequence"},
        {"resume_flow", R"({"path":"a","position":0,"key":"k","refs":[]})",
         "`contextJson` for command `resume_flow`: command resume_flow missing required key "
         "contextJson"},
        {"save_flow_model", R"({"dslText":"flow x"})",
         "`targetPath` for command `save_flow_model`: command save_flow_model missing required key "
         "targetPath"},
        {"save_config", R"({"cfg":null})",
         "`cfg` for command `save_config`: invalid type: null, expected struct VelkConfig"},
        {"save_config", R"({"cfg":{"window":{"width":1}}})",
         "`cfg` for command `save_config`: missing field `height`"},
        {"save_config", R"({"cfg":{"run":{"stepDelayMs":8e2}}})",
         "`cfg` for command `save_config`: invalid type: floating point `800.0`, expected u64"},
        {"set_lang", "{}",
         "`lang` for command `set_lang`: command set_lang missing required key lang"},
        {"set_doc_menu_enabled", R"({"enabled":1})",
         "`enabled` for command `set_doc_menu_enabled`: invalid type: integer `1`, expected a "
         "boolean"},
        // A known key given twice is refused, not resolved to one of its values.
        {"run_flow", R"({"path":"a","path":"b"})",
         "`path` for command `run_flow`: duplicate field `path`"},
        {"reorder_flow", R"({"snapshot":"s","from":1,"to":2,"to":3})",
         "`to` for command `reorder_flow`: duplicate field `to`"},
    };
    // A single application serves all rows. That works because each one fails while decoding,
    // before a body could change anything.
    for (const ArgErrorCase& c : cases) {
        EXPECT_EQ(call(c.command, c.args), err("invalid args " + std::string(c.error)))
            << c.command << " " << c.args;
    }
}

// A bytes payload has a message of its own, different from the one for a missing key. It appears
// only when a command asks for an argument, and it names the first key asked for.
TEST_F(DispatchTest, BytesPayloadHasNoArgumentsToRead) {
    app_.build_menu();
    const CallArgs bytes = CallArgs::bytes("\x00\x01");
    EXPECT_EQ(shown(dispatch_command(app_, "run_flow", bytes)),
              err("invalid args `path` for command `run_flow`: command run_flow expected a "
                  "value for key path but the IPC call used a bytes payload"));
    EXPECT_EQ(shown(dispatch_command(app_, "set_close_flow_enabled", bytes)),
              err("invalid args `enabled` for command `set_close_flow_enabled`: command "
                  "set_close_flow_enabled expected a value for key enabled but the IPC call "
                  "used a bytes payload"));
    // Commands without arguments do not care.
    EXPECT_EQ(shown(dispatch_command(app_, "get_app_version", bytes)), ok("\"1.1.24\""));
}

// The run and history commands decode in full first: optional arguments may
// be null or missing, and only then does the body answer (here: the flow
// file that does not exist).
TEST_F(DispatchTest, RunAndHistoryCommandsDecodeBeforeTheirBodiesAnswer) {
    app_.build_menu();
    // Getting this text proves that decoding succeeded, since an argument error would have been
    // answered before the body tried to open the file.
    const std::string no_file = err("Cannot read file: No such file or directory (os error 2)");
    // The target 18446744073709551615 is the largest u64 and is accepted, one below the value
    // refused above. Elements of a list may be objects or arrays read by position: [3,"j","w"]
    // stands for position 3, key "j", value "w". For a flow file that does not exist, `list_runs`
    // answers an empty list, whereas `load_trace` and `get_aggregation` fail.
    const std::vector<std::tuple<std::string_view, std::string_view, std::string>> cases = {
        {"run_flow", R"({"path":"/f.velm"})", no_file},
        {"step_flow", R"({"path":"/f.velm","target":18446744073709551615,"inputs":[]})", no_file},
        {"step_flow",
         R"({"path":"/f.velm","target":2,"inputs":[{"position":1,"key":"k","value":"v"},[3,"j","w"]]})",
         no_file},
        {"resume_flow",
         R"({"path":"/f.velm","position":3,"key":"k","value":null,"contextJson":"{}","runId":null})",
         no_file},
        {"resume_flow",
         R"({"path":"/f.velm","position":3,"key":"k","refs":[{"uri":"u"},["v",null]],"contextJson":"{}"})",
         no_file},
        {"list_runs", R"({"flowPath":"/f.velm"})", ok("[]")},
        {"load_trace", R"({"flowPath":"/f.velm","runId":"r"})",
         err("Trace-Datei lesen: No such file or directory (os error 2)")},
        {"get_aggregation", R"({"flowPath":"/f.velm"})", no_file},
    };
    for (const auto& [command, args, expected] : cases)
        EXPECT_EQ(call(command, args), expected) << command << " " << args;
}

} // namespace
} // namespace velk::app
