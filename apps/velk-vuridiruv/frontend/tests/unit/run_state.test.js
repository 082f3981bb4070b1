import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  choiceAnswer, clockTime, dateTime, historyRows, historyStatusClass, pauseContextText, pendingFromPause,
  questionForm, questionText, rawMember, recordRows, resultView, resumeArgs, runIsShown, textAnswer,
  trailKindClass, trailRow,
} from '../../js/logic/run_state.js';

test('a run draws only while its flow is shown; an unknown run draws into the flow shown', () => {
  const cases = [
    ['no run', null, { path: '/a.velm', loaded: true }, true],
    ['no run, nothing shown', null, { path: null, loaded: false }, true],
    ['its flow shown', { path: '/a.velm' }, { path: '/a.velm', loaded: true }, true],
    ['its flow still loading', { path: '/a.velm' }, { path: '/a.velm', loaded: false }, false],
    ['another flow shown', { path: '/a.velm' }, { path: '/b.velm', loaded: true }, false],
    ['no flow shown', { path: '/a.velm' }, { path: null, loaded: false }, false],
  ];
  for (const [name, run, shown, expected] of cases) assert.equal(runIsShown(run, shown), expected, name);
});

test('the form of a question follows its options, then its input type', () => {
  const two = [{ uri: 'a' }, { uri: 'b' }];
  const cases = [
    [{ input_type: 'text', options: [] }, 'text'],
    [{ input_type: 'select', options: [] }, 'text'],
    [{ input_type: 'multiselect', options: [] }, 'text'],
    [{ input_type: 'multiselect' }, 'text'],
    [{ input_type: 'select', options: two }, 'select'],
    [{ input_type: 'text', options: two }, 'select'],
    [{ input_type: 'multiselect', options: two }, 'multiselect'],
    [null, 'text'],
  ];
  for (const [question, form] of cases) assert.equal(questionForm(question), form, JSON.stringify(question));
});

test('the question shows its request, or its key when the request is empty', () => {
  assert.equal(questionText({ request: 'Name?', key: 'name' }), 'Name?');
  assert.equal(questionText({ request: '', key: 'name' }), 'name');
  assert.equal(questionText({ request: null, key: 'name' }), 'name');
  assert.equal(questionText({}), '');
});

test('answers: text trimmed at both ends, ticked values joined without blanks', () => {
  assert.equal(textAnswer('  Ada Lovelace \t'), 'Ada Lovelace');
  assert.equal(textAnswer('   '), '');
  assert.equal(textAnswer(undefined), '');
  assert.equal(choiceAnswer(['v1', 'v3']), 'v1,v3');
  assert.equal(choiceAnswer([]), '');
});

test('a member of a JSON text keeps its exact written form', () => {
  const raw = '{"status":"awaiting","steps_run":2,"context":{"big":9007199254740993,"ratio":2.0,'
    + '"s":"a \\" } ] {","nested":{"l":[1,{"x":[]}]}},"trail":[],"error":null,"run_id":"r-1"}';
  assert.equal(rawMember(raw, 'context'),
    '{"big":9007199254740993,"ratio":2.0,"s":"a \\" } ] {","nested":{"l":[1,{"x":[]}]}}');
  assert.equal(rawMember(raw, 'steps_run'), '2');
  assert.equal(rawMember(raw, 'error'), 'null');
  assert.equal(rawMember(raw, 'run_id'), '"r-1"');
  assert.equal(rawMember(raw, 'missing'), null);
  // White space between the parts, and a key that needs its escapes read.
  assert.equal(rawMember(' { "a" : 1 , "con\\u0074ext" : { "k" : 2.50 } } ', 'context'), '{ "k" : 2.50 }');
  // Only top-level members count.
  assert.equal(rawMember('{"outer":{"context":{"x":1}}}', 'context'), null);
  for (const broken of [null, '', '[]', '{"context":', '{"context":{"a":1', '{"a" 1}', '{"a":"x}']) {
    assert.equal(rawMember(broken, 'context'), null, String(broken));
  }
});

test('the context of a pause goes back as its own text, or written anew when there is none', () => {
  const raw = '{"status":"awaiting","context":{"ratio":2.0}}';
  assert.equal(pauseContextText({ context: { ratio: 2 } }, raw), '{"ratio":2.0}');
  assert.equal(pauseContextText({ context: { ratio: 2 } }, undefined), '{"ratio":2}');
  assert.equal(pauseContextText({ context: null }, '{"context":null}'), '{}');
  assert.equal(pauseContextText({}, null), '{}');
});

