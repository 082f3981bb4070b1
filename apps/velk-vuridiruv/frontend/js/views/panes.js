// The shared frame of the three panes: clearing them, the run buttons and the
// native close-flow item. The diagram pane's header texts live in
// pane_header.js, below the views that write into them.

import * as host from '../host.js';
import { t } from '../i18n.js';
import { state } from '../state.js';
import { byId } from './dom.js';
import { setDiagramFlowLabel } from './pane_header.js';
import { renderStatusBar } from './status_bar.js';
import { exitStepMode, renderContext, renderDiagram, setContextPaneTitle } from './views.js';

export { setDiagramFlowLabel, showSaveStatus } from './pane_header.js';

// The run button stays disabled while a run of any flow is going.
export function setRunButtonsEnabled(enabled) {
  byId('runBtn').disabled = !enabled || state.activeRun !== null;
  byId('stepRunBtn').disabled = !enabled;
}

// The native close-flow item; the menu is a convenience, so a failure is
// ignored.
export function setCloseFlowEnabled(enabled) {
  return host.invoke('set_close_flow_enabled', { enabled: Boolean(enabled) }).catch(() => {});
}

// A step run switches the close-flow item off; left by anything but its own
// reset (the run list, the status bar's reset), the item comes back while the
// flow is still shown and no run goes.
export function closeFlowBackAfterStepRun() {
  if (state.currentFlowInfo !== null && state.activeRun === null) setCloseFlowEnabled(true);
}

// The await section back to its resting state: hidden, the text row shown
// and empty.
export function hideAwaitSection() {
  byId('awaitSection').hidden = true;
  byId('awaitTextRow').hidden = false;
  byId('awaitPickerRow').hidden = true;
  byId('awaitMultiRow').hidden = true;
  byId('awaitInput').value = '';
}

function clearTrail() {
  byId('trailCount').textContent = '0';
  byId('trailEmpty').hidden = false;
  byId('trailList').replaceChildren();
}

// Clears the panes when a flow is loaded or closed and when a run view is
// reset. The run list, the save status, the status bar and the chosen tab
// stay as they are.
export function clearResults() {
  state.pendingResume = null;
  exitStepMode();
  setContextPaneTitle(t('context.title'));
  byId('statusSection').replaceChildren();
  hideAwaitSection();
  clearTrail();
  renderContext({});
  setDiagramFlowLabel(null);
  renderDiagram(state.currentFlowInfo, null, null);
}

// The status bar's reset: the run view is cleared, the flow stays loaded.
export function resetFlow() {
  const leftStepRun = state.inspectMode === 'steprun';
  clearResults();
  renderStatusBar(null, false);
  if (leftStepRun) closeFlowBackAfterStepRun();
}
