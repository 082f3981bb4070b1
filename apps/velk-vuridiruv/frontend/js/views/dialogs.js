// The modal card that every dialog of the page shares, and the tool-error
// dialog built on it. A card sits on a backdrop that covers the window; it
// closes on its close button, on a click on the backdrop itself (never on the
// card) and on Escape while the focus is inside it. Dialogs are kept by kind:
// the result, tool-error and settings dialogs replace an open one of their
// kind, the help and about cards stay as they are when opened again.

import { t } from '../i18n.js';
import { byId, el } from './dom.js';

const open = new Map();

export function isModalOpen(kind) {
  return open.has(kind);
}

// True while any dialog is open: it has the keyboard, and the page behind it
// takes no keys and no menu actions.
export function anyModalOpen() {
  return open.size > 0;
}

// The dialog that the user sees on top: the last backdrop in the document.
function topDialog() {
  let top = null;
  for (const dialog of open.values()) {
    if (!top || top.backdrop.compareDocumentPosition(dialog.backdrop) & Node.DOCUMENT_POSITION_FOLLOWING) top = dialog;
  }
  return top;
}

const FOCUSABLE = 'button, [href], input, select, textarea, iframe, [tabindex]:not([tabindex="-1"])';

function focusablesIn(card) {
  return [...card.querySelectorAll(FOCUSABLE)].filter((node) => !node.disabled && node.getClientRects().length > 0);
}

// Tab and Shift+Tab go round inside the card and never reach the page behind.
function keepTabInside(event, backdrop, card) {
  const items = focusablesIn(card);
  const active = document.activeElement;
  const inside = card.contains(active);
  event.preventDefault();
  if (items.length === 0) {
    backdrop.focus();
    return;
  }
  const at = inside ? items.indexOf(active) : -1;
  const next = event.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : (at < 0 || at === items.length - 1 ? 0 : at + 1);
  items[next].focus();
}

// Focus that lands behind the open dialogs (a click, a script) goes back to
// the dialog on top.
let guardInstalled = false;
function guardFocus() {
  if (guardInstalled) return;
  guardInstalled = true;
  document.addEventListener('focusin', (event) => {
    const top = topDialog();
    if (top && !top.backdrop.contains(event.target)) top.backdrop.focus();
  });
}

export function closeModal(kind) {
  const dialog = open.get(kind);
  if (dialog) dialog.close();
}

// Opens a dialog of `kind`: `build(card, close)` fills the card. With
// `replace` an open dialog of the kind is closed first; without it the call
// does nothing while one is open. A dialog opened `onTop` (a warning that
// must not be missed) stays above dialogs opened after it, which open
// beneath it. Returns the close function, or null when nothing was opened.
export function openModal(kind, { label, build, replace = true, cardClass = '', onTop = false }) {
  if (open.has(kind)) {
    if (!replace) return null;
    open.get(kind).close();
  }
  // Where the focus goes back to at the end: where the user was on the page,
  // also when this dialog opens from within another.
  const holder = [...open.values()].find((dialog) => dialog.backdrop.contains(document.activeElement));
  const returnFocus = holder ? holder.returnFocus : document.activeElement;
  const backdrop = el('div', { class: 'modal-backdrop', tabindex: '-1', 'data-dialog': kind });
  const card = el('div', {
    class: `modal-card ${cardClass}`.trim(),
    role: 'dialog',
    'aria-modal': 'true',
    'aria-label': label,
  });
  backdrop.append(card);

  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    backdrop.remove();
    if (open.get(kind)?.close === close) open.delete(kind);
    // Back to where the user was, or to the dialog that is still open.
    const top = topDialog();
    if (top) top.backdrop.focus();
    else if (returnFocus && returnFocus.isConnected) returnFocus.focus?.();
  };
  // The second click of a double click is not a click on the backdrop: it
  // was aimed at what stood there a moment before (an answer button whose
  // run ended at once and opened this dialog over it).
  backdrop.addEventListener('click', (event) => {
    if (event.target === backdrop && event.detail <= 1) close();
  });
  backdrop.addEventListener('keydown', (event) => {
    if (event.key === 'Tab') {
      keepTabInside(event, backdrop, card);
      return;
    }
    if (event.key !== 'Escape') return;
    event.stopPropagation();
    close();
  });

  build(card, close);
  const beneath = onTop ? null : [...open.values()].find((dialog) => dialog.onTop);
  open.set(kind, { close, backdrop, onTop, returnFocus });
  guardFocus();
  if (beneath) {
    beneath.backdrop.before(backdrop);
    return close;
  }
  document.body.append(backdrop);
  backdrop.focus();
  return close;
}

// A close button for a card's footer.
export function closeButton(close) {
  const button = el('button', { type: 'button', class: 'btn', text: t('common.close') });
  button.addEventListener('click', close);
  return el('div', { class: 'modal-actions' }, [button]);
}

// The dialog for a call that failed in itself, apart from the results of
// processes: title and note from their keys, the message in the error colour.
export function showToolErrorDialog(message, titleKey = 'toolerror.title', noteKey = 'toolerror.note', { onTop = false } = {}) {
  const title = t(titleKey);
  return openModal('toolerror', {
    label: title,
    cardClass: 'tool-error-card',
    onTop,
    build(card, close) {
      card.append(
        el('h2', { class: 'modal-title', text: title }),
        el('p', { class: 'modal-note', text: t(noteKey) }),
        el('p', { class: 'tool-error-message', text: message ?? '' }),
        closeButton(close),
      );
    },
  });
}

// A run that leaves no record (its trace or its entry in the run list was
// not written). The warning stays above the result that may follow it: it
// must not hide behind a success.
export function showRecordLostDialog() {
  return showToolErrorDialog(t('trace.writeError'), 'trace.writeError.title', 'trace.writeError.note', { onTop: true });
}

// A failed call: the status section is emptied and the tool-error dialog
// opens.
export function renderError(message, titleKey, noteKey) {
  byId('statusSection').replaceChildren();
  return showToolErrorDialog(message, titleKey, noteKey);
}
