#pragma once

// Everything of velk-core: values and context, conditions, validation
// schemas, templates, the flow model, builtin steps, effects and the engine.

#include "velk/core/condition.hpp"
#include "velk/core/effect.hpp"
#include "velk/core/engine.hpp"
#include "velk/core/engine_error.hpp"
#include "velk/core/model.hpp"
#include "velk/core/number_text.hpp"
#include "velk/core/schema.hpp"
#include "velk/core/step.hpp"
#include "velk/core/template.hpp"
#include "velk/core/text.hpp"
#include "velk/core/value.hpp"
