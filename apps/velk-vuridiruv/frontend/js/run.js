// Running the shown flow in one go, and answering its pauses. The native side
// runs it on a thread of its own and reports each step ("step-active",
// "step-done") and the end or pause ("flow-completed"); the page draws them
// while the run's flow is shown, and keeps the end for later otherwise.
//
// The page remembers the flow file of the run it started (state.activeRun),
// apart from the flow shown: the run button stays disabled until that run
// ends, whatever flow is shown, and a question always resumes the flow that
// paused. A pause's context goes back to the native side as the very text it
// came in, so that numbers keep their written form (2.0 stays a float, an
// integer beyond 2^53 stays exact).

import { registerAction } from './actions.js';
import * as host from './host.js';
import { t } from './i18n.js';
import { pauseContextText, pendingFromPause, resumeArgs, runIsShown } from './logic/run_state.js';
import { state } from './state.js';
import { renderError, showToolErrorDialog } from './views/dialogs.js';
import { byId, el } from './views/dom.js';
import { hideAwaitSection, setCloseFlowEnabled } from './views/panes.js';
import { showQuestion } from './views/question_row.js';
import { showResultDialog } from './views/result_dialog.js';
import { installRunList, refreshRunHistory } from './views/run_list.js';
import { renderStatusBar } from './views/status_bar.js';
import { appendTrailEntry, renderTrail } from './views/trail.js';
import {
  exitStepMode, redrawDiagram, renderContext, renderDiagram, setContextPaneTitle,
} from './views/views.js';

function shownFlow() {
  return { path: state.currentPath, loaded: state.currentFlowInfo !== null };
}

function runShown(run) {
  return runIsShown(run, shownFlow());
}

// The run button follows the run: disabled while one goes, else enabled
// when a flow is shown (a flow still loading enables it when it is done).
function updateRunButton() {
  byId('runBtn').disabled = state.activeRun !== null || state.currentFlowInfo === null;
}

function beginRun(path) {
  state.activeRun = { path };
  updateRunButton();
  setCloseFlowEnabled(false);
}

function endRun() {
  state.activeRun = null;
  updateRunButton();
  setCloseFlowEnabled(true);
}

// --- Await and resume -------------------------------------------------------

// Its text is bound to its key, so a language switch relabels it with the
// rest of the page while the run waits.
function awaitBanner() {
  return el('div', { class: 'await-banner' }, [
    el('span', { class: 'await-badge', text: 'AWAIT' }),
    el('span', { class: 'await-banner-text', 'data-i18n': 'await.banner', text: t('await.banner') }),
  ]);
}

export function hideAwaitDialog() {
  hideAwaitSection();
}

// Drops the open question and hides the section.
export function clearResume() {
  state.pendingResume = null;
  hideAwaitDialog();
}

// The rows of the await section in the page's markup.
function awaitParts() {
  const part = (row, control, button) => ({ row: byId(row), control: byId(control), button: byId(button) });
  return {
    request: byId('awaitRequest'),
    text: part('awaitTextRow', 'awaitInput', 'answerBtn'),
    select: part('awaitPickerRow', 'awaitPicker', 'answerPickerBtn'),
    multiselect: part('awaitMultiRow', 'awaitMultiBoxes', 'answerMultiBtn'),
  };
}

// Asks the question of `pause` ({result, path, contextText}).
export function showAwaitDialog(pause) {
  state.pendingResume = pendingFromPause(pause.result, pause.path, pause.contextText);
  state.lastAwait = pause;
  const section = byId('awaitSection');
  // Shown first: a hidden field cannot take the focus.
  section.hidden = false;
  showQuestion(section, pause.result, { onAnswer: handleResume, parts: awaitParts() });
}

// Sends `value` as the answer to the open question.
export async function handleResume(value) {
  const pending = state.pendingResume;
  if (!pending || !pending.path) return;
  const pause = state.lastAwait;
  // Dropped before anything is sent, so a second press finds nothing.
  clearResume();
  beginRun(pending.path);
  try {
    await host.invoke('resume_flow', resumeArgs(pending, value));
  } catch (error) {
    console.warn('resume_flow failed:', error);
    if (state.activeRun?.path === pending.path) endRun();
    if (pause) {
      if (runShown({ path: pending.path })) showAwaitDialog(pause);
      else state.heldResult = pause;
    }
    showToolErrorDialog(t('resume.failed.body'), 'resume.failed.title', 'resume.failed.note');
  }
}

// --- The result -------------------------------------------------------------

