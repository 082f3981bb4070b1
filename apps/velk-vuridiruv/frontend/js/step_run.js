// Step-run mode: the shown flow runs element by element under the user's
// hand. The native side keeps nothing between calls, so every "step_flow"
// replays the flow from its start up to a target with every answer given so
// far; the page keeps the answers and the records of the last call, decides
// each target, and lets the user look back, change an earlier answer, run to
// the end or start over. Targets and answer positions count the step run's
// own list (logic/step_run_model.js); labels and marks follow the shown view.
//
// One call at a time. An answer that arrives after the step run was left
// (reset, another flow, a run) is dropped: it belongs to a run the user no
// longer looks at.

import { registerAction } from './actions.js';
import * as host from './host.js';
import { t } from './i18n.js';
import { viewSteps } from './logic/flow_view.js';
import {
  TO_END_TARGET, answerAt, isAwaitKind, questionOf, stepRunControls, stepRunCursor, stepRunLabel, withAnswer,
  withoutAnswer,
} from './logic/step_run_model.js';
import { state } from './state.js';
import {
  forgetContextKeys, renderContext, renderContextHint, setContextPaneTitle,
} from './views/context_pane.js';
import { renderDiagram } from './views/diagram.js';
import { showRecordLostDialog, showToolErrorDialog } from './views/dialogs.js';
import { byId, el } from './views/dom.js';
import { activateStaticInspector, exitStepMode, stepParamRows, updateStepNav } from './views/inspector.js';
import { setCloseFlowEnabled } from './views/panes.js';
import { showQuestion } from './views/question_row.js';
import { showResultDialog } from './views/result_dialog.js';

export { isAwaitKind };

// Each start and each reset begins a new session; answers of an older one
// are dropped.
let session = 0;
// The answer block's row while a question is open.
let question = null;

const questionIds = Object.freeze({
  text: { control: 'stepRunInput', button: 'stepRunConfirmBtn' },
  select: { control: 'stepRunPicker', button: 'stepRunConfirmBtn' },
  multiselect: { control: 'stepRunMulti', button: 'stepRunConfirmBtn' },
});

function active() {
  return state.inspectMode === 'steprun';
}

function model() {
  return {
    view: state.currentFlowInfo,
    records: state.stepRunRecords,
    viewed: state.stepRunView,
    question: state.stepRunAwait,
    done: state.stepRunDone,
  };
}

function exitKeys() {
  const keys = state.currentFlowInfo?.exit_keys;
  return Array.isArray(keys) ? keys : [];
}

export function startStepRun() {
  if (state.currentPath === null || !state.currentFlowInfo) return;
  state.collapsedGroups.clear();
  exitStepMode();
  session += 1;
  question = null;
  state.inspectMode = 'steprun';
  state.liveActiveElementId = null;
  setCloseFlowEnabled(false);
  renderStepRun();
}

// One "step_flow" up to `target`.
export async function stepRunCall(target) {
  if (!active() || state.stepRunBusy) return;
  const mine = session;
  const current = () => mine === session && active();
  state.stepRunBusy = true;
  let answer;
  try {
    answer = await host.invoke('step_flow', { path: state.currentPath, target, inputs: state.stepRunInputs });
  } catch (error) {
    if (!current()) return;
    state.stepRunBusy = false;
    showToolErrorDialog(String(error));
    return;
  }
  if (!current()) return;
  state.stepRunBusy = false;

  const records = Array.isArray(answer?.records) ? answer.records : [];
  state.stepRunRecords = records;
  byId('statusSection').replaceChildren();
  const last = records.length - 1;
  const lastContext = records[last]?.context_state ?? {};
  let result = null;
  let recordLost = false;
  if (answer?.status === 'awaiting') {
    state.stepRunAwait = questionOf(answer);
    state.stepRunView = Math.max(last, 0);
  } else if (answer?.status === 'error') {
    state.stepRunAwait = null;
    state.stepRunView = Math.max(last, 0);
    result = ['error', typeof answer.error === 'string' ? answer.error : null];
  } else {
    state.stepRunAwait = null;
    state.stepRunView = last;
    state.stepRunDone = answer?.completed === true;
    if (state.stepRunDone) result = ['ok', null];
    // The run to the end was to be stored, and was not.
    recordLost = state.stepRunDone && answer?.trace_write_failed === true;
  }
  renderStepRun();
  if (result) showResultDialog(result[0], result[1], lastContext, exitKeys());
  if (recordLost) showRecordLostDialog();
}

function answerQuestion(value) {
  const open = state.stepRunAwait;
  if (!active() || !open || state.stepRunBusy || value === '') return undefined;
  state.stepRunInputs = withAnswer(state.stepRunInputs, { position: open.position, key: open.key, value });
  return stepRunCall(open.position);
}

