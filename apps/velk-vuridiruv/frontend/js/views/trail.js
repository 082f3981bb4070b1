// The trail list of the left column: one row per trail entry of a run, or
// one row per record of a stored trace, with the count in the trail tab and
// the hint when the list is empty. Texts go in as text only.

import { recordRows, trailRow } from '../logic/run_state.js';
import { byId, el } from './dom.js';

function rowElement(row, extraClass = '') {
  const head = el('div', { class: 'audit-head' }, [
    el('span', { class: 'audit-time', text: row.time }),
    el('span', { class: `audit-kind ${row.kindClass}`, text: row.kind }),
  ]);
  return el('li', { class: `audit-row${extraClass}`, title: row.tooltip ?? null }, [
    head,
    el('div', { class: 'audit-detail', text: row.detail }),
  ]);
}

function scrollToNewest() {
  byId('trailList').lastElementChild?.scrollIntoView({ block: 'nearest' });
}

// Rows appended in a burst (a run of many steps) scroll once per frame:
// scrolling lays the list out, which would cost each row the whole list.
let scrollFrame = null;

function scrollToNewestSoon() {
  if (scrollFrame !== null) return;
  scrollFrame = requestAnimationFrame(() => {
    scrollFrame = null;
    scrollToNewest();
  });
}

function setCount(count) {
  byId('trailCount').textContent = String(count);
}

// Rebuilds the list from `entries` (a run's whole trail).
export function renderTrail(entries) {
  const list = byId('trailList');
  const items = Array.isArray(entries) ? entries : [];
  list.replaceChildren(...items.map((entry) => rowElement(trailRow(entry))));
  byId('trailEmpty').hidden = items.length > 0;
  setCount(items.length);
  scrollToNewest();
}

// Adds one entry below the rows shown.
export function appendTrailEntry(entry) {
  byId('trailEmpty').hidden = true;
  byId('trailList').append(rowElement(trailRow(entry)));
  setCount((Number.parseInt(byId('trailCount').textContent, 10) || 0) + 1);
  scrollToNewestSoon();
}

// Empties the list and shows the hint; the count stays as it is.
export function showEmptyTrail() {
  byId('trailList').replaceChildren();
  byId('trailEmpty').hidden = false;
}

// The records of a stored trace, each row choosing its record on a click.
export function renderRecordRows(records, onPick) {
  const rows = recordRows(records).map((row, position) => {
    const item = rowElement(row, ' step-rec-row');
    item.addEventListener('click', () => onPick(position));
    return item;
  });
  byId('trailList').replaceChildren(...rows);
  byId('trailEmpty').hidden = rows.length > 0;
  setCount(rows.length);
}