// Shows the end or pause `outcome` ({result, path, contextText}).
export function renderRunResult(outcome) {
  const result = outcome.result ?? {};
  const status = result.status;
  const statusSection = byId('statusSection');
  if (status === 'awaiting') {
    statusSection.replaceChildren(awaitBanner());
    showAwaitDialog(outcome);
  } else {
    statusSection.replaceChildren();
    clearResume();
  }
  renderTrail(Array.isArray(result.trail) ? result.trail : []);
  renderContext(result.context ?? {});
  renderDiagram(state.currentFlowInfo, result, null);
  renderStatusBar(status ?? null, true);
  if (status !== 'awaiting') {
    const keys = Array.isArray(state.currentFlowInfo?.exit_keys) ? state.currentFlowInfo.exit_keys : [];
    showResultDialog(status, result.error, result.context ?? {}, keys);
  }
}

// --- Starting and the events -------------------------------------------------

export async function startRun() {
  const path = state.currentPath;
  if (!path || state.activeRun !== null) return;
  clearResume();
  exitStepMode();
  setContextPaneTitle(t('context.title'));
  // The pulsing step must be visible whatever section it is in.
  if (state.collapsedGroups.size > 0) {
    state.collapsedGroups.clear();
    redrawDiagram();
  }
  beginRun(path);
  try {
    await host.invoke('run_flow', { path });
  } catch (error) {
    if (state.activeRun?.path === path) endRun();
    renderError(error, 'run.notStarted.title');
  }
}

// A run of many steps reports them faster than the page can draw them: the
// pulsing step and the context are drawn at once when the page drew none in
// the last frame, else with the next frame, as the newest events left them;
// every step still gets its trail row at once. The pulse redraws the whole
// diagram: one that takes long to draw (thousands of steps) is redrawn less
// often, so that it takes at most a fifth of the page's time while the run
// goes on.
const live = { frame: null, diagram: false, context: null, nextAt: 0, diagramAt: 0 };
const diagramShare = 5;
const frameMs = 16;

function drawLive() {
  if (live.frame !== null) cancelAnimationFrame(live.frame);
  live.frame = null;
  const { context } = live;
  live.context = null;
  // The run ended or its flow was left meanwhile: its end draws the panes.
  if (!runShown(state.activeRun) || !state.currentFlowInfo) live.diagram = false;
  const start = performance.now();
  if (live.diagram && start >= live.diagramAt) {
    live.diagram = false;
    renderDiagram(state.currentFlowInfo, null, state.liveActiveElementId);
    live.diagramAt = start + diagramShare * (performance.now() - start);
  }
  if (context && runShown(state.activeRun)) renderContext(context);
  live.nextAt = performance.now() + frameMs;
  if (live.diagram) live.frame = requestAnimationFrame(drawLive);
}

function drawLiveSoon() {
  if (live.frame !== null) return;
  if (performance.now() >= live.nextAt) drawLive();
  else live.frame = requestAnimationFrame(drawLive);
}

function dropLive() {
  if (live.frame !== null) cancelAnimationFrame(live.frame);
  live.frame = null;
  live.diagram = false;
  live.context = null;
}

function onStepActive(payload) {
  if (!runShown(state.activeRun)) return;
  state.liveActiveElementId = typeof payload?.element_id === 'string' ? payload.element_id : null;
  live.diagram = true;
  drawLiveSoon();
}

// A step-done whose context the host left out (a newer one follows) draws
// its trail row only.
function onStepDone(payload) {
  if (!runShown(state.activeRun)) return;
  if (payload?.trail_entry) appendTrailEntry(payload.trail_entry);
  if (payload?.context) {
    live.context = payload.context;
    drawLiveSoon();
  }
}

function onFlowCompleted(payload, rawJson) {
  dropLive();
  const run = state.activeRun;
  const outcome = {
    result: payload ?? {},
    path: run ? run.path : state.currentPath,
    contextText: pauseContextText(payload, rawJson),
  };
  if (run) endRun();
  if (runShown(run)) {
    state.liveActiveElementId = null;
    renderRunResult(outcome);
  } else {
    // Shown when its flow is shown again.
    state.heldResult = outcome;
  }
  refreshRunHistory();
}

// A flow has been loaded and shown: the end of its run that arrived while
// another flow was shown is reported now.
function onFlowShown() {
  updateRunButton();
  if (state.activeRun && runShown(state.activeRun)) {
    // Its run is still going: the panes are the run's again.
    exitStepMode();
    setContextPaneTitle(t('context.title'));
    return;
  }
  const held = state.heldResult;
  if (!held || !runShown({ path: held.path })) return;
  state.heldResult = null;
  exitStepMode();
  setContextPaneTitle(t('context.title'));
  renderRunResult(held);
  refreshRunHistory();
}

export function installRun() {
  registerAction('run', startRun);
  registerAction('stepActive', onStepActive);
  registerAction('stepDone', onStepDone);
  registerAction('flowCompleted', onFlowCompleted);
  registerAction('flowShown', onFlowShown);
  installRunList();
}
