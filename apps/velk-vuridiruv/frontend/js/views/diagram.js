// The flow diagram: one SVG picture of the shown flow, rebuilt whole on every
// change. Boxes carry their category colours, or their state under a run
// colouring; section headers collapse; labels are cut to the width their box
// leaves, measured with the same fonts the picture uses. Data goes into the
// picture only through textContent and setAttribute.

import { t } from '../i18n.js';
import { categoryColors } from '../logic/category_colors.js';
import { GEOMETRY, emptyReason, labelForStep, layoutDiagram, partWithin } from '../logic/diagram_layout.js';
import { fitText as fitToWidth } from '../logic/fit_text.js';
import { STATE_LOOK, scrollTopFor, stepStateFor } from '../logic/step_states.js';
import { ZOOM_STEP, clampZoom, zoomLabel } from '../logic/zoom.js';
import { state } from '../state.js';
import { byId, el } from './dom.js';

export { labelForStep, stepStateFor };

const SVG_NS = 'http://www.w3.org/2000/svg';

export const FONT_FAMILY = '-apple-system, system-ui, sans-serif';
export const FONTS = Object.freeze({
  label: `500 12px ${FONT_FAMILY}`,
  description: `400 10px ${FONT_FAMILY}`,
  title: `700 17px ${FONT_FAMILY}`,
});

// What the rest of the page plugs into the drawing: the inspector's choice
// of an element, the reorder gesture on a freshly drawn picture, and the
// numbering a run colouring counts in (runIndexFor(view, inst): a function of a
// step, or null for the view's own indices).
const hooks = { selectElement: null, attachReorder: null, runIndexFor: null };

export function setDiagramHooks(next) {
  Object.assign(hooks, next);
}

// One offscreen context for every measurement; widths are in picture units,
// which do not depend on the zoom.
let measureContext = null;

function measureWidth(font, text) {
  if (!measureContext) measureContext = document.createElement('canvas').getContext('2d');
  measureContext.font = font;
  return measureContext.measureText(text).width;
}

// `text` cut to `width` picture units in `font`, ending in "…" when cut.
export function fitText(text, font, width) {
  return fitToWidth(text, width, (piece) => measureWidth(font, piece));
}

function svg(tag, attributes = {}, text = null) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
  if (text !== null) node.textContent = text;
  return node;
}

// Theme colours go in through the style object: tokens resolve against the
// root's data-theme and a theme switch needs no new markup for them.
function paint(node, styles) {
  for (const [name, value] of Object.entries(styles)) node.style.setProperty(name, value);
  return node;
}

const token = (name) => `var(--${name})`;

function currentTheme() {
  return document.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light';
}

function textAttributes(x, y, font) {
  const [weight, size] = font.split(' ');
  return { x, y, 'font-family': FONT_FAMILY, 'font-size': size.replace('px', ''), 'font-weight': weight };
}

function drawHeader(item) {
  const g = GEOMETRY;
  const group = svg('g', { class: 'flow-section-header', 'data-gid': item.gid });
  group.append(svg('rect', { x: 0, y: item.y, width: g.width, height: g.headerHeight, fill: 'transparent' }));
  const baseline = item.y + 28;
  group.append(paint(svg('text', { x: 6, y: baseline, 'font-family': FONT_FAMILY, 'font-size': 11 }, item.collapsed ? '▸' : '▾'),
    { fill: token('text-muted') }));
  group.append(paint(svg('text', { x: 20, y: baseline, 'font-family': FONT_FAMILY, 'font-size': 20, 'font-weight': 900 }, '◆'),
    { fill: token('accent') }));
  const room = g.headerTitleRoom - (item.suffix ? measureWidth(FONTS.title, item.suffix) : 0);
  const title = fitText(item.title, FONTS.title, room) + item.suffix;
  group.append(paint(svg('text', textAttributes(48, baseline, FONTS.title), title), { fill: token('text') }));
  group.append(svg('title', {}, item.title + item.suffix));
  group.append(paint(svg('line', { x1: 20, y1: item.y + 38, x2: 340, y2: item.y + 38, 'stroke-width': 2 }),
    { stroke: token('text') }));
  return group;
}

