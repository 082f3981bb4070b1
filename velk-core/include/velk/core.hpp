#pragma once

// Everything of velk-core: values and context, conditions, validation
// schemas, templates, the flow model, builtin steps, effects, the engine,
// reordering, analysis, the sealed envelope, and JSON in and out of values.
// The JSON, text and file helpers beneath it are in velk/base.hpp.

#include "velk/core/analysis.hpp"
#include "velk/core/condition.hpp"
#include "velk/core/effect.hpp"
#include "velk/core/engine.hpp"
#include "velk/core/engine_error.hpp"
#include "velk/core/envelope.hpp"
#include "velk/core/json.hpp"
#include "velk/core/json_path.hpp"
#include "velk/core/json_velk.hpp"
#include "velk/core/model.hpp"
#include "velk/core/reorder.hpp"
#include "velk/core/run_loop.hpp"
#include "velk/core/schema.hpp"
#include "velk/core/step.hpp"
#include "velk/core/steps/aggregate_steps.hpp"
#include "velk/core/steps/array_steps.hpp"
#include "velk/core/steps/dict_steps.hpp"
#include "velk/core/steps/json_get_step.hpp"
#include "velk/core/steps/numeric_steps.hpp"
#include "velk/core/steps/rule_step_forms.hpp"
#include "velk/core/steps/rule_steps.hpp"
#include "velk/core/steps/step_rules.hpp"
#include "velk/core/steps/string_steps.hpp"
#include "velk/core/steps/validate_step.hpp"
#include "velk/core/template.hpp"
#include "velk/core/value.hpp"
