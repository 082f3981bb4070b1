// The inspector's texts: the definition rows of a step and the navigation
// bar for the active source. `t` is the page's text lookup.

function filled(text) {
  return typeof text === 'string' && text !== '';
}

function joinedOrDash(list) {
  return Array.isArray(list) && list.length > 0 ? list.join(', ') : '—';
}

function compactJson(value) {
  return JSON.stringify(value) ?? '';
}

// The parameter rows of a step, each only when filled: prompt, key, value
// (a text as it is, anything else as compact JSON), condition.
export function stepParamRows(step, t) {
  const rows = [];
  if (filled(step?.param_request)) rows.push({ label: t('param.request'), value: step.param_request });
  if (filled(step?.param_key)) rows.push({ label: t('param.key'), value: step.param_key });
  const value = step?.param_value;
  if (value !== null && value !== undefined) {
    rows.push({ label: t('param.value'), value: typeof value === 'string' ? value : compactJson(value) });
  }
  if (filled(step?.param_condition)) rows.push({ label: t('param.condition'), value: step.param_condition });
  return rows;
}

// The definition of a step as label/value rows, in the order the inspector
// shows them; every value is plain text.
export function definitionRows(step, t) {
  const rows = [{ label: t('def.kind'), value: filled(step?.category) ? step.category : '—' }];
  if (filled(step?.title)) rows.push({ label: t('def.title'), value: step.title });
  if (filled(step?.description)) rows.push({ label: t('def.description'), value: step.description });
  rows.push(...stepParamRows(step, t));
  rows.push({ label: t('def.reads'), value: joinedOrDash(step?.reads) });
  rows.push({ label: t('def.writes'), value: joinedOrDash(step?.writes) });
  if (step?.entry !== null && step?.entry !== undefined) rows.push({ label: t('def.entry'), value: compactJson(step.entry) });
  if (step?.exit !== null && step?.exit !== undefined) rows.push({ label: t('def.exit'), value: compactJson(step.exit) });
  return rows;
}

const HIDDEN = Object.freeze({ shown: false, label: '', prevDisabled: true, nextDisabled: true });

// The navigation bar for the static and trace sources:
//   {shown, label, prevDisabled, nextDisabled}
// `mode` is "static", "trace" or anything else (hidden); the step run draws
// its own bar.
export function navBarState({ mode, staticSteps = [], staticCursor = -1, records = [], stepCursor = -1 }) {
  if (mode === 'trace') {
    if (records.length === 0 || stepCursor < 0 || stepCursor >= records.length) return HIDDEN;
    const record = records[stepCursor] ?? {};
    return {
      shown: true,
      label: `Step ${stepCursor + 1}/${records.length} · ${record.element_id ?? ''} · ${record.status ?? ''}`,
      prevDisabled: stepCursor === 0,
      nextDisabled: stepCursor === records.length - 1,
    };
  }
  if (mode === 'static') {
    if (staticSteps.length === 0) return HIDDEN;
    if (staticCursor < 0 || staticCursor >= staticSteps.length) {
      return { shown: true, label: `Element –/${staticSteps.length}`, prevDisabled: true, nextDisabled: false };
    }
    const step = staticSteps[staticCursor] ?? {};
    return {
      shown: true,
      label: `Element ${staticCursor + 1}/${staticSteps.length} · ${step.id ?? ''} · ${filled(step.category) ? step.category : '—'}`,
      prevDisabled: staticCursor === 0,
      nextDisabled: staticCursor === staticSteps.length - 1,
    };
  }
  return HIDDEN;
}

// `position` held between 0 and the last index of a list of `length`.
export function clampCursor(position, length) {
  if (length <= 0) return -1;
  return Math.min(Math.max(position, 0), length - 1);
}
