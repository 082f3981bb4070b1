import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  TO_END_TARGET, answerAt, boxesForRecords, isAwaitKind, nextBox, questionOf, stepRunControls, stepRunCursor,
  stepRunLabel, withAnswer, withoutAnswer,
} from '../../js/logic/step_run_model.js';

const step = (index, id) => ({ index, id });
const record = (seq, id, kind = 'set', status = 'ok') => ({ seq, element_id: id, kind, status, context_state: {} });

// Four plain steps: both numberings agree.
const flat = { step_count: 4, ungrouped: [step(0, 'a'), step(1, 'ask'), step(2, 'c'), step(3, 'd')], groups: [] };
// Milestone view of a, G{g1, g2}, d: the group is one box, the step run
// counts g1 and g2 as steps of their own.
const group = (index, id) => ({ index, id, category: 'compound' });
const grouped = { step_count: 3, ungrouped: [step(0, 'a')], groups: [{ header: {}, steps: [group(1, 'G'), step(2, 'd')] }] };
// A JSON flow shown by its milestone markers: the markers run, but have no box.
const markers = { step_count: 2, ungrouped: [], groups: [{ header: { id: 'm' }, steps: [step(0, 's'), step(1, 'w')] }] };
// Group view of a, G{b, c}, d: display order differs from run order.
const groupView = { step_count: 4, ungrouped: [step(0, 'a'), step(3, 'd')], groups: [{ header: {}, steps: [step(1, 'b'), step(2, 'c')] }] };

const ids = (boxes) => boxes.map((box) => box?.id ?? null);

test('the page\'s largest exact integer is the target to the end', () => {
  assert.equal(TO_END_TARGET, Number.MAX_SAFE_INTEGER);
});

test('answers: one per position, the newest last; removing and reading by position', () => {
  let inputs = withAnswer([], { position: 1, key: 'name', value: 'Ada' });
  inputs = withAnswer(inputs, { position: 4, key: 'color', value: 'red' });
  inputs = withAnswer(inputs, { position: 1, key: 'name', value: 'Grace' });
  assert.deepEqual(inputs, [{ position: 4, key: 'color', value: 'red' }, { position: 1, key: 'name', value: 'Grace' }]);
  assert.equal(answerAt(inputs, 1), 'Grace');
  assert.equal(answerAt(inputs, 2), '');
  assert.deepEqual(withoutAnswer(inputs, 4), [{ position: 1, key: 'name', value: 'Grace' }]);
});

test('a pause becomes the open question with defaults for what is absent', () => {
  assert.deepEqual(questionOf({ position: 2, key: 'k', request: null, options: null, element_id: 'e', input_type: null }),
    { position: 2, key: 'k', request: '', options: [], element_id: 'e', input_type: 'text' });
  const options = [{ uri: 'r', label: 'Rot' }];
  assert.deepEqual(questionOf({ position: 0, key: 'c', request: 'Farbe?', options, element_id: 'x', input_type: 'select' }),
    { position: 0, key: 'c', request: 'Farbe?', options, element_id: 'x', input_type: 'select' });
  for (const [kind, expected] of [['await', true], ['await-input', true], ['set', false], [null, false]]) {
    assert.equal(isAwaitKind(kind), expected, String(kind));
  }
});

test('records find their boxes by id; elements inside a group share the group\'s box', () => {
  const cases = [
    ['flat', flat, ['a', 'ask', 'c'], ['a', 'ask', 'c']],
    ['group of two in the milestone view', grouped, ['a', 'g1', 'g2', 'd'], ['a', 'G', 'G', 'd']],
    ['group first', { ungrouped: [group(0, 'G'), step(1, 'd')], groups: [] }, ['g1', 'g2', 'd'], ['G', 'G', 'd']],
    ['milestone markers have no box', markers, ['m', 's', 'w'], [null, 's', 'w']],
    ['group view runs by index, not display order', groupView, ['a', 'b', 'c', 'd'], ['a', 'b', 'c', 'd']],
    ['more records than boxes', { ungrouped: [step(0, 'a')], groups: [] }, ['a', 'x'], ['a', null]],
  ];
  for (const [name, view, recordIds, expected] of cases) {
    assert.deepEqual(ids(boxesForRecords(view, recordIds.map((id, seq) => record(seq, id)))), expected, name);
  }
});

