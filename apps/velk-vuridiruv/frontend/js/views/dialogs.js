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

export function closeModal(kind) {
  const dialog = open.get(kind);
  if (dialog) dialog.close();
}

// Opens a dialog of `kind`: `build(card, close)` fills the card. With
// `replace` an open dialog of the kind is closed first; without it the call
// does nothing while one is open. Returns the close function, or null when
// nothing was opened.
export function openModal(kind, { label, build, replace = true, cardClass = '' }) {
  if (open.has(kind)) {
    if (!replace) return null;
    open.get(kind).close();
  }
  const returnFocus = document.activeElement;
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
    // Back to where the user was, unless another dialog took over meanwhile.
    if (returnFocus && returnFocus.isConnected && open.size === 0) returnFocus.focus?.();
  };
  backdrop.addEventListener('click', (event) => {
    if (event.target === backdrop) close();
  });
  backdrop.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.stopPropagation();
    close();
  });

  build(card, close);
  open.set(kind, { close, backdrop });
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
export function showToolErrorDialog(message, titleKey = 'toolerror.title', noteKey = 'toolerror.note') {
  const title = t(titleKey);
  return openModal('toolerror', {
    label: title,
    cardClass: 'tool-error-card',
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

// A failed call: the status section is emptied and the tool-error dialog
// opens.
export function renderError(message, titleKey, noteKey) {
  byId('statusSection').replaceChildren();
  return showToolErrorDialog(message, titleKey, noteKey);
}
