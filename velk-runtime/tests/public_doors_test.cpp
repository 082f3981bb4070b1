// What a program that includes only the public headers can do with
// connectors: run them through a flow, where the engine refuses every effect
// the runtime does not offer. This file must include nothing but the
// libraries' umbrella headers, or the probes below prove nothing.

#include "velk/base.hpp"
#include "velk/core.hpp"
#include "velk/parser.hpp"
#include "velk/runtime.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velk {
namespace {

// Whether a call `execute_effect(space, call, context)` finds a declaration,
// by ordinary or argument-dependent lookup.
template <class Space>
concept reaches_execute_effect = requires(const Space& space, const EffectCall& call,
                                          const VelkValue& context) {
    execute_effect(space, call, context);
};
// The same probe for a function that the public headers do declare, so that
// the probe above is known to be able to see one.
template <class Call>
concept reaches_effect_name = requires(const Call& call) {
    effect_name(call);
};

static_assert(!reaches_execute_effect<FlowSpace>,
              "the unguarded effect dispatch must not be declared by a public header");
static_assert(reaches_effect_name<EffectCall>);

class CallObserver final : public ElementObserver {
public:
    void on_element_start(const Element&) override {}
    void on_element_done(const Element&, const VelkValue&) override {}
    void on_connector_call(const ConnectorCallRecord& record) override { calls.push_back(record); }

    std::vector<ConnectorCallRecord> calls;
};

TEST(PublicDoors, ShellCallFailsThroughTheFlowSpacesRuntime) {
    std::string dir_template =
        (std::filesystem::temp_directory_path() / "velk-doors-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
    const std::filesystem::path root = dir_template;
    const std::filesystem::path marker = root / "flow" / "started";
    std::filesystem::create_directories(root / "flow");

    const FlowSpace space = open_flow_space(root / "flow.velm");
    FsConnectorRuntime runtime = new_connector_runtime(space);
    const FsRefResolver resolver(space);
    // Were the program started, it would leave the marker file behind.
    const Flow flow =
        new_flow("doors", "1",
                 {new_element("prog", kind::Set{"prog", VelkValue::string("touch"), false}),
                  new_element("arg", kind::Set{"arg", VelkValue::string(marker.string()), false}),
                  new_connect_element(
                      "run", effect::ShellCall{"prog", "out", std::string("arg"), std::nullopt})});
    CallObserver observer;

    const RunOutcome outcome =
        run_elements(flow, VelkValue::dict({}), 0, observer, RunEnv{resolver, runtime}, nullptr);

    ASSERT_NE(outcome.failed(), nullptr);
    EXPECT_EQ(outcome.failed()->position, 2u);
    EXPECT_EQ(outcome.failed()->error.message(),
              "execution failed: Connector 'shell_call' ist nicht verfügbar");
    EXPECT_FALSE(std::filesystem::exists(marker));
    ASSERT_EQ(observer.calls.size(), 1u);
    EXPECT_EQ(observer.calls[0].error, "Connector 'shell_call' ist nicht verfügbar");
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace velk
