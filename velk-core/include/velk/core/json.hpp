#pragma once

// JSON for the whole program: the value model, the strict reader with its
// record reading and the writer (velk-base), conversions to and from
// VelkValue, and path lookup in parsed documents.

#include "velk/base/json/json_error.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_value.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/core/json_path.hpp"
#include "velk/core/json_velk.hpp"
