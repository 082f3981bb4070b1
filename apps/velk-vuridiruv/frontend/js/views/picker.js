// The flow selector in the header: a placeholder, the flows of the flows
// directory and at most one entry for a file opened from outside.

import { t } from '../i18n.js';
import { byId, el } from './dom.js';

const select = () => byId('flowSelect');

function placeholder() {
  return el('option', { value: '', 'data-i18n': 'header.flowSelect', text: t('header.flowSelect') });
}

// The placeholder and one entry per listed flow, in the given order; the
// placeholder is selected and an outside entry is gone.
export function fillFlowList(entries) {
  const options = [placeholder()];
  for (const entry of entries) {
    options.push(el('option', { value: String(entry?.path ?? ''), text: String(entry?.name ?? '') }));
  }
  select().replaceChildren(...options);
  select().value = '';
}

export function removeExternalEntries() {
  for (const option of select().querySelectorAll('option[data-external]')) option.remove();
}

// The entry of a file opened from outside, replacing an earlier one, and
// selected.
export function showExternalEntry(name, path) {
  removeExternalEntries();
  const option = el('option', { value: path, 'data-external': 'true', text: `📂 ${name}` });
  select().append(option);
  option.selected = true;
}

export function selectPlaceholder() {
  select().value = '';
}

// `choose(path)` for every choice of an entry; the placeholder chooses
// nothing. Where the focus goes after a choice is header_choice.js's.
export function onFlowChosen(choose) {
  select().addEventListener('change', () => {
    const path = select().value;
    if (path === '') return;
    choose(path);
  });
}
