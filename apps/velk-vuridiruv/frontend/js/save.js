// Saving the shown flow and showing its file in the file manager.
//
// `flowDirty` means that the shown order differs from the file at the shown
// path. Only then is there anything to write in place: the file already
// holds what an unchanged flow shows, and writing it again would drop its
// comments and write a sealed file in the clear. A save as writes the shown
// flow elsewhere and leaves the shown file, and thus the mark, as it was.

import { registerAction } from './actions.js';
import { refreshFlowList } from './flows.js';
import * as host from './host.js';
import { t } from './i18n.js';
import { basename } from './logic/paths.js';
import { state } from './state.js';
import { showSaveStatus } from './views/panes.js';

const flowFileFilters = [{ name: 'VELK Model', extensions: ['velm'] }];

function unsavedMark() {
  return `● ${t('reorder.dirty')}`;
}

// Marks the shown flow as changed (the unsaved mark) or not (no mark).
export function setFlowDirty(dirty) {
  state.flowDirty = Boolean(dirty);
  showSaveStatus(state.flowDirty ? unsavedMark() : '', false);
}

function savedMark(path) {
  return `✓ ${basename(path)}`;
}

function failed(error) {
  showSaveStatus(`Fehler: ${error}`, true);
}

// The command that writes the shown flow to `targetPath`: the reordered
// text while there is one, else a copy of the stored file.
function writeShownFlow(targetPath) {
  if (state.flowDirty && state.workingSnapshot !== null) {
    return host.invoke('save_flow_model', { dslText: state.workingSnapshot, targetPath });
  }
  return host.invoke('save_flow', { sourcePath: state.currentPath, targetPath });
}

// The flow file shown, or null while none is (nothing loaded, still loading,
// or the load failed): then there is nothing to save or show.
function shownPath() {
  return state.currentFlowInfo === null ? null : state.currentPath;
}

export async function doSaveInPlace() {
  const path = shownPath();
  if (path === null) return;
  if (!state.flowDirty) {
    showSaveStatus(savedMark(path), false);
    return;
  }
  let written;
  try {
    written = await writeShownFlow(path);
  } catch (error) {
    if (state.currentPath === path) failed(error);
    return;
  }
  if (state.currentPath !== path) return;
  state.flowDirty = false;
  showSaveStatus(savedMark(typeof written === 'string' ? written : path), false);
  await refreshFlowList();
}

// "C:\flows" takes a backslash, anything else a slash.
function joinPath(dir, name) {
  const text = typeof dir === 'string' ? dir : '';
  const separator = text.includes('\\') ? '\\' : '/';
  return text.endsWith(separator) ? text + name : text + separator + name;
}

export async function doSaveAs() {
  const path = shownPath();
  if (path === null) return;
  let target;
  try {
    const dir = await host.invoke('default_save_dir', {});
    target = await host.saveFileDialog({ defaultPath: joinPath(dir, basename(path)), filters: flowFileFilters });
  } catch (error) {
    failed(error);
    return;
  }
  if (typeof target !== 'string' || target === '') return;
  if (state.currentPath !== path) return;
  // The shown file chosen as target is a save in place.
  if (target === path) {
    await doSaveInPlace();
    return;
  }
  let written;
  try {
    written = await writeShownFlow(target);
  } catch (error) {
    if (state.currentPath === path) failed(error);
    return;
  }
  if (state.currentPath !== path) return;
  const mark = savedMark(typeof written === 'string' ? written : target);
  // The shown file keeps its stored order, so a reorder stays unsaved there.
  showSaveStatus(state.flowDirty ? `${mark} · ${unsavedMark()}` : mark, false);
  await refreshFlowList();
}

export async function doReveal() {
  const path = shownPath();
  if (path === null) return;
  try {
    await host.revealItem(path);
  } catch (error) {
    // A late failure is not written over the status of another flow.
    if (state.currentPath === path) showSaveStatus(t('reveal.error', error), true);
  }
}

export function installSaving() {
  registerAction('save', doSaveInPlace);
  registerAction('saveAs', doSaveAs);
  registerAction('reveal', doReveal);
}