function drawStep(item, theme) {
  const g = GEOMETRY;
  const look = STATE_LOOK[item.state] ?? STATE_LOOK.pending;
  const step = item.step ?? {};
  const node = svg('g', {
    class: `flow-node flow-node-${item.state}${item.live ? ' step-live-active' : ''}`,
    'data-step-index': typeof step.index === 'number' ? step.index : -1,
    'data-element-id': typeof step.id === 'string' ? step.id : '',
  });
  const colours = look.fill === 'category' ? categoryColors(step.category, theme) : null;
  const box = svg('rect', {
    x: g.left, y: item.y, width: g.boxWidth, height: g.boxHeight, rx: 6,
    'stroke-width': item.live ? 3 : look.width,
  });
  if (colours) {
    box.setAttribute('fill', colours.fill);
    box.setAttribute('stroke', colours.stroke);
  } else {
    paint(box, { fill: token(look.fill), stroke: token(look.stroke) });
  }
  node.append(box);

  const lead = `${look.icon} `;
  const label = fitText(item.label, FONTS.label, g.labelRoom - measureWidth(FONTS.label, lead));
  node.append(paint(svg('text', textAttributes(34, item.y + 19, FONTS.label), lead + label), { fill: token('text') }));
  if (item.description !== '') {
    const description = fitText(item.description, FONTS.description, g.labelRoom);
    node.append(paint(svg('text', textAttributes(34, item.y + 35, FONTS.description), description),
      { fill: token('text-muted') }));
  }
  // The whole label for the reader when the box had to cut it.
  node.append(svg('title', {}, item.description ? `${item.label}\n${item.description}` : item.label));
  return node;
}

// Each drawn edge's arrowhead, which goes with it when the edge leaves the
// drawn part.
const markerOf = new WeakMap();

function drawEdge(edge, defs) {
  const colour = token(edge.done ? 'ok' : 'border-strong');
  const markerId = `arr-${edge.toIndex}`;
  const marker = svg('marker', {
    id: markerId, markerWidth: 8, markerHeight: 8, refX: 4, refY: 4, orient: 'auto', markerUnits: 'userSpaceOnUse',
  });
  marker.append(paint(svg('path', { d: 'M0,0 L8,4 L0,8 Z' }), { fill: colour }));
  defs.append(marker);
  const line = paint(svg('line', {
    class: 'flow-edge', x1: edge.x, y1: edge.y1, x2: edge.x, y2: edge.y2, 'stroke-width': 2, 'marker-end': `url(#${markerId})`,
  }), { stroke: colour });
  markerOf.set(line, marker);
  return line;
}

// A large flow's picture keeps its full size, but only the items and edges
// near the section's visible part are in it: building and laying out every
// box of tens of thousands of steps took the page many seconds. What is
// drawn follows the scroll position and the section's size; a flow that fits
// the section and its margins is drawn whole.
//
// How far beyond the visible part items are drawn, in picture units: at
// least this, or the visible height when that is larger.
const DRAW_MARGIN = 1600;

// The drawing in force: its layout, picture, layers and the drawn ranges of
// items and edges ([first, end) into layout.items / layout.edges).
let drawing = null;

// The picture units of `drawing` that the section shows, widened by the
// margin on both sides.
function wantedSpan(d) {
  const section = d.picture.parentNode;
  if (!section || !d.picture.isConnected) return [0, DRAW_MARGIN * 2];
  const zoom = state.diagramZoom > 0 ? state.diagramZoom : 1;
  const top = (section.getBoundingClientRect().top - d.picture.getBoundingClientRect().top) / zoom;
  const height = section.clientHeight / zoom;
  const margin = Math.max(DRAW_MARGIN, height);
  return [top - margin, top + height + margin];
}

// Brings the drawn part of layer `layer` from [first, end) to [from, to):
// nodes that left go, nodes that came are made by `make` and put in order.
function shiftLayer(layer, nodes, first, end, from, to, make, remove) {
  if (from >= end || to <= first) {
    for (const node of nodes.values()) remove(node);
    nodes.clear();
    const fragment = document.createDocumentFragment();
    for (let n = from; n < to; n += 1) {
      const node = make(n);
      nodes.set(n, node);
      fragment.append(node);
    }
    layer.append(fragment);
    return;
  }
  for (let n = first; n < Math.min(from, end); n += 1) {
    remove(nodes.get(n));
    nodes.delete(n);
  }
  for (let n = Math.max(to, first); n < end; n += 1) {
    remove(nodes.get(n));
    nodes.delete(n);
  }
  if (from < first) {
    const fragment = document.createDocumentFragment();
    for (let n = from; n < first; n += 1) {
      const node = make(n);
      nodes.set(n, node);
      fragment.append(node);
    }
    layer.insertBefore(fragment, layer.firstChild);
  }
  if (to > end) {
    const fragment = document.createDocumentFragment();
    for (let n = end; n < to; n += 1) {
      const node = make(n);
      nodes.set(n, node);
      fragment.append(node);
    }
    layer.append(fragment);
  }
}