test('the box that runs next: first, the following one, the same group box, the last at the end', () => {
  const cases = [
    ['nothing ran', flat, [], 'a'],
    ['after the first', flat, ['a'], 'ask'],
    ['at the end', flat, ['a', 'ask', 'c', 'd'], 'd'],
    ['inside a group', grouped, ['a', 'g1'], 'G'],
    ['after a group', grouped, ['a', 'g1', 'g2', 'd'], 'd'],
    ['group view after a', groupView, ['a'], 'b'],
    ['after a marker', markers, ['m'], 's'],
  ];
  for (const [name, view, recordIds, expected] of cases) {
    assert.equal(nextBox(view, recordIds.map((id, seq) => record(seq, id)))?.id, expected, name);
  }
});

test('labels follow the shown view: box number, step count, the element\'s own id and kind', () => {
  const two = [record(0, 'a'), record(1, 'ask', 'await')];
  const cases = [
    ['before anything', { view: flat, records: [], viewed: -1, question: null }, 'Element –/4'],
    ['first record', { view: flat, records: [record(0, 'a')], viewed: 0, question: null }, 'Element 1/4 · a · set'],
    ['viewing back', { view: flat, records: two, viewed: 1, question: null }, 'Element 2/4 · ask · await'],
    ['question', { view: flat, records: [record(0, 'a')], viewed: 0, question: { position: 1, element_id: 'ask' } }, 'Element 2/4 · ask · await'],
    ['inside a group', { view: grouped, records: [record(0, 'a'), record(1, 'g1')], viewed: 1, question: null }, 'Element 2/3 · g1 · set'],
    ['a marker', { view: markers, records: [record(0, 'm', 'no-op')], viewed: 0, question: null }, 'Element 1/2 · m · no-op'],
    ['after a group', { view: grouped, records: [record(0, 'a'), record(1, 'g1'), record(2, 'g2'), record(3, 'd')], viewed: 3, question: null }, 'Element 3/3 · d · set'],
  ];
  for (const [name, args, label] of cases) assert.equal(stepRunLabel(args), label, name);
});

test('the bar: back needs a record before, next stops at the end, to the end and edit need no question', () => {
  const two = [record(0, 'a'), record(1, 'ask', 'await')];
  const q = { position: 2 };
  const cases = [
    ['start', { records: [], viewed: -1, question: null, done: false }, [true, false, false, true]],
    ['first record', { records: two.slice(0, 1), viewed: 0, question: null, done: false }, [true, false, false, true]],
    ['await record viewed', { records: two, viewed: 1, question: null, done: false }, [false, false, false, false]],
    ['question open', { records: two.slice(0, 1), viewed: 0, question: q, done: false }, [false, false, true, true]],
    ['question before any record', { records: [], viewed: 0, question: q, done: false }, [true, false, true, true]],
    ['done on the await', { records: two, viewed: 1, question: null, done: true }, [false, true, true, false]],
  ];
  for (const [name, args, [back, next, end, edit]] of cases) {
    assert.deepEqual(stepRunControls(args), { backDisabled: back, nextDisabled: next, endDisabled: end, editDisabled: edit }, name);
  }
});

test('the diagram marks the next box while going on, the viewed one when looking back or done', () => {
  const three = [record(0, 'a'), record(1, 'ask', 'await'), record(2, 'c')];
  const cursor = (args) => {
    const c = stepRunCursor({ view: flat, question: null, done: false, ...args });
    return [c.activeIndex, c.activeStatus];
  };
  const cases = [
    ['start', { records: [], viewed: -1 }, [0, 'active']],
    ['last viewed', { records: three, viewed: 2 }, [3, 'active']],
    ['looking back', { records: three, viewed: 0 }, [0, 'active']],
    ['done', { records: three.concat(record(3, 'd')), viewed: 3, done: true }, [3, 'active']],
    ['question', { records: three.slice(0, 1), viewed: 0, question: { position: 1, element_id: 'ask' } }, [1, 'awaiting']],
    ['failed', { records: [record(0, 'a'), record(1, 'ask', 'await', 'failed')], viewed: 1 }, [1, 'failed']],
  ];
  for (const [name, args, expected] of cases) assert.deepEqual(cursor(args), expected, name);
  assert.equal(stepRunCursor({ view: flat, records: [], viewed: -1, question: null, done: false }).status, 'stepping');
});
