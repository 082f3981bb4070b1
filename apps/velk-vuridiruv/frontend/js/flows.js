// Bringing a flow onto the page and taking it off again: the flow selector,
// the file dialog, files handed over from outside (drops, a pending open),
// loading through "open_flow" and "get_flow_dsl", and closing.

import { runAction } from './actions.js';
import * as host from './host.js';
import { t } from './i18n.js';
import { externalEntryName, firstFlowPath, isFlowPath } from './logic/paths.js';
import { state } from './state.js';
import { renderError } from './views/dialogs.js';
import { clearResults, hideAwaitSection, setDiagramFlowLabel, setRunButtonsEnabled, showSaveStatus } from './views/panes.js';
import * as picker from './views/picker.js';
import { refreshShownRunList, resetRunList } from './views/run_list.js';
import { renderStatusBar } from './views/status_bar.js';
import { activateStaticInspector, renderDiagram, renderEmptyState } from './views/views.js';

const flowFileFilters = [{ name: 'VELK Model', extensions: ['velm'] }];

// Every load and every close takes a new number; an answer that arrives for
// an older one is dropped, so a slow load never draws over a newer flow.
let generation = 0;

// Fills the selector from "list_flows"; on failure the selector stays as it
// was.
export async function refreshFlowList() {
  let entries;
  try {
    entries = await host.invoke('list_flows', {});
  } catch (error) {
    console.warn('list_flows failed:', error);
    return;
  }
  picker.fillFlowList(Array.isArray(entries) ? entries : []);
}

export async function loadFlow(path) {
  const mine = ++generation;
  state.currentPath = path;
  state.currentFlowInfo = null;
  state.workingSnapshot = null;
  state.flowDirty = false;
  clearResults();
  // Nothing of the flow shown before stays: its runs, its save status.
  resetRunList();
  showSaveStatus('', false);
  renderEmptyState(t('diagram.loading'));
  renderStatusBar(null, false);
  setRunButtonsEnabled(false);

  let view;
  try {
    view = await host.invoke('open_flow', { path });
  } catch (error) {
    if (mine !== generation) return;
    // No document is open then: saving, showing in the folder and closing
    // have nothing to act on, here and in the native menu, which still
    // offers them for the flow shown before.
    state.currentPath = null;
    host.invoke('set_doc_menu_enabled', { enabled: false }).catch(() => {});
    renderError(error);
    renderEmptyState(t('diagram.loadError'));
    setDiagramFlowLabel(null);
    return;
  }
  if (mine !== generation) return;
  state.currentFlowInfo = view;

  // Without the flow-language text the flow is shown and runs, but cannot be
  // reordered.
  let snapshot = null;
  try {
    snapshot = await host.invoke('get_flow_dsl', { path });
  } catch {
    snapshot = null;
  }
  if (mine !== generation) return;
  state.workingSnapshot = typeof snapshot === 'string' ? snapshot : null;

  renderDiagram(view, null, null);
  setDiagramFlowLabel(view?.id);
  setRunButtonsEnabled(true);
  showSaveStatus('', false);
  activateStaticInspector();
  runAction('flowShown', path);
  refreshShownRunList();
}

// The file dialog: the chosen file gets the outside entry and is loaded,
// whatever its extension.
export async function doOpen() {
  let path;
  try {
    path = await host.openFileDialog({ filters: flowFileFilters });
  } catch (error) {
    console.warn('open dialog failed:', error);
    return;
  }
  if (typeof path !== 'string' || path === '') return;
  picker.showExternalEntry(externalEntryName(path, { anyCase: false }), path);
  await loadFlow(path);
}

// A file handed over from outside; anything but a flow file is ignored.
export async function openPathAsFlow(path) {
  if (!isFlowPath(path)) return;
  picker.showExternalEntry(externalEntryName(path, { anyCase: true }), path);
  await loadFlow(path);
}

// A drop opens its first flow file; the other files are ignored.
export function handleFileDrop(payload) {
  const path = firstFlowPath(payload?.paths);
  if (path !== null) return openPathAsFlow(path);
  return undefined;
}

// Closes the flow without asking: an unsaved reorder is dropped.
export function resetToStart() {
  generation += 1;
  state.currentPath = null;
  state.currentFlowInfo = null;
  state.workingSnapshot = null;
  state.flowDirty = false;
  state.lastInst = null;
  state.liveActiveElementId = null;
  state.pendingResume = null;
  hideAwaitSection();
  clearResults();
  resetRunList();
  renderStatusBar(null, false);
  showSaveStatus('', false);
  picker.removeExternalEntries();
  picker.selectPlaceholder();
  setRunButtonsEnabled(false);
  host.invoke('set_doc_menu_enabled', { enabled: false }).catch(() => {});
}

// A file waiting from the start of the program (opened with it), opened like
// a drop.
export async function openPendingFile() {
  let path;
  try {
    path = await host.invoke('take_pending_open', {});
  } catch {
    return;
  }
  if (typeof path === 'string') await openPathAsFlow(path);
}
