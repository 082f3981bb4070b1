#pragma once

// velk-runtime: flow space, path guard, reference lists, connectors and run traces.

#include "velk/runtime/aggregation.hpp"
#include "velk/runtime/connector_runtime.hpp"
#include "velk/runtime/flow_space.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/path_guard.hpp"
#include "velk/runtime/ref_resolver.hpp"
#include "velk/runtime/run_locks.hpp"
#include "velk/runtime/trace.hpp"
