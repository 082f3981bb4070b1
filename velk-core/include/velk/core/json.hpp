#pragma once

// JSON for the whole program: the value model, the strict reader with its
// record reading, the writer, conversions to and from VelkValue, and path
// lookup in parsed documents.

#include "velk/core/json_error.hpp"
#include "velk/core/json_path.hpp"
#include "velk/core/json_reader.hpp"
#include "velk/core/json_value.hpp"
#include "velk/core/json_velk.hpp"
#include "velk/core/json_writer.hpp"
