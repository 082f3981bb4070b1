// The page's keys, one handler for the whole document. Every key handled here
// cancels the web view's own action for it, except Escape. Fields with keys
// of their own (the await and step-run answers) handle them themselves. The
// header's drop-downs hand Left and Right on to the diagram after a choice
// (views/header_choice.js).

import { runAction } from './actions.js';
import { state } from './state.js';
import { anyModalOpen, closeModal } from './views/dialogs.js';
import { focusDiagram, handsArrowsOn } from './views/header_choice.js';

function typingTarget(target) {
  if (!(target instanceof Element)) return false;
  return target.matches('input, select, textarea, [contenteditable=""], [contenteditable="true"]');
}

function handle(event, action) {
  event.preventDefault();
  runAction(action);
}

function onKeyDown(event) {
  const command = event.ctrlKey || event.metaKey;
  const key = event.key;

  if (key === 'Escape') {
    // The about card closes from anywhere; other dialogs close from inside.
    closeModal('about');
    runAction('cancelDrag');
    return;
  }
  // An open dialog has the keyboard: nothing acts on the page behind it.
  if (anyModalOpen()) return;
  if (command && key === 'o') return handle(event, 'open');
  if (command && (key === 's' || key === 'S')) return handle(event, event.shiftKey ? 'saveAs' : 'save');

  const arrow = key === 'ArrowLeft' || key === 'ArrowRight';
  const handedOn = arrow && !command && handsArrowsOn(event.target);
  if (handedOn) {
    // Just chosen in a header drop-down: the arrow is the diagram's, never
    // one more step through the drop-down's entries, and the keys that
    // follow go to the diagram.
    event.preventDefault();
    focusDiagram();
  }
  if (event.repeat || state.inspectMode === null) return;
  if (state.inspectMode === 'steprun' && command) {
    if (key === 'ArrowRight') return handle(event, 'stepRunToEnd');
    if (key === 'e' || key === 'E') return handle(event, 'stepRunEditInput');
    if (key === 'r' || key === 'R') return handle(event, 'stepRunReset');
  }
  if (command || (typingTarget(event.target) && !handedOn)) return;
  if (key === 'ArrowLeft') return handle(event, 'navPrev');
  if (key === 'ArrowRight') return handle(event, 'navNext');
}

export function installKeyboard() {
  document.addEventListener('keydown', onKeyDown);
}
