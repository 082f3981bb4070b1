#pragma once
// velk-runtime: flow space, connectors and run traces.
