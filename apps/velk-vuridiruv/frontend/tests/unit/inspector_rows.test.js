import { test } from 'node:test';
import assert from 'node:assert/strict';

import { clampCursor, definitionRows, navBarState, stepParamRows } from '../../js/logic/inspector_rows.js';
import { translate } from '../../js/logic/texts.js';

const en = (key) => translate('en', key);
const de = (key) => translate('de', key);
const pairs = (rows) => rows.map((row) => [row.label, row.value]);

const full = {
  index: 2, id: 'f.ask', title: 'Ask', description: 'Asks once', category: 'await-input',
  reads: ['a', 'b'], writes: ['c'], entry: { fields: [] }, exit: { fields: [{ key: 'c', required: true }] },
  param_key: 'c', param_value: { z: 1, a: [true] }, param_request: 'Name?', param_condition: 'a > 3',
};

test('a step shows its rows in the inspector order', () => {
  assert.deepEqual(pairs(definitionRows(full, en)), [
    ['Kind', 'await-input'], ['Title', 'Ask'], ['Description', 'Asks once'],
    ['Prompt', 'Name?'], ['Key', 'c'], ['Value', '{"z":1,"a":[true]}'], ['Condition', 'a > 3'],
    ['Reads', 'a, b'], ['Writes', 'c'],
    ['Entry contract', '{"fields":[]}'], ['Exit contract', '{"fields":[{"key":"c","required":true}]}'],
  ]);
  assert.deepEqual(definitionRows(full, de).map((row) => row.label), [
    'Art', 'Titel', 'Beschreibung', 'Frage', 'Schlüssel', 'Wert', 'Bedingung', 'Liest', 'Schreibt',
    'Eingangs-Kontrakt', 'Ausgangs-Kontrakt',
  ]);
});

test('empty parts are left out or shown as a dash', () => {
  const bare = { id: 'x', title: null, description: null, category: '', reads: [], writes: [], entry: null, exit: null,
    param_key: null, param_value: null, param_request: '', param_condition: null };
  assert.deepEqual(pairs(definitionRows(bare, en)), [['Kind', '—'], ['Reads', '—'], ['Writes', '—']]);
});

test('parameter values: text as it is, anything else as compact JSON, null left out', () => {
  const cases = [['plain', 'plain'], ['', ''], [0, '0'], [false, 'false'], [[1, 'x'], '[1,"x"]'], [{ $ref: '/r' }, '{"$ref":"/r"}']];
  for (const [value, text] of cases) {
    assert.deepEqual(pairs(stepParamRows({ param_value: value }, en)), [['Value', text]], JSON.stringify(value));
  }
  assert.deepEqual(stepParamRows({ param_value: null }, en), []);
});

test('the navigation bar follows the source and the cursor', () => {
  const steps = [{ id: 's0', category: 'set' }, { id: 's1', category: '' }, { id: 's2', category: 'get' }];
  const records = [{ element_id: 'a', status: 'ok' }, { element_id: 'b', status: 'failed' }];
  const cases = [
    [{ mode: null }, false, '', true, true],
    [{ mode: 'static', staticSteps: [] }, false, '', true, true],
    [{ mode: 'static', staticSteps: steps, staticCursor: -1 }, true, 'Element –/3', true, false],
    [{ mode: 'static', staticSteps: steps, staticCursor: 0 }, true, 'Element 1/3 · s0 · set', true, false],
    [{ mode: 'static', staticSteps: steps, staticCursor: 1 }, true, 'Element 2/3 · s1 · —', false, false],
    [{ mode: 'static', staticSteps: steps, staticCursor: 2 }, true, 'Element 3/3 · s2 · get', false, true],
    [{ mode: 'trace', records: [], stepCursor: 0 }, false, '', true, true],
    [{ mode: 'trace', records, stepCursor: -1 }, false, '', true, true],
    [{ mode: 'trace', records, stepCursor: 0 }, true, 'Step 1/2 · a · ok', true, false],
    [{ mode: 'trace', records, stepCursor: 1 }, true, 'Step 2/2 · b · failed', false, true],
  ];
  for (const [input, shownBar, label, prev, next] of cases) {
    const bar = navBarState(input);
    assert.deepEqual([bar.shown, bar.label, bar.prevDisabled, bar.nextDisabled], [shownBar, label, prev, next], JSON.stringify(input));
  }
});

test('cursors stay inside their list', () => {
  assert.equal(clampCursor(-1, 3), 0);
  assert.equal(clampCursor(5, 3), 2);
  assert.equal(clampCursor(1, 3), 1);
  assert.equal(clampCursor(0, 0), -1);
});
