import { test } from 'node:test';
import assert from 'node:assert/strict';

import { emptyReason, flowIndexForElement, labelForStep, layoutDiagram, partWithin } from '../../js/logic/diagram_layout.js';

const step = (index, id, extra = {}) => ({ index, id, title: `T${index}`, description: null, category: 'set', ...extra });
const view = (ungrouped, groups = []) => ({ id: 'f', version: '1', ungrouped, groups });
const group = (title, steps) => ({ header: { id: title, title, description: null }, steps });

const boxes = (layout) => layout.items.filter((item) => item.kind === 'step');
const headers = (layout) => layout.items.filter((item) => item.kind === 'header');

test('five flat steps give five boxes, four edges and a 360 x 372 picture', () => {
  const layout = layoutDiagram(view([0, 1, 2, 3, 4].map((i) => step(i, `s${i}`))));
  assert.equal(layout.width, 360);
  assert.equal(layout.height, 5 * 48 + 4 * 28 + 20);
  assert.deepEqual(boxes(layout).map((b) => b.y), [10, 86, 162, 238, 314]);
  assert.deepEqual(layout.edges.map((e) => [e.fromIndex, e.toIndex, e.x, e.y1, e.y2]), [
    [0, 1, 180, 58, 86], [1, 2, 180, 134, 162], [2, 3, 180, 210, 238], [3, 4, 180, 286, 314],
  ]);
});

test('a collapsed section shows its step count and the edge skips it', () => {
  const flow = view([step(0, 'a')], [
    group('Eingabe', [step(1, 'b'), step(2, 'c'), step(3, 'd')]),
    group('Rechnen', [step(4, 'e')]),
  ]);
  const open = layoutDiagram(flow);
  assert.deepEqual(headers(open).map((h) => [h.gid, h.title, h.suffix]), [[0, 'Eingabe', ''], [1, 'Rechnen', '']]);
  assert.equal(boxes(open).length, 5);

  const shut = layoutDiagram(flow, { collapsed: new Set([0]) });
  assert.deepEqual(headers(shut).map((h) => [h.gid, h.collapsed, h.suffix]), [[0, true, ' (3)'], [1, false, '']]);
  assert.deepEqual(shut.items.map((item) => item.kind), ['step', 'header', 'header', 'step']);
  const [a, e] = boxes(shut);
  assert.deepEqual(shut.edges.map((edge) => [edge.fromIndex, edge.toIndex, edge.y1, edge.y2]), [[0, 4, a.y + 48, e.y]]);
  assert.equal(e.y, 10 + 48 + 28 + 56 + 28 + 56 + 28);
  assert.equal(shut.height, 48 + 56 + 56 + 48 + 3 * 28 + 20);
});

test('sections without steps still draw their headers; an untitled one shows a dash', () => {
  const layout = layoutDiagram(view([], [group('', []), group('B', [])]));
  assert.equal(emptyReason(view([], [group('', [])])), null);
  assert.deepEqual(headers(layout).map((h) => h.title), ['—', 'B']);
  assert.equal(layout.edges.length, 0);
  assert.equal(layout.height, 2 * 56 + 28 + 20);
});

test('nothing to draw is told apart from no flow', () => {
  assert.equal(emptyReason(null), 'pick');
  assert.equal(emptyReason(view([], [])), 'noSteps');
  assert.equal(emptyReason({ id: 'x' }), 'noSteps');
  assert.equal(emptyReason(view([step(0, 'a')])), null);
});

test('edges leaving a done or waiting box take the ok colour', () => {
  const flow = view([0, 1, 2, 3].map((i) => step(i, `s${i}`)));
  const layout = layoutDiagram(flow, { inst: { status: 'awaiting', steps_run: 1, position: 1 } });
  assert.deepEqual(boxes(layout).map((b) => b.state), ['completed', 'awaiting', 'pending', 'pending']);
  assert.deepEqual(layout.edges.map((e) => e.done), [true, true, false]);
});

test('a box pulses when it is active or carries the highlighted id', () => {
  const flow = view([0, 1, 2].map((i) => step(i, `s${i}`)));
  const highlighted = layoutDiagram(flow, { highlightId: 's2' });
  assert.deepEqual(boxes(highlighted).map((b) => b.live), [false, false, true]);
  const cursor = layoutDiagram(flow, { inst: { status: 'stepping', activeIndex: 1, activeStatus: 'ok' } });
  assert.deepEqual(boxes(cursor).map((b) => [b.state, b.live]), [['completed', false], ['active', true], ['pending', false]]);
});

test('labels fall back from the title to the id by category', () => {
  const cases = [
    [{ title: 'Wert setzen', id: 'x.y', category: 'set' }, 'Wert setzen'],
    [{ title: null, id: 'builtin.await.customer', category: 'await-input' }, 'await customer'],
    [{ title: '', id: 'flow.set.total', category: 'set' }, 'set total'],
    [{ title: null, id: 'g.name', category: 'get' }, 'get name'],
    [{ title: null, id: 'a.b.sum', category: 'aggregate-list' }, 'Aggregieren'],
    [{ title: null, id: 'a.b.result', category: 'compose-dict' }, 'Compose'],
    [{ title: null, id: 'a.b.fetch', category: 'connect:http_call' }, 'fetch'],
    [{ title: null, id: 'plain', category: 'if' }, 'plain'],
    [{ title: null, id: 'ends.', category: 'set' }, 'set '],
    [{ title: null, description: 'never a label', id: 'd', category: 'x' }, 'd'],
  ];
  for (const [input, label] of cases) assert.equal(labelForStep(input), label, JSON.stringify(input));
});

test('an element is found by the first step of the display order', () => {
  const flow = view([step(0, 'a')], [group('G', [step(3, 'dup'), step(1, 'b')]), group('H', [step(3, 'dup')])]);
  assert.equal(flowIndexForElement(flow, 'b'), 1);
  assert.equal(flowIndexForElement(flow, 'dup'), 3);
  assert.equal(flowIndexForElement(flow, 'missing'), -1);
  assert.equal(flowIndexForElement(null, 'a'), -1);
});

test('the part within a span holds every item and edge reaching into it', () => {
  // Boxes at 10, 86, 162, 238, 314 (48 high); a header between the second
  // and third box moves those below it.
  const layout = layoutDiagram(view([0, 1].map((i) => step(i, `s${i}`)), [group('G', [2, 3, 4].map((i) => step(i, `s${i}`)))]));
  assert.deepEqual(layout.items.map((item) => item.y), [10, 86, 162, 246, 322, 398]);
  const cases = [
    { span: [-5000, 5000], items: [0, 6], edges: [0, 4] },
    { span: [0, 9], items: [0, 0], edges: [0, 0] },
    // A box's bottom edge and the next one's top are inside.
    { span: [58, 86], items: [0, 2], edges: [0, 1] },
    { span: [100, 200], items: [1, 3], edges: [1, 2] },
    { span: [300, 350], items: [4, 5], edges: [2, 3] },
    { span: [500, 900], items: [6, 6], edges: [4, 4] },
  ];
  for (const { span, items, edges } of cases) {
    assert.deepEqual(partWithin(layout, ...span), { items, edges }, JSON.stringify(span));
  }
});
