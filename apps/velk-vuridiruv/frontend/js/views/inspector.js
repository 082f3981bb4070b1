// The inspector: walking through the shown flow one element at a time
// without running anything. Static mode shows each step's definition; trace
// mode replays the records of a stored run, its context at each record and
// the diagram coloured up to it. The step run shares the navigation bar and
// reaches it through its actions.

import { registerAction, runAction } from '../actions.js';
import { t } from '../i18n.js';
import { flowIndexForElement as indexInView } from '../logic/diagram_layout.js';
import { viewSteps } from '../logic/flow_view.js';
import { clampCursor, definitionRows, navBarState, stepParamRows as paramRows } from '../logic/inspector_rows.js';
import { state } from '../state.js';
import {
  renderContext, renderContextHint, renderDefinitionRows, resetContextOrder, setContextPaneTitle,
} from './context_pane.js';
import { renderDiagram, setDiagramHooks } from './diagram.js';
import { byId } from './dom.js';

export function stepParamRows(step) {
  return paramRows(step, t);
}

// The step index of `elementId` in the shown flow; -1 when it has none.
export function flowIndexForElement(elementId) {
  return indexInView(state.currentFlowInfo, elementId);
}

function resetStepRun() {
  state.stepRunInputs = [];
  state.stepRunRecords = [];
  state.stepRunView = -1;
  state.stepRunAwait = null;
  state.stepRunDone = false;
  state.stepRunBusy = false;
  state.stepRunEditPrefill = null;
}

// Leaves every mode. The pane title and the diagram are the caller's.
export function exitStepMode() {
  const leftTrace = state.inspectMode === 'trace';
  state.inspectMode = null;
  state.stepRecords = [];
  state.stepCursor = -1;
  state.staticSteps = [];
  state.staticCursor = -1;
  resetStepRun();
  updateStepNav();
  // The trace's rows may stay in the trail; none is the cursor's any more.
  if (leftTrace) highlightTrailRow();
}

export function updateStepNav() {
  const nav = byId('stepNav');
  const stepRun = state.inspectMode === 'steprun';
  for (const id of ['stepEndBtn', 'stepEditBtn', 'stepResetBtn']) byId(id).hidden = !stepRun;
  if (stepRun) {
    // Label and buttons of the step run are drawn by the step run itself.
    nav.hidden = false;
    runAction('stepRunUpdateNav');
    return;
  }
  const bar = navBarState({
    mode: state.inspectMode,
    staticSteps: state.staticSteps,
    staticCursor: state.staticCursor,
    records: state.stepRecords,
    stepCursor: state.stepCursor,
  });
  nav.hidden = !bar.shown;
  byId('stepNavLabel').textContent = bar.label;
  byId('stepNavLabel').title = bar.label;
  byId('stepPrevBtn').disabled = bar.prevDisabled;
  byId('stepNextBtn').disabled = bar.nextDisabled;
}

function showStaticHint() {
  setContextPaneTitle(t('context.title.static'));
  renderContextHint(t('context.static.hint'));
}

function showDefinition(step) {
  setContextPaneTitle(t('context.title.static'));
  renderDefinitionRows(definitionRows(step, t));
}

// Static mode over the shown flow, nothing chosen yet.
export function activateStaticInspector() {
  const steps = viewSteps(state.currentFlowInfo);
  exitStepMode();
  if (steps.length === 0) return;
  state.inspectMode = 'static';
  state.staticSteps = steps;
  state.liveActiveElementId = null;
  showStaticHint();
  renderDiagram(state.currentFlowInfo, null, null);
  updateStepNav();
}

export function staticStepTo(position) {
  if (state.inspectMode !== 'static' || state.staticSteps.length === 0) return;
  state.staticCursor = clampCursor(position, state.staticSteps.length);
  const step = state.staticSteps[state.staticCursor];
  showDefinition(step);
  renderDiagram(state.currentFlowInfo, null, typeof step?.id === 'string' ? step.id : null);
  updateStepNav();
}

