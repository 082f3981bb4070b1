// Geometry of the flow diagram: which items are drawn, where, in which state,
// and the edges between consecutive boxes. All numbers are picture units (one
// unit is one pixel at zoom 1). Cutting texts to width needs a text measure
// and is left to the view; this module says how much room each text has.

import { viewSteps } from './flow_view.js';
import { stepStateFor } from './step_states.js';

export const GEOMETRY = Object.freeze({
  boxWidth: 320,
  boxHeight: 48,
  headerHeight: 56,
  gap: 28,
  left: 20,
  width: 360,
  top: 10,
  bottomMargin: 10,
  edgeX: 180,
  // Room left for the texts inside a box and beside a header's sign.
  labelRoom: 296,
  headerTitleRoom: 282,
});

// The label of a step box: its title, or the last dotted segment of its id
// with a word for the common kinds. The description never serves as label.
export function labelForStep(step) {
  const title = step?.title;
  if (typeof title === 'string' && title !== '') return title;
  const id = typeof step?.id === 'string' ? step.id : '';
  const segment = id.slice(id.lastIndexOf('.') + 1);
  switch (step?.category) {
    case 'set': return `set ${segment}`;
    case 'get': return `get ${segment}`;
    case 'await-input': return `await ${segment}`;
    case 'aggregate-list': return 'Aggregieren';
    case 'compose-dict': return 'Compose';
    default: return segment;
  }
}

function listOf(value) {
  return Array.isArray(value) ? value : [];
}

// The step index of the first step (display order) whose id is `elementId`;
// -1 when there is none or no view.
export function flowIndexForElement(view, elementId) {
  const step = viewSteps(view).find((s) => s?.id === elementId);
  return step && typeof step.index === 'number' ? step.index : -1;
}

// Why a view draws nothing: "pick" without a view, "noSteps" without any
// item; null when there is something to draw.
export function emptyReason(view) {
  if (!view) return 'pick';
  if (listOf(view.ungrouped).length === 0 && listOf(view.groups).length === 0) return 'noSteps';
  return null;
}

// The drawing of `view` with `collapsed` (a Set of section numbers), the run
// colouring `inst` and the highlighted element id `highlightId`; `runIndexOf`
// (optional) gives the index a step has in the run's numbering when that
// differs from the view's (a reordered view coloured by a run of the stored
// file):
//   { width, height, items, edges }
// items: {kind: "header", gid, y, title, collapsed, suffix}
//        {kind: "step", step, y, state, live, label, description}
// edges: {fromIndex, toIndex, x, y1, y2, done}: `done` when the earlier
//        step is completed or awaiting (the edge then takes the ok colour).
// Edges join consecutive drawn boxes across headers and collapsed sections.
export function layoutDiagram(view, { collapsed = new Set(), inst = null, highlightId = null, runIndexOf = null } = {}) {
  const g = GEOMETRY;
  const items = [];
  const edges = [];
  let y = g.top;
  let previous = null;

  const addStep = (step) => {
    const index = typeof step?.index === 'number' ? step.index : -1;
    const state = stepStateFor(runIndexOf ? runIndexOf(step) : index, inst);
    if (previous) {
      edges.push({
        fromIndex: previous.index,
        toIndex: index,
        x: g.edgeX,
        y1: previous.y + g.boxHeight,
        y2: y,
        done: previous.state === 'completed' || previous.state === 'awaiting',
      });
    }
    const description = typeof step?.description === 'string' ? step.description : '';
    items.push({
      kind: 'step',
      step,
      y,
      state,
      live: state === 'active' || (highlightId !== null && highlightId !== undefined && step?.id === highlightId),
      label: labelForStep(step),
      description,
    });
    previous = { index, y, state };
    y += g.boxHeight + g.gap;
  };

  for (const step of listOf(view?.ungrouped)) addStep(step);
  listOf(view?.groups).forEach((group, gid) => {
    const steps = listOf(group?.steps);
    const isCollapsed = collapsed.has(gid);
    const title = group?.header?.title;
    items.push({
      kind: 'header',
      gid,
      y,
      title: typeof title === 'string' && title !== '' ? title : '—',
      collapsed: isCollapsed,
      suffix: isCollapsed ? ` (${steps.length})` : '',
    });
    y += g.headerHeight + g.gap;
    if (!isCollapsed) for (const step of steps) addStep(step);
  });

  // y stands one gap below the last item; the picture ends a margin below it.
  const height = items.length === 0 ? 0 : y - g.gap + g.bottomMargin;
  return { width: g.width, height, items, edges };
}

// The first of `list` (ordered by `top`) whose `bottom` reaches `from`, and
// the first after it whose `top` lies below `to`: [first, end).
function rangeOf(list, from, to, top, bottom) {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (bottom(list[middle]) < from) low = middle + 1;
    else high = middle;
  }
  let end = low;
  while (end < list.length && top(list[end]) <= to) end += 1;
  return [low, end];
}

const itemHeight = (item) => (item.kind === 'header' ? GEOMETRY.headerHeight : GEOMETRY.boxHeight);

// The items and edges of `layout` that reach into the span from `from` to
// `to` (picture units, ends included), as index ranges [first, end) into
// layout.items and layout.edges. Found by bisection: a large flow's picture
// draws only these.
export function partWithin(layout, from, to) {
  return {
    items: rangeOf(layout.items, from, to, (item) => item.y, (item) => item.y + itemHeight(item)),
    edges: rangeOf(layout.edges, from, to, (edge) => edge.y1, (edge) => edge.y2),
  };
}
