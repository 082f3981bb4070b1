// The trail list of the left column: one row per trail entry of a run, or
// one row per record of a stored trace, with the count in the trail tab and
// the hint when the list is empty. Texts go in as text only.

import { recordRows, trailRow } from '../logic/run_state.js';
import { byId, el } from './dom.js';

// What a row shows, as one text: a row already in the list that shows the
// same is kept when the list is rebuilt.
const rowShows = new WeakMap();

function rowText(row, extraClass) {
  return JSON.stringify([extraClass, row.time, row.kindClass, row.kind, row.detail, row.tooltip ?? null]);
}

function rowElement(row, extraClass = '') {
  const head = el('div', { class: 'audit-head' }, [
    el('span', { class: 'audit-time', text: row.time }),
    el('span', { class: `audit-kind ${row.kindClass}`, text: row.kind }),
  ]);
  const item = el('li', { class: `audit-row${extraClass}`, title: row.tooltip ?? null }, [
    head,
    el('div', { class: 'audit-detail', text: row.detail }),
  ]);
  rowShows.set(item, rowText(row, extraClass));
  return item;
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

// Rebuilds the list from `entries` (a run's whole trail). The end of a long
// run finds most of its rows drawn already, one by one as its steps were
// done: those that show the same in the same order stay, the rest are made
// anew, so that the list ends as if built afresh without building it again.
export function renderTrail(entries) {
  const list = byId('trailList');
  const items = Array.isArray(entries) ? entries : [];
  let kept = list.firstElementChild;
  const fresh = document.createDocumentFragment();
  for (const entry of items) {
    const row = trailRow(entry);
    if (kept && rowShows.get(kept) === rowText(row, '')) {
      list.insertBefore(fresh, kept);
      kept = kept.nextElementSibling;
    } else {
      fresh.append(rowElement(row));
    }
  }
  while (kept) {
    const stale = kept;
    kept = kept.nextElementSibling;
    stale.remove();
  }
  list.append(fresh);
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
