import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  checkReorderAnswer, dropTarget, engages, expectedSections, indicesArePositions, sectionIndicesFor, slotShifts,
} from '../../js/logic/reorder_check.js';

const step = (index, id) => ({ index, id });
// Loose a, b; milestone M1 with c, d, e; milestone M2 with f.
const milestones = {
  ungrouped: [step(0, 'a'), step(1, 'b')],
  groups: [
    { header: { id: 'm1', title: 'M1' }, steps: [step(2, 'c'), step(3, 'd'), step(4, 'e')] },
    { header: { id: 'm2', title: 'M2' }, steps: [step(5, 'f')] },
  ],
};
const milestoneText = 'flow x 1\nset a = 1\nset b = 2\nmilestone "M1" m1\nset c = 3\n';

// The view after moving `from` to `to` as the native side would answer it.
function moved(view, order) {
  const byId = Object.fromEntries([...view.ungrouped, ...view.groups.flatMap((g) => g.steps)].map((s) => [s.id, s]));
  let at = 0;
  const take = (n) => order.slice(at, (at += n)).map((id) => ({ ...byId[id] }));
  const ungrouped = take(view.ungrouped.length);
  const groups = view.groups.map((g) => ({ header: g.header, steps: take(g.steps.length) }));
  let index = 0;
  for (const s of [...ungrouped, ...groups.flatMap((g) => g.steps)]) s.index = index++;
  return { ungrouped, groups };
}

test('a step\'s section is the ungrouped steps, its group, or itself alone', () => {
  const cases = [
    [0, [0, 1]],
    [1, [0, 1]],
    [3, [2, 3, 4]],
    [5, [5]],
    [9, [9]],
  ];
  for (const [index, section] of cases) assert.deepEqual(sectionIndicesFor(milestones, index), section, `step ${index}`);
});

test('dragging is only offered where step indices are top-level positions', () => {
  const grouped = {
    // A, G{B, C}, D without milestones, shown by its top-level group.
    ungrouped: [step(0, 'A'), step(3, 'D')],
    groups: [{ header: { id: 'G', title: 'G' }, steps: [step(1, 'B'), step(2, 'C')] }],
  };
  const groupAtEnd = {
    ungrouped: [step(0, 'A')],
    groups: [{ header: { id: 'G', title: 'G' }, steps: [step(1, 'B'), step(2, 'C')] }],
  };
  const cases = [
    ['milestone view', milestones, milestoneText, true],
    ['flat flow', { ungrouped: [step(0, 'a'), step(1, 'b')], groups: [] }, 'flow x 1\nset a = 1\n', true],
    ['group view with indices out of display order', grouped, 'flow x 1\nset A = 1\ngroup G:\n  set B = 1\n', false],
    ['group view at the end, no milestone in the text', groupAtEnd, 'flow x 1\nset A = 1\ngroup G:\n  set B = 1\n', false],
    ['milestone word only inside a value', groupAtEnd, 'flow x 1\nset A = "milestone x"\n', false],
  ];
  for (const [name, view, text, expected] of cases) assert.equal(indicesArePositions(view, text), expected, name);
});