test('resume arguments come from the pause: its flow, position, key, context text and run id', () => {
  const pause = { status: 'awaiting', position: 3, key: 'name', run_id: 'abc', context: { x: 1 } };
  const pending = pendingFromPause(pause, '/flows/a.velm', '{"x":1.0}');
  assert.deepEqual(resumeArgs(pending, 'Ada'), {
    path: '/flows/a.velm', position: 3, key: 'name', value: 'Ada', contextJson: '{"x":1.0}', runId: 'abc',
  });
  const withoutRecord = pendingFromPause({ ...pause, run_id: null }, '/flows/a.velm', '{}');
  assert.equal(resumeArgs(withoutRecord, 'v').runId, null);
});

test('times: the clock time of a trail stamp, date and time of a run start', () => {
  assert.equal(clockTime('2025-03-14T09:26:53Z'), '09:26:53');
  assert.equal(dateTime('2025-03-14T09:26:53Z'), '2025-03-14 09:26:53');
  assert.equal(clockTime(null), '');
});

test('class names made from data stay in the known set', () => {
  const hostile = '<img src=x onerror=1>" x';
  assert.equal(trailKindClass('flow_started'), 'audit-kind-flow_started');
  assert.equal(trailKindClass('await_entered'), 'audit-kind-await_entered');
  assert.equal(trailKindClass(hostile), 'audit-kind-other');
  assert.equal(trailKindClass(undefined), 'audit-kind-other');
  for (const status of ['ok', 'awaiting', 'failed', 'error']) assert.equal(historyStatusClass(status), `hist-status-${status}`);
  assert.equal(historyStatusClass(hostile), 'hist-status-other');
  assert.deepEqual(recordRows([
    { status: 'failed' }, { status: 'error' }, { status: 'awaiting' }, { status: 'ok' }, { status: hostile },
  ]).map((row) => row.kindClass), [
    'audit-kind-flow_failed', 'audit-kind-flow_failed', 'audit-kind-await_entered', 'audit-kind-step_completed',
    'audit-kind-step_completed',
  ]);
});

test('trail and record rows: time, kind and detail line', () => {
  assert.deepEqual(trailRow({ timestamp: '2025-03-14T09:26:53Z', kind: 'step_completed', title: 'Name', step_id: 's1' }),
    { time: '09:26:53', kind: 'step_completed', kindClass: 'audit-kind-step_completed', detail: 'Name' });
  assert.equal(trailRow({ kind: 'step_completed', title: null, step_id: 's1' }).detail, 's1');
  assert.equal(trailRow({ kind: 'step_completed', title: '', step_id: 's1' }).detail, 's1');
  assert.deepEqual(recordRows([{ seq: 4, element_id: 'e', kind: 'set', end_time: '2025-01-02T03:04:05Z', status: 'ok' }]), [
    { time: '03:04:05', kind: 'set', kindClass: 'audit-kind-step_completed', detail: 'e', tooltip: 'seq 4 · ok' },
  ]);
});

test('the run list is newest first: the reverse of the manifest order', () => {
  const rows = historyRows([
    { run_id: '11111111-aaaa', started_at: '2025-01-01T10:00:00Z', status: 'ok' },
    { run_id: '22222222-bbbb', started_at: '2025-01-01T10:00:00Z', status: 'awaiting' },
    { run_id: '33333333-cccc', started_at: '2025-01-02T11:12:13Z', status: 'weird' },
  ]);
  assert.deepEqual(rows.map((row) => [row.shortId, row.status, row.statusClass, row.started]), [
    ['33333333', 'weird', 'hist-status-other', '2025-01-02 11:12:13'],
    ['22222222', 'awaiting', 'hist-status-awaiting', '2025-01-01 10:00:00'],
    ['11111111', 'ok', 'hist-status-ok', '2025-01-01 10:00:00'],
  ]);
  assert.deepEqual(historyRows(null), []);
});

test('result rows: exit keys in their order with the empty mark, else the whole context with the note', () => {
  const cases = [
    ['exit keys, one missing', 'ok', null, { b: 2, a: 'x', c: 3 }, ['a', 'b', 'z'], {
      failed: false, error: null, uncurated: false,
      rows: [{ key: 'a', present: true, value: 'x' }, { key: 'b', present: true, value: 2 }, { key: 'z', present: false }],
    }],
    ['no exit keys', 'ok', null, { b: 2, a: null }, [], {
      failed: false, error: null, uncurated: true,
      rows: [{ key: 'b', present: true, value: 2 }, { key: 'a', present: true, value: null }],
    }],
    ['no exit keys, empty context', 'ok', null, {}, [], { failed: false, error: null, uncurated: false, rows: [] }],
    ['error with text', 'error', 'boom', {}, ['a'], {
      failed: true, error: 'boom', uncurated: false, rows: [{ key: 'a', present: false }],
    }],
    ['error without text', 'error', null, null, null, { failed: true, error: '—', uncurated: false, rows: [] }],
  ];
  for (const [name, status, error, context, keys, expected] of cases) {
    assert.deepEqual(resultView(status, error, context, keys), expected, name);
  }
});