// Draws what the section shows of the drawing in force now. A box held by
// the reorder gesture stays where it is until the gesture ends.
function drawVisiblePart() {
  const d = drawing;
  if (!d || !d.picture.isConnected) return;
  if (d.picture.parentNode?.classList?.contains('diagram-reordering')) return;
  const [from, to] = wantedSpan(d);
  const { items, edges } = d.layout;
  const part = partWithin(d.layout, from, to);
  const [itemFrom, itemTo] = part.items;
  const [edgeFrom, edgeTo] = part.edges;
  if (itemFrom !== d.itemFirst || itemTo !== d.itemEnd) {
    shiftLayer(d.itemLayer, d.itemNodes, d.itemFirst, d.itemEnd, itemFrom, itemTo,
      (n) => (items[n].kind === 'header' ? drawHeader(items[n]) : drawStep(items[n], d.theme)),
      (node) => node.remove());
    d.itemFirst = itemFrom;
    d.itemEnd = itemTo;
  }
  if (edgeFrom !== d.edgeFirst || edgeTo !== d.edgeEnd) {
    shiftLayer(d.edgeLayer, d.edgeNodes, d.edgeFirst, d.edgeEnd, edgeFrom, edgeTo,
      (n) => drawEdge(edges[n], d.defs),
      (node) => {
        markerOf.get(node)?.remove();
        node.remove();
      });
    d.edgeFirst = edgeFrom;
    d.edgeEnd = edgeTo;
  }
}

// The section's scroll and size decide what is drawn; listened to once.
let following = false;

function followSection(section) {
  if (following) return;
  following = true;
  section.addEventListener('scroll', drawVisiblePart, { passive: true });
  if (typeof ResizeObserver === 'function') new ResizeObserver(() => drawVisiblePart()).observe(section);
}

function buildPicture(layout) {
  const zoom = state.diagramZoom;
  const picture = svg('svg', {
    class: 'flow-diagram',
    viewBox: `0 0 ${layout.width} ${layout.height}`,
    width: layout.width * zoom,
    height: layout.height * zoom,
    role: 'img',
  });
  const defs = svg('defs');
  // Edges lie under the boxes.
  const edgeLayer = svg('g', { class: 'flow-edges' });
  const itemLayer = svg('g', { class: 'flow-items' });
  picture.append(defs, edgeLayer, itemLayer);
  picture.addEventListener('click', onPictureClick);
  drawing = {
    layout,
    picture,
    defs,
    edgeLayer,
    itemLayer,
    theme: currentTheme(),
    itemNodes: new Map(),
    edgeNodes: new Map(),
    itemFirst: 0,
    itemEnd: 0,
    edgeFirst: 0,
    edgeEnd: 0,
  };
  return picture;
}

function onPictureClick(event) {
  const header = event.target.closest('.flow-section-header');
  if (header) {
    toggleSection(Number(header.getAttribute('data-gid')));
    return;
  }
  const node = event.target.closest('.flow-node');
  if (node && hooks.selectElement) hooks.selectElement(node.getAttribute('data-element-id'));
}

function toggleSection(gid) {
  if (state.collapsedGroups.has(gid)) state.collapsedGroups.delete(gid);
  else state.collapsedGroups.add(gid);
  redrawDiagram();
}

// The diagram section shows `text` and nothing else.
export function renderEmptyState(text) {
  drawing = null;
  byId('diagramSection').replaceChildren(el('p', { class: 'diagram-empty', text }));
}

// Draws `view` with the run colouring `inst` (null, a run result or a
// stepping cursor) and the pulsing element `highlightId`; both are kept for
// redraws in state.lastInst and state.liveActiveElementId.
export function renderDiagram(view, inst = null, highlightId = null) {
  state.lastInst = inst ?? null;
  state.liveActiveElementId = highlightId ?? null;
  const reason = emptyReason(view);
  if (reason) {
    renderEmptyState(t(reason === 'pick' ? 'diagram.empty.pick' : 'diagram.empty.noSteps'));
    return;
  }
  const layout = layoutDiagram(view, {
    collapsed: state.collapsedGroups, inst: state.lastInst, highlightId: state.liveActiveElementId,
    runIndexOf: hooks.runIndexFor ? hooks.runIndexFor(view, state.lastInst) : null,
  });
  const section = byId('diagramSection');
  const picture = buildPicture(layout);
  section.replaceChildren(picture);
  followSection(section);
  const top = scrollTopFor(state.lastInst);
  if (top !== null) section.scrollTop = top;
  drawVisiblePart();
  if (hooks.attachReorder && view === state.currentFlowInfo && !state.lastInst && state.workingSnapshot !== null) {
    hooks.attachReorder(picture);
  }
}

// Draws the shown flow again as it was last drawn (theme, zoom, sections).
export function redrawDiagram() {
  if (state.currentFlowInfo) renderDiagram(state.currentFlowInfo, state.lastInst, state.liveActiveElementId);
}

export function updateZoomLabel() {
  byId('zoomResetBtn').textContent = zoomLabel(state.diagramZoom);
}

export function setDiagramZoom(factor) {
  state.diagramZoom = clampZoom(factor);
  updateZoomLabel();
  redrawDiagram();
}

// The zoom buttons of the pane header.
export function installDiagramControls() {
  byId('zoomOutBtn').addEventListener('click', () => setDiagramZoom(state.diagramZoom - ZOOM_STEP));
  byId('zoomInBtn').addEventListener('click', () => setDiagramZoom(state.diagramZoom + ZOOM_STEP));
  byId('zoomResetBtn').addEventListener('click', () => setDiagramZoom(1));
  updateZoomLabel();
}
