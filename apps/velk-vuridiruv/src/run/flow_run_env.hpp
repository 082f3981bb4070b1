#pragma once

// The engine's environment for a flow's run, resume or step run: the
// reference lists and the connectors of the flow's space.

#include "velk/core/engine.hpp"
#include "velk/runtime/connector_runtime.hpp"
#include "velk/runtime/flow_space.hpp"
#include "velk/runtime/ref_resolver.hpp"

namespace velk::app {

class FlowRunEnv {
public:
    // Each service gets a copy of the space.
    explicit FlowRunEnv(const FlowSpace& space)
        : resolver_(space), runtime_(new_connector_runtime(space)) {}
    FlowRunEnv(const FlowRunEnv&) = delete;
    FlowRunEnv& operator=(const FlowRunEnv&) = delete;

    // Valid while this object lives.
    [[nodiscard]] RunEnv env() noexcept { return RunEnv{resolver_, runtime_}; }

private:
    FsRefResolver resolver_;
    FsConnectorRuntime runtime_;
};

} // namespace velk::app
