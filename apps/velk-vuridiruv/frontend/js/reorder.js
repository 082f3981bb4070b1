// Moving a step inside its section by dragging its box. A press that stays
// inside 4 px is a click (the inspector chooses the element); past that the
// box follows the pointer, the other boxes of the section make room, and the
// release asks "reorder_flow" to move the step. Escape or a cancelled
// pointer puts every box back and sends nothing.
//
// Every answer is checked against the shown view (logic/reorder_check.js)
// before anything changes; before the first reorder of a flow the page also
// asks for a move of the step onto itself, whose answer must be the shown
// view as it is. A refusal of either kind leaves the page as it was and
// switches dragging off for the flow: its working text does not describe
// the boxes the user drags.

import { registerAction } from './actions.js';
import * as host from './host.js';
import {
  checkReorderAnswer, dropTarget, engages, indicesArePositions, sectionIndicesFor, slotShifts,
} from './logic/reorder_check.js';
import { viewSteps } from './logic/flow_view.js';
import { setFlowDirty } from './save.js';
import { state } from './state.js';
import { renderDiagram, setDiagramHooks } from './views/diagram.js';

// Views whose working text answered a move onto itself with the view itself
// (or that a checked reorder answered), and views whose flow refused: both
// end with the flow, since a new load brings a new view.
const trusted = new WeakSet();
const refused = new WeakSet();
let reordering = false;
// The view as the shown file holds it, kept from the first reorder since the
// flow was last saved (or loaded): runs run the file, so while the flow is
// unsaved their results name steps by the file's indices.
let storedView = null;

// While the shown order differs from the file's, a run result colours each
// box by its element's index in the file; trace and step-run cursors find
// their box by element id themselves.
function runIndexFor(view, inst) {
  if (!state.flowDirty || !storedView || view !== state.currentFlowInfo) return null;
  if (!inst || typeof inst !== 'object' || inst.status === 'stepping') return null;
  const stored = new Map();
  for (const step of viewSteps(storedView)) if (!stored.has(step?.id)) stored.set(step?.id, step?.index);
  // A step the file does not hold takes an index no run reaches: pending.
  return (step) => (stored.has(step?.id) ? stored.get(step.id) : Number.NaN);
}

// Whether the boxes of the shown flow can be dragged now.
export function canDrag() {
  const view = state.currentFlowInfo;
  return Boolean(view) && state.workingSnapshot !== null && !refused.has(view)
    && indicesArePositions(view, state.workingSnapshot);
}

function refuse(view, why) {
  refused.add(view);
  console.warn(`reorder refused, dragging is off for this flow: ${why}`);
}

async function askReorder(view, snapshot, from, to) {
  try {
    return checkReorderAnswer(view, await host.invoke('reorder_flow', { snapshot, from, to }), from, to);
  } catch (error) {
    return { ok: false, reason: String(error) };
  }
}

// Moves the step `from` to the place of `to` in the working text.
export async function applyReorder(from, to) {
  const view = state.currentFlowInfo;
  const snapshot = state.workingSnapshot;
  if (reordering || !canDrag() || from === to) return;
  reordering = true;
  try {
    if (!trusted.has(view)) {
      const probe = await askReorder(view, snapshot, from, from);
      if (state.currentFlowInfo !== view) return;
      if (!probe.ok) {
        refuse(view, probe.reason);
        return;
      }
      trusted.add(view);
    }
    const answer = await askReorder(view, snapshot, from, to);
    // Another flow, or a newer text, took over meanwhile.
    if (state.currentFlowInfo !== view || state.workingSnapshot !== snapshot) return;
    if (!answer.ok) {
      refuse(view, answer.reason);
      return;
    }
    trusted.add(answer.flow);
    if (!state.flowDirty) storedView = view;
    state.workingSnapshot = answer.dsl;
    state.currentFlowInfo = answer.flow;
    setFlowDirty(true);
    renderDiagram(answer.flow, null, null);
  } finally {
    reordering = false;
  }
}

// The gesture in progress, or null.
let gesture = null;

function nodeOf(picture, index) {
  return picture.querySelector(`.flow-node[data-step-index="${index}"]`);
}

function setShift(node, units) {
  node.style.transform = units === 0 ? '' : `translate(0px, ${units}px)`;
}

