#pragma once

// velk-parser: reads and writes .velm flows.

#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/dsl_serializer.hpp"
#include "velk/parser/json_flow.hpp"
#include "velk/parser/load_error.hpp"
#include "velk/parser/load_flow.hpp"
#include "velk/parser/reorder_in_group.hpp"
#include "velk/parser/schema_json.hpp"
