// The context pane: the keys and values of a flow context in the order they
// first appeared, new keys flashing, references as links that open their
// target only when the user clicks them.

import * as host from '../host.js';
import { t } from '../i18n.js';
import {
  contextRows, forgetShownKeys, humanizeKey, isRef, refTargetAction, refText, refTarget,
  renderValuePlain as renderPlain, resetContextTracker,
} from '../logic/context_model.js';
import { state } from '../state.js';
import { byId, el } from './dom.js';
import { showSaveStatus } from './pane_header.js';

export { humanizeKey, isRef };

// The display order lives in the page state (contextKeyOrder); the keys
// drawn last only matter to this pane.
const tracker = {
  lastShown: new Set(),
  get order() {
    return state.contextKeyOrder;
  },
  set order(keys) {
    state.contextKeyOrder = keys;
  },
};

export function setContextPaneTitle(text) {
  byId('contextPaneHeader').textContent = text;
}

export function renderValuePlain(value) {
  return renderPlain(value, t);
}

// Nothing counts as new against what was drawn before (a view of another
// kind takes the list over).
export function forgetContextKeys() {
  forgetShownKeys(tracker);
}

// Starts the order afresh, as for a newly opened trace.
export function resetContextOrder() {
  resetContextTracker(tracker);
}

// The list shows `text` as a hint (small, muted, italic).
export function renderContextHint(text) {
  byId('contextList').replaceChildren(el('p', { class: 'pane-hint context-hint', text }));
}

// Opens a reference target on the user's click: addresses with their
// handler, files with their application, programs only in the file manager.
// A failure shows in the save status.
export function openRefTarget(target) {
  const action = refTargetAction(target);
  const shownPath = state.currentPath;
  let opening;
  if (action.kind === 'url') opening = host.openUrl(action.url);
  else if (action.kind === 'open') opening = host.openPath(action.path);
  else if (action.kind === 'reveal') opening = host.revealItem(action.path);
  else opening = Promise.reject(action.reason);
  // A late failure is not written over the status of another flow.
  return opening.catch((error) => {
    if (state.currentPath === shownPath) showSaveStatus(t('ref.open.error', error), true);
  });
}

// Fills `cell` with `value`: a reference becomes a link-styled button with
// its full target as tooltip, anything else plain text.
export function appendValue(cell, value) {
  if (!isRef(value)) {
    cell.append(renderValuePlain(value));
    return;
  }
  const target = refTarget(value);
  const link = el('button', { type: 'button', class: 'ref-link', title: target, text: refText(value) });
  link.addEventListener('click', () => openRefTarget(target));
  cell.append(link);
}

// What a drawn key and its value show, by the key's term: a pair that shows
// the same is kept when the pane is drawn again.
const pairShows = new WeakMap();

function pairText(row) {
  return JSON.stringify([row.key, isRef(row.value) ? row.value : renderValuePlain(row.value)]);
}

// Shows `context` (an object of keys and values). A run redraws the pane
// with every few steps while its context grows: the pairs drawn last that
// show the same in the same order stay, so that a large context is not built
// and laid out anew each time. New keys are always made anew, so that they
// flash.
export function renderContext(context) {
  const { empty, rows } = contextRows(tracker, context);
  if (empty) {
    renderContextHint(t('context.empty'));
    return;
  }
  const list = byId('contextList');
  let kept = list.firstElementChild;
  const made = document.createDocumentFragment();
  for (const row of rows) {
    const shows = row.isNew ? null : pairText(row);
    if (kept && shows !== null && pairShows.get(kept) === shows) {
      list.insertBefore(made, kept);
      kept = kept.nextElementSibling?.nextElementSibling ?? null;
      continue;
    }
    const fresh = row.isNew ? ' context-new' : '';
    const term = el('dt', { class: `context-key${fresh}`, title: row.key, text: humanizeKey(row.key) });
    const cell = el('dd', { class: `context-value${fresh}` });
    appendValue(cell, row.value);
    if (shows !== null) pairShows.set(term, shows);
    made.append(term, cell);
  }
  while (kept) {
    const stale = kept;
    kept = kept.nextElementSibling;
    stale.remove();
  }
  list.append(made);
}

// Shows label/value rows as plain text (the static definition of a step).
export function renderDefinitionRows(rows) {
  forgetContextKeys();
  const list = byId('contextList');
  list.replaceChildren();
  for (const row of rows) {
    list.append(el('dt', { class: 'context-key def-label', text: row.label }), el('dd', { class: 'context-value', text: row.value }));
  }
}
