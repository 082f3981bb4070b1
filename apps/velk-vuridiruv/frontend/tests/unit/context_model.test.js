import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  contextRows, createContextTracker, forgetShownKeys, humanizeKey, isRef, refTargetAction, renderValuePlain,
} from '../../js/logic/context_model.js';
import { translate } from '../../js/logic/texts.js';

const en = (key) => translate('en', key);
const de = (key) => translate('de', key);
const shown = (result) => result.rows.map((row) => (row.isNew ? `${row.key}*` : row.key));

test('keys keep the place where they first appeared and only new ones are marked', () => {
  const tracker = createContextTracker();
  assert.deepEqual(shown(contextRows(tracker, { a: 1, b: 2 })), ['a*', 'b*']);
  assert.deepEqual(shown(contextRows(tracker, { b: 2 })), ['b']);
  assert.deepEqual(shown(contextRows(tracker, { b: 3, a: 1 })), ['a*', 'b']);

  const other = createContextTracker();
  contextRows(other, { a: 1, b: 2 });
  assert.deepEqual(shown(contextRows(other, { b: 2, c: 3 })), ['b', 'c*']);
});

test('an empty context resets the order and the next context is new throughout', () => {
  const tracker = createContextTracker();
  contextRows(tracker, { z: 1, a: 2 });
  const empty = contextRows(tracker, {});
  assert.equal(empty.empty, true);
  assert.deepEqual(tracker.order, []);
  assert.deepEqual(shown(contextRows(tracker, { a: 2, z: 1 })), ['a*', 'z*']);
  for (const notAnObject of [null, undefined, [1, 2], 'text']) {
    assert.equal(contextRows(tracker, notAnObject).empty, true, String(notAnObject));
  }
});

test('forgetting the shown keys keeps the order but marks every key again', () => {
  const tracker = createContextTracker();
  contextRows(tracker, { b: 1, a: 1 });
  forgetShownKeys(tracker);
  assert.deepEqual(shown(contextRows(tracker, { a: 1, b: 1 })), ['b*', 'a*']);
});

test('keys are shown in their humanized form', () => {
  const cases = [
    ['customer_name', 'Customer-Name'], ['orderId', 'Order-Id'], ['a.b', 'A.b'], ['x', 'X'],
    ['already-Dashed', 'Already-Dashed'], ['a__b', 'A--B'], ['HTTPServer', 'HTTPServer'],
    ['myURLValue', 'My-URLValue'], ['über_maß', 'Über-Maß'], ['', ''], ['_lead', '-Lead'], ['9lives', '9lives'],
  ];
  for (const [key, expected] of cases) assert.equal(humanizeKey(key), expected, key);
});

test('values become one line of text', () => {
  const cases = [
    [null, '—', '—'], [undefined, '—', '—'], [true, 'yes', 'ja'], [false, 'no', 'nein'],
    ['x', 'x', 'x'], ['', '', ''], [3, '3', '3'], [1.5, '1.5', '1.5'], [-0.25, '-0.25', '-0.25'],
    [[1, 'x'], '1, x', '1, x'], [[true, null], 'yes, —', 'ja, —'], [[], '', ''],
    [{ b: 1, a: [2] }, '{"b":1,"a":[2]}', '{"b":1,"a":[2]}'],
    [{ $ref: 'https://x.org', label: 'Doc' }, 'Doc · https://x.org', 'Doc · https://x.org'],
    [{ $ref: '/data/a.txt' }, '/data/a.txt', '/data/a.txt'],
    [{ $ref: '/data/a.txt', label: '' }, '/data/a.txt', '/data/a.txt'],
    [[{ $ref: '/r', label: 'L' }], 'L · /r', 'L · /r'],
    [{ $ctxref: 'k' }, '{"$ctxref":"k"}', '{"$ctxref":"k"}'],
  ];
  for (const [value, english, german] of cases) {
    assert.equal(renderValuePlain(value, en), english, JSON.stringify(value));
    assert.equal(renderValuePlain(value, de), german, JSON.stringify(value));
  }
});

test('only objects with "$ref" are references', () => {
  assert.equal(isRef({ $ref: 'x' }), true);
  assert.equal(isRef({ $ref: null }), true);
  assert.equal(isRef([{ $ref: 'x' }]), false);
  assert.equal(isRef({ ref: 'x' }), false);
  assert.equal(isRef(null), false);
  assert.equal(isRef('$ref'), false);
});

test('a reference target opens, is revealed or is refused by its form', () => {
  const cases = [
    ['https://example.org/a?b=1', { kind: 'url', url: 'https://example.org/a?b=1' }],
    ['HTTP://EXAMPLE.ORG', { kind: 'url', url: 'HTTP://EXAMPLE.ORG' }],
    ['mailto:a@b.c', { kind: 'url', url: 'mailto:a@b.c' }],
    ['file:///data/a%20b.txt', { kind: 'open', path: '/data/a b.txt' }],
    ['FILE:///data/x.pdf', { kind: 'open', path: '/data/x.pdf' }],
    ['file:///data/100%.txt', { kind: 'open', path: '/data/100%.txt' }],
    ['/home/u/report.pdf', { kind: 'open', path: '/home/u/report.pdf' }],
    ['/home/u/a%20b.pdf', { kind: 'open', path: '/home/u/a%20b.pdf' }],
    ['/home/u/folder/', { kind: 'open', path: '/home/u/folder/' }],
    ['/usr/share/applications/x.desktop', { kind: 'reveal', path: '/usr/share/applications/x.desktop' }],
    ['file:///tmp/run.SH', { kind: 'reveal', path: '/tmp/run.SH' }],
    ['/opt/tool.AppImage', { kind: 'reveal', path: '/opt/tool.AppImage' }],
    ['/usr/bin/env', { kind: 'reveal', path: '/usr/bin/env' }],
    ['/home/u/.profile', { kind: 'reveal', path: '/home/u/.profile' }],
  ];
  for (const [target, expected] of cases) assert.deepEqual(refTargetAction(target), expected, target);
  for (const target of ['relative/file.txt', 'javascript:alert(1)', 'ftp://x.org/a', 'file://host/a.txt', '', 'file:///a%00b.txt', null]) {
    assert.equal(refTargetAction(target).kind, 'refuse', String(target));
  }
  assert.equal(refTargetAction('x.txt').reason, 'not an absolute path: x.txt');
});