export function stepRunForward() {
  if (!active() || state.stepRunDone || state.stepRunBusy) return undefined;
  if (state.stepRunAwait) return answerQuestion(question ? question.read() : '');
  return stepRunCall(state.stepRunRecords.length);
}

export function stepRunBack() {
  if (!active()) return;
  if (state.stepRunAwait) {
    state.stepRunAwait = null;
    state.stepRunView = state.stepRunRecords.length - 1;
  } else if (state.stepRunView > 0) {
    state.stepRunView -= 1;
  } else {
    return;
  }
  renderStepRun();
}

export function stepRunToEnd() {
  if (!active() || state.stepRunDone || state.stepRunAwait) return undefined;
  return stepRunCall(TO_END_TARGET);
}

// Asks the viewed await's question again, with its old answer in the field;
// answers to later awaits stay and apply again when the replay gets there.
export function stepRunEditInput() {
  if (!active() || state.stepRunAwait || state.stepRunBusy) return undefined;
  const record = state.stepRunRecords[state.stepRunView];
  if (!record || !isAwaitKind(record.kind) || typeof record.seq !== 'number') return undefined;
  const position = record.seq;
  state.stepRunEditPrefill = answerAt(state.stepRunInputs, position);
  state.stepRunInputs = withoutAnswer(state.stepRunInputs, position);
  state.stepRunDone = false;
  return stepRunCall(position);
}

// Back to the static inspector; nothing is kept on either side.
export function stepRunReset() {
  if (!active()) return;
  session += 1;
  question = null;
  exitStepMode();
  byId('statusSection').replaceChildren();
  setContextPaneTitle(t('context.title'));
  if (state.currentFlowInfo) {
    renderDiagram(state.currentFlowInfo, null, null);
    activateStaticInspector();
    setCloseFlowEnabled(true);
  } else {
    renderContext({});
  }
}

function renderStepRunAwaitInput(list, open) {
  const block = el('div', { class: 'steprun-await' });
  list.replaceChildren(block);
  const prefill = state.stepRunEditPrefill;
  state.stepRunEditPrefill = null;
  question = showQuestion(block, open, {
    onAnswer: answerQuestion,
    prefill,
    buttonText: t('steprun.confirm'),
    ids: questionIds,
    textKeys: ['Enter', 'ArrowRight'],
    cancelTextKeys: true,
    skipRepeat: true,
  });
}

function renderRecord(list, record) {
  forgetContextKeys();
  renderContext(record.context_state ?? {});
  const step = viewSteps(state.currentFlowInfo).find((s) => s?.id === record.element_id);
  const rows = step ? stepParamRows(step) : [];
  if (rows.length === 0) return;
  const params = el('dl', { class: 'steprun-params' });
  for (const row of rows) {
    params.append(el('dt', { class: 'context-key def-label', text: row.label }), el('dd', { class: 'context-value', text: row.value }));
  }
  list.prepend(params);
}

export function renderStepRun() {
  if (!active()) return;
  setContextPaneTitle(t('context.title.live'));
  const list = byId('contextList');
  const now = model();
  const record = now.viewed >= 0 ? now.records[now.viewed] : undefined;
  if (now.question) {
    renderStepRunAwaitInput(list, now.question);
  } else if (record) {
    question = null;
    renderRecord(list, record);
  } else if (now.done) {
    // A flow without elements has run to its end: nothing to execute, and
    // its context is empty.
    question = null;
    forgetContextKeys();
    renderContext({});
  } else {
    question = null;
    renderContextHint(t('context.steprun.hint'));
  }
  renderDiagram(state.currentFlowInfo, stepRunCursor(now), null);
  updateStepNav();
}

// The navigation bar while the step run is on.
function updateStepRunNav() {
  const now = model();
  const controls = stepRunControls(now);
  const label = stepRunLabel(now);
  byId('stepNavLabel').textContent = label;
  byId('stepNavLabel').title = label;
  byId('stepPrevBtn').disabled = controls.backDisabled;
  byId('stepNextBtn').disabled = controls.nextDisabled;
  byId('stepEndBtn').disabled = controls.endDisabled;
  byId('stepEditBtn').disabled = controls.editDisabled;
  byId('stepResetBtn').disabled = false;
}

// A language switch: the view again, keeping what was typed.
function relocalize() {
  if (!active()) return;
  if (state.stepRunAwait && question?.form === 'text') state.stepRunEditPrefill = question.control.value;
  renderStepRun();
}

export function installStepRun() {
  registerAction('stepRun', startStepRun);
  registerAction('stepRunForward', stepRunForward);
  registerAction('stepRunBack', stepRunBack);
  registerAction('stepRunToEnd', stepRunToEnd);
  registerAction('stepRunEditInput', stepRunEditInput);
  registerAction('stepRunReset', stepRunReset);
  registerAction('stepRunUpdateNav', updateStepRunNav);
  registerAction('stepRunRelocalize', relocalize);
}