test('an answer is taken only when it is the shown view with the dragged step moved', () => {
  const ok = (flow) => ({ dsl: 'flow x 1\n', flow });
  const cases = [
    ['move onto itself answers the view itself', 3, 3, ok(moved(milestones, ['a', 'b', 'c', 'd', 'e', 'f'])), true],
    ['first to last of a section', 2, 4, ok(moved(milestones, ['a', 'b', 'd', 'e', 'c', 'f'])), true],
    ['last to first of a section', 4, 2, ok(moved(milestones, ['a', 'b', 'e', 'c', 'd', 'f'])), true],
    ['the loose section', 1, 0, ok(moved(milestones, ['b', 'a', 'c', 'd', 'e', 'f'])), true],
    ['another step moved', 2, 4, ok(moved(milestones, ['a', 'b', 'd', 'c', 'e', 'f'])), false],
    ['nothing moved', 2, 4, ok(moved(milestones, ['a', 'b', 'c', 'd', 'e', 'f'])), false],
    ['ids derived anew', 3, 3, ok(moved({ ...milestones, ungrouped: [step(0, 'a2'), step(1, 'b')] }, ['a2', 'b', 'c', 'd', 'e', 'f'])), false],
    ['sections differ', 0, 0, ok({ ungrouped: [step(0, 'a'), step(1, 'b'), step(2, 'c')], groups: [] }), false],
    ['target outside the section', 1, 2, ok(moved(milestones, ['a', 'c', 'b', 'd', 'e', 'f'])), false],
    ['no text', 2, 4, { flow: moved(milestones, ['a', 'b', 'd', 'e', 'c', 'f']) }, false],
    ['no answer', 2, 4, null, false],
  ];
  for (const [name, from, to, answer, expected] of cases) {
    const checked = checkReorderAnswer(milestones, answer, from, to);
    assert.equal(checked.ok, expected, `${name}: ${checked.reason ?? ''}`);
    if (expected) assert.equal(checked.flow, answer.flow, name);
    else assert.equal(typeof checked.reason, 'string', name);
  }
});

test('the expected sections keep their slots and move only the dragged id', () => {
  const sections = expectedSections(milestones, 2, 4);
  assert.deepEqual(sections.map((s) => s.ids), [['a', 'b'], ['d', 'e', 'c'], ['f']]);
  assert.deepEqual(sections.map((s) => s.indices), [[0, 1], [2, 3, 4], [5]]);
  assert.equal(expectedSections(milestones, 7, 7), null);
});

test('the drop target holds inside the section, clamping beyond its bands', () => {
  const bands = [
    { index: 2, top: 100, bottom: 148 },
    { index: 3, top: 176, bottom: 224 },
    { index: 4, top: 252, bottom: 300 },
  ];
  const cases = [
    [-500, 2], [99, 2], [100, 2], [148, 2], [176, 3], [200, 3], [300, 4], [301, 4], [5000, 4], [160, 4],
  ];
  for (const [y, target] of cases) assert.equal(dropTarget(bands, y), target, `y ${y}`);
  assert.equal(dropTarget([], 10), null);
});

test('the boxes between the dragged slot and the target make room', () => {
  const cases = [
    [4, 0, 3, [0, -1, -1, -1]],
    [4, 3, 0, [1, 1, 1, 0]],
    [4, 1, 2, [0, 0, -1, 0]],
    [4, 2, 2, [0, 0, 0, 0]],
  ];
  for (const [count, f, t, shifts] of cases) assert.deepEqual(slotShifts(count, f, t), shifts, `${f} over ${t}`);
});

test('a press becomes a drag at 4 px in either direction', () => {
  const cases = [[0, 0, false], [3, 3, false], [-3, 3.9, false], [4, 0, true], [0, -4, true], [10, 1, true]];
  for (const [dx, dy, expected] of cases) assert.equal(engages(dx, dy), expected, `${dx},${dy}`);
});

test('a reordered view takes a run\'s colours by the stored index of each element', async () => {
  const { layoutDiagram } = await import('../../js/logic/diagram_layout.js');
  // Stored a, b, c; shown c, a, b. The run failed at stored step 1 (b).
  const shown = { ungrouped: [step(0, 'c'), step(1, 'a'), step(2, 'b'), step(3, 'new')], groups: [] };
  const storedIndex = { a: 0, b: 1, c: 2 };
  const result = { status: 'error', steps_run: 1 };
  const states = (runIndexOf) => layoutDiagram(shown, { inst: result, runIndexOf }).items.map((item) => [item.step.id, item.state]);
  assert.deepEqual(states((s) => (s.id in storedIndex ? storedIndex[s.id] : Number.NaN)),
    [['c', 'pending'], ['a', 'completed'], ['b', 'failed'], ['new', 'pending']]);
  assert.deepEqual(states(null), [['c', 'completed'], ['a', 'failed'], ['b', 'pending'], ['new', 'pending']]);
});