// Ends the gesture; safe to run twice.
function cleanUp() {
  const g = gesture;
  if (!g) return;
  gesture = null;
  document.removeEventListener('pointermove', onMove, true);
  document.removeEventListener('pointerup', onUp, true);
  document.removeEventListener('pointercancel', onCancel, true);
  document.removeEventListener('keydown', onKey, true);
  document.removeEventListener('selectstart', prevent, true);
  document.removeEventListener('dragstart', prevent, true);
  g.section.classList.remove('diagram-reordering');
  for (const band of g.bands ?? []) {
    setShift(band.node, 0);
    band.node.style.transition = '';
  }
  setShift(g.node, 0);
  g.node.style.transition = '';
  g.node.style.opacity = '';
  try {
    if (g.node.hasPointerCapture?.(g.pointerId)) g.node.releasePointerCapture(g.pointerId);
  } catch {
    // The capture is gone with its box.
  }
}

function prevent(event) {
  event.preventDefault();
}

// A click that ends a drag must not choose the element.
function swallowNextClick() {
  const swallow = (event) => {
    event.stopPropagation();
    event.preventDefault();
  };
  window.addEventListener('click', swallow, { capture: true, once: true });
  setTimeout(() => window.removeEventListener('click', swallow, { capture: true }), 0);
}

function engage(g) {
  const picture = g.picture;
  const viewBox = picture.viewBox?.baseVal;
  const shown = picture.getBoundingClientRect().height;
  g.scale = viewBox && viewBox.height > 0 && shown > 0 ? viewBox.height / shown : 1;
  g.bands = g.sectionIndices.map((index) => {
    const node = nodeOf(picture, index);
    const rect = (node?.querySelector('rect') ?? node)?.getBoundingClientRect();
    return { index, node, top: rect?.top ?? 0, bottom: rect?.bottom ?? 0 };
  }).filter((band) => band.node);
  g.pitch = g.bands.length > 1 ? (g.bands[1].top - g.bands[0].top) * g.scale : 0;
  g.position = g.sectionIndices.indexOf(g.index);
  g.engaged = true;
  g.node.style.transition = 'none';
  g.node.style.opacity = '0.5';
}

function onMove(event) {
  const g = gesture;
  if (!g || event.pointerId !== g.pointerId) return;
  const dx = event.clientX - g.startX;
  const dy = event.clientY - g.startY;
  if (!g.engaged) {
    if (!engages(dx, dy)) return;
    engage(g);
  }
  event.preventDefault();
  setShift(g.node, dy * g.scale);
  g.target = dropTarget(g.bands, event.clientY);
  const t = g.sectionIndices.indexOf(g.target);
  const shifts = slotShifts(g.sectionIndices.length, g.position, t);
  for (const band of g.bands) {
    if (band.index === g.index) continue;
    setShift(band.node, shifts[g.sectionIndices.indexOf(band.index)] * g.pitch);
  }
}

function onUp(event) {
  const g = gesture;
  if (!g || event.pointerId !== g.pointerId) return;
  cleanUp();
  if (!g.engaged) return;
  swallowNextClick();
  if (g.target !== null && g.target !== g.index) applyReorder(g.index, g.target);
}

function onCancel(event) {
  if (gesture && event.pointerId === gesture.pointerId) cleanUp();
}

function onKey(event) {
  if (event.key === 'Escape') cleanUp();
}

function onPress(event, picture) {
  if (event.button !== 0 || gesture || !canDrag()) return;
  const node = event.target.closest?.('.flow-node');
  if (!node || !picture.contains(node)) return;
  const index = Number(node.getAttribute('data-step-index'));
  if (!Number.isInteger(index) || index < 0) return;
  const section = picture.closest('#diagramSection') ?? picture.parentElement;
  gesture = {
    picture,
    section,
    node,
    index,
    sectionIndices: sectionIndicesFor(state.currentFlowInfo, index),
    pointerId: event.pointerId,
    startX: event.clientX,
    startY: event.clientY,
    engaged: false,
    target: null,
    bands: null,
  };
  try {
    node.setPointerCapture(event.pointerId);
  } catch {
    // The gesture goes on without the capture.
  }
  section.classList.add('diagram-reordering');
  document.addEventListener('pointermove', onMove, true);
  document.addEventListener('pointerup', onUp, true);
  document.addEventListener('pointercancel', onCancel, true);
  document.addEventListener('keydown', onKey, true);
  document.addEventListener('selectstart', prevent, true);
  document.addEventListener('dragstart', prevent, true);
}

// Attaches the gesture to the boxes of a freshly drawn picture.
export function attachReorderDnD(picture) {
  if (!canDrag()) return;
  picture.classList.add('flow-diagram-draggable');
  picture.addEventListener('pointerdown', (event) => onPress(event, picture));
}

export function installReorder() {
  setDiagramHooks({ attachReorder: attachReorderDnD, runIndexFor });
  registerAction('cancelDrag', cleanUp);
}
