// The page's texts in the active language, and the relabelling of the
// markup: an element names its key in data-i18n (its whole text),
// data-i18n-title (its tooltip) or data-i18n-ph (a field's placeholder).

import { translate } from './logic/texts.js';
import { state } from './state.js';

export function t(key, ...args) {
  return translate(state.LANG, key, args);
}

export function applyStaticI18n(root = document) {
  for (const node of root.querySelectorAll('[data-i18n]')) node.textContent = t(node.dataset.i18n);
  for (const node of root.querySelectorAll('[data-i18n-title]')) node.title = t(node.dataset.i18nTitle);
  for (const node of root.querySelectorAll('[data-i18n-ph]')) node.placeholder = t(node.dataset.i18nPh);
}
