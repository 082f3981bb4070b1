// The run list of the left column: the stored runs of the shown flow, newest
// first. Opening one loads its trace into the trail tab, one row per record,
// and replays it in the inspector without running anything.

import * as host from '../host.js';
import { t } from '../i18n.js';
import { historyRows, traceStatusKindClass } from '../logic/run_state.js';
import { state } from '../state.js';
import { renderError } from './dialogs.js';
import { byId, el } from './dom.js';
import { stepTo } from './inspector.js';
import { closeFlowBackAfterStepRun } from './panes.js';
import { renderRecordRows, showEmptyTrail } from './trail.js';
import { exitStepMode, startTraceReplay } from './views.js';

export { traceStatusKindClass };

// Shows the hint with `text`. A text of the tables keeps its key, so that a
// language switch relabels it; an error text keeps its own words.
function setHint(text, key = null) {
  const hint = byId('histEmpty');
  hint.textContent = text;
  if (key === null) hint.removeAttribute('data-i18n');
  else hint.setAttribute('data-i18n', key);
  hint.hidden = false;
}

function runListShown() {
  return !byId('historyPanel').hidden;
}

// The list as at start, when the flow it listed is no longer shown: the
// runs of one flow never stand under another.
export function resetRunList() {
  byId('historyList').replaceChildren();
  setHint(t('history.empty.noSpace'), 'history.empty.noSpace');
}

// A flow has been shown: a run list in view lists its runs at once.
export function refreshShownRunList() {
  return runListShown() ? refreshRunHistory() : undefined;
}

// Shows the trail ("trail") or the run list ("history"); choosing the run
// list while a flow is shown refreshes it.
export function showTrailTab(which, { refresh = true } = {}) {
  const history = which === 'history';
  byId('trailPanel').hidden = history;
  byId('historyPanel').hidden = !history;
  byId('trailTabBtn').className = history ? 'trail-tab-btn' : 'trail-tab-btn trail-tab-active';
  byId('histTabBtn').className = history ? 'trail-tab-btn trail-tab-active' : 'trail-tab-btn';
  byId('trailTabBtn').setAttribute('aria-selected', String(!history));
  byId('histTabBtn').setAttribute('aria-selected', String(history));
  if (history && refresh && state.currentPath) return refreshRunHistory();
  return undefined;
}

function runRow(row) {
  const item = el('li', { class: 'hist-row', 'data-run-id': row.runId }, [
    el('span', { class: `hist-status ${row.statusClass}`, text: row.status }),
    el('span', { class: 'hist-time', text: row.started }),
    el('span', { class: 'hist-id', text: row.shortId }),
  ]);
  item.addEventListener('click', () => openHistoryRun(row.runId));
  return item;
}

// Fills the list from "list_runs" for the shown flow.
export async function refreshRunHistory() {
  const flowPath = state.currentPath;
  if (!flowPath) return;
  let entries;
  try {
    entries = await host.invoke('list_runs', { flowPath });
  } catch (error) {
    if (state.currentPath !== flowPath) return;
    byId('historyList').replaceChildren();
    setHint(`Fehler: ${error}`);
    return;
  }
  // An answer for a flow no longer shown would list the wrong runs.
  if (state.currentPath !== flowPath) return;
  const rows = historyRows(entries);
  byId('historyList').replaceChildren(...rows.map(runRow));
  if (rows.length === 0) setHint(t('history.empty.noRuns'), 'history.empty.noRuns');
  else byId('histEmpty').hidden = true;
}

// Loads the run `runId` of the shown flow and replays its records.
export async function openHistoryRun(runId) {
  const flowPath = state.currentPath;
  if (!flowPath) return;
  let trace;
  try {
    trace = await host.invoke('load_trace', { flowPath, runId });
  } catch (error) {
    if (state.currentPath === flowPath) renderError(`Trace laden: ${error}`);
    return;
  }
  // A run of a flow no longer shown is not drawn over the flow now shown.
  if (state.currentPath !== flowPath) return;
  const leftStepRun = state.inspectMode === 'steprun';
  showTrailTab('trail', { refresh: false });
  const records = Array.isArray(trace?.records) ? trace.records : [];
  if (records.length === 0) {
    showEmptyTrail();
    exitStepMode();
  } else {
    renderRecordRows(records, (position) => stepTo(position));
    startTraceReplay(records);
  }
  if (leftStepRun) closeFlowBackAfterStepRun();
}

export function installRunList() {
  byId('trailTabBtn').addEventListener('click', () => showTrailTab('trail'));
  byId('histTabBtn').addEventListener('click', () => showTrailTab('history'));
}
