import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { esc, escapeXml } from '../../js/logic/escape.js';
import { viewSteps } from '../../js/logic/flow_view.js';
import { basename, externalEntryName, firstFlowPath, isFlowPath } from '../../js/logic/paths.js';
import { statusPill } from '../../js/logic/status.js';
import { otherTheme, resolveThemeMode, toggleGlyph } from '../../js/logic/theme.js';

describe('themes', () => {
  test('a stored theme resolves to light or dark', () => {
    const cases = [
      ['light', false, 'light'], ['light', true, 'light'],
      ['dark', false, 'dark'], ['dark', true, 'dark'],
      ['system', false, 'light'], ['system', true, 'dark'],
      [null, true, 'dark'], [undefined, false, 'light'],
      ['Dark', false, 'light'], ['', true, 'dark'], [42, true, 'dark'],
    ];
    for (const [stored, prefersDark, expected] of cases) {
      assert.equal(resolveThemeMode(stored, prefersDark), expected, `${stored} ${prefersDark}`);
    }
  });

  test('the toggle shows where a click leads', () => {
    assert.equal(toggleGlyph('dark'), '☀');
    assert.equal(toggleGlyph('light'), '☾');
    assert.equal(otherTheme('dark'), 'light');
    assert.equal(otherTheme('light'), 'dark');
  });
});

describe('paths', () => {
  test('basename takes the part behind the last slash of either kind', () => {
    const cases = [
      ['/home/u/Flows/a.velm', 'a.velm'], ['C:\\Users\\u\\b.velm', 'b.velm'],
      ['C:\\mixed/dir\\c.velm', 'c.velm'], ['plain', 'plain'], ['/dir/', ''], [null, ''], [undefined, ''],
    ];
    for (const [path, expected] of cases) assert.equal(basename(path), expected, String(path));
  });

  test('flow files are known by ".velm" in any letter case', () => {
    const cases = [
      ['a.velm', true], ['/x/X.VELM', true], ['a.VeLm', true], ['a.velm.txt', false],
      ['velm', false], ['a.txt', false], [42, false], [null, false],
    ];
    for (const [path, expected] of cases) assert.equal(isFlowPath(path), expected, String(path));
  });

  test('a drop opens its first flow file', () => {
    assert.equal(firstFlowPath(['/d/notes.txt', '/d/X.VELM', '/d/y.velm']), '/d/X.VELM');
    assert.equal(firstFlowPath(['/d/a.txt']), null);
    assert.equal(firstFlowPath([]), null);
    assert.equal(firstFlowPath('/d/a.velm'), null);
    assert.equal(firstFlowPath(undefined), null);
  });

  test('outside entries lose the extension by how the file came', () => {
    const cases = [
      ['/d/X.VELM', true, 'X'], ['/d/X.VELM', false, 'X.VELM'],
      ['C:\\d\\y.velm', false, 'y'], ['/d/z.Velm', true, 'z'], ['/d/z.Velm', false, 'z.Velm'],
      ['/d/notes.txt', false, 'notes.txt'],
    ];
    for (const [path, anyCase, expected] of cases) {
      assert.equal(externalEntryName(path, { anyCase }), expected, `${path} ${anyCase}`);
    }
  });
});

describe('escaping', () => {
  test('markup characters become entities; null is empty', () => {
    const hostile = `<img src=x onerror="a">'&`;
    assert.equal(esc(hostile), '&lt;img src=x onerror=&quot;a&quot;&gt;&#039;&amp;');
    assert.equal(escapeXml(hostile), '&lt;img src=x onerror=&quot;a&quot;&gt;&apos;&amp;');
    assert.equal(esc(null), '');
    assert.equal(escapeXml(undefined), '');
    assert.equal(esc(5), '5');
    assert.equal(esc('&amp;'), '&amp;amp;');
  });
});

describe('status pills', () => {
  test('each flow status and its pill', () => {
    assert.deepEqual({ ...statusPill('ok') }, { glyph: '✓', key: 'status.completed', tone: 'done' });
    assert.deepEqual({ ...statusPill('awaiting') }, { glyph: '⏸', key: 'status.awaiting', tone: 'awaiting' });
    assert.equal(statusPill('error').key, 'status.failed');
    assert.equal(statusPill('failed').glyph, '✗');
    for (const none of [null, undefined, 'running', 'toString', '']) assert.equal(statusPill(none), null);
  });
});

describe('flow view steps', () => {
  test('steps outside every section come first, then each section in order', () => {
    const view = {
      ungrouped: [{ id: 'a', index: 0 }],
      groups: [
        { header: { id: 'g1', title: 'G1' }, steps: [{ id: 'b', index: 1 }, { id: 'c', index: 2 }] },
        { header: { id: 'g2', title: '' }, steps: [] },
        { header: { id: 'g3', title: 'G3' }, steps: [{ id: 'd', index: 3 }] },
      ],
    };
    assert.deepEqual(viewSteps(view).map((s) => s.id), ['a', 'b', 'c', 'd']);
  });

  test('a view of the wrong shape has no steps', () => {
    for (const view of [null, undefined, 'x', {}, { ungrouped: 'x', groups: [null, { steps: 3 }] }]) {
      assert.deepEqual(viewSteps(view), []);
    }
  });
});
