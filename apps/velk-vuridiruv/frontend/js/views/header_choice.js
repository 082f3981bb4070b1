// The header's drop-downs (the flow selector, the language) and the arrow
// keys. After a choice in one of them the Left and Right keys step through the
// diagram again, however the choice was made:
// - a choice with the pointer hands the focus on to the diagram at once;
// - a choice with the keys leaves the focus where it is, so that further keys
//   can go on walking the entries (Up, Down, typing a name), and the drop-down
//   gives the Left and Right keys that follow to the diagram instead of
//   taking them as one more step through its own entries.
// A drop-down that has only been focused keeps all its keys.

import { byId } from './dom.js';

// Drop-downs with a choice made by keys since they took the focus.
const chosenByKeys = new WeakSet();

export function focusDiagram() {
  byId('diagramSection').focus({ preventScroll: true });
}

// Watches `select` for choices and decides where the focus goes after one.
export function handArrowsOnAfterChoice(select) {
  let byKeys = false;
  select.addEventListener('pointerdown', () => {
    byKeys = false;
  });
  select.addEventListener('keydown', () => {
    byKeys = true;
  });
  select.addEventListener('blur', () => {
    byKeys = false;
    chosenByKeys.delete(select);
  });
  select.addEventListener('change', () => {
    if (byKeys && document.activeElement === select) chosenByKeys.add(select);
    else focusDiagram();
  });
}

// Whether `target` is a drop-down whose Left and Right keys belong to the
// diagram now.
export function handsArrowsOn(target) {
  return target instanceof Element && chosenByKeys.has(target);
}