// Marks the trail row of the trace cursor and scrolls it into view.
export function highlightTrailRow() {
  const rows = byId('trailList').children;
  let active = null;
  for (let i = 0; i < rows.length; i += 1) {
    const on = state.inspectMode === 'trace' && i === state.stepCursor;
    rows[i].classList.toggle('audit-row-active', on);
    if (on) active = rows[i];
  }
  active?.scrollIntoView({ block: 'nearest' });
}

// Shows the trace record at the cursor: its context, and the diagram
// coloured as if the run stood at that record.
export function renderStepCursor() {
  const records = state.stepRecords;
  if (records.length === 0 || state.stepCursor < 0) {
    byId('stepNav').hidden = true;
    return;
  }
  const record = records[state.stepCursor] ?? {};
  setContextPaneTitle(t('context.title.run'));
  renderContext(record.context_state ?? {});
  const cursor = {
    status: 'stepping',
    activeIndex: flowIndexForElement(record.element_id),
    activeStatus: record.status,
  };
  renderDiagram(state.currentFlowInfo, cursor, null);
  updateStepNav();
  highlightTrailRow();
}

export function stepTo(position) {
  if (state.inspectMode !== 'trace' || state.stepRecords.length === 0) return;
  state.stepCursor = clampCursor(position, state.stepRecords.length);
  renderStepCursor();
}

// Trace replay over `records` (the records of a loaded trace), from the
// first record; no records leave the inspector.
export function startTraceReplay(records) {
  exitStepMode();
  if (!Array.isArray(records) || records.length === 0) return;
  state.inspectMode = 'trace';
  state.stepRecords = records;
  resetContextOrder();
  state.stepCursor = 0;
  renderStepCursor();
}

export function navPrev() {
  if (state.inspectMode === 'trace') stepTo(state.stepCursor - 1);
  else if (state.inspectMode === 'steprun') runAction('stepRunBack');
  // Back is not offered before a step is chosen, by button or by key.
  else if (state.staticCursor >= 0) staticStepTo(state.staticCursor - 1);
}

export function navNext() {
  if (state.inspectMode === 'trace') stepTo(state.stepCursor + 1);
  else if (state.inspectMode === 'steprun') runAction('stepRunForward');
  else staticStepTo(state.staticCursor + 1);
}

// A click on a diagram box.
export function inspectSelectElement(elementId) {
  if (state.inspectMode === 'trace') {
    const position = state.stepRecords.findIndex((record) => record?.element_id === elementId);
    if (position >= 0) stepTo(position);
  } else if (state.inspectMode === 'static') {
    const position = state.staticSteps.findIndex((step) => step?.id === elementId);
    if (position >= 0) staticStepTo(position);
  }
}

// The bar's close button: the step run resets itself; any other mode is
// left, and the static inspector stays off until a flow is loaded again.
export function closeStepNav() {
  if (state.inspectMode === 'steprun') {
    runAction('stepRunReset');
    return;
  }
  exitStepMode();
  state.liveActiveElementId = null;
  setContextPaneTitle(t('context.title'));
  renderDiagram(state.currentFlowInfo, null, null);
}

// Draws the inspector's current view again in the active language.
export function relocalizeActiveView() {
  if (state.inspectMode === 'static') {
    if (state.staticCursor >= 0) showDefinition(state.staticSteps[state.staticCursor]);
    else showStaticHint();
  } else if (state.inspectMode === 'trace') {
    setContextPaneTitle(t('context.title.run'));
  } else if (state.inspectMode === 'steprun') {
    runAction('stepRunRelocalize');
  }
}

export function installInspectorControls() {
  setDiagramHooks({ selectElement: inspectSelectElement });
  registerAction('navPrev', navPrev);
  registerAction('navNext', navNext);
  registerAction('startTraceReplay', startTraceReplay);
  byId('stepPrevBtn').addEventListener('click', navPrev);
  byId('stepNextBtn').addEventListener('click', navNext);
  byId('stepNavClose').addEventListener('click', closeStepNav);
  byId('stepEndBtn').addEventListener('click', () => runAction('stepRunToEnd'));
  byId('stepEditBtn').addEventListener('click', () => runAction('stepRunEditInput'));
  byId('stepResetBtn').addEventListener('click', () => runAction('stepRunReset'));
}
