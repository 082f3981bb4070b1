import { test } from 'node:test';
import assert from 'node:assert/strict';

import { ELLIPSIS, fitText } from '../../js/logic/fit_text.js';

// Every code point is 10 units wide, the ellipsis 6: easy to reason about.
function fixedMeasure() {
  const calls = [];
  const measure = (text) => {
    calls.push(text);
    let width = 0;
    for (const ch of text) width += ch === ELLIPSIS ? 6 : 10;
    return width;
  };
  return { measure, calls };
}

test('a text that fits, an empty text or no room leaves the text as it is', () => {
  const { measure } = fixedMeasure();
  assert.equal(fitText('abc', 30, measure), 'abc');
  assert.equal(fitText('', 5, measure), '');
  assert.equal(fitText(null, 5, measure), '');
  assert.equal(fitText('abcdef', 0, measure), 'abcdef');
  assert.equal(fitText('abcdef', -3, measure), 'abcdef');
});

test('a long text keeps its longest prefix that fits with the ellipsis', () => {
  const { measure } = fixedMeasure();
  const cases = [
    // width, result: prefix of n letters costs 10n + 6
    [59, 'abcdefghij', 'abcde…'],
    [56, 'abcdefghij', 'abcde…'],
    [55, 'abcdefghij', 'abcd…'],
    [99, 'abcdefghij', 'abcdefghi…'],
    [6, 'abcdefghij', '…'],
    [5, 'abcdefghij', '…'],
  ];
  for (const [width, text, expected] of cases) {
    const cut = fitText(text, width, measure);
    assert.equal(cut, expected, `width ${width}`);
  }
});

test('the cut never splits a character made of two code units', () => {
  const { measure } = fixedMeasure();
  const text = '😀😀😀😀😀😀';
  assert.equal(fitText(text, 36, measure), '😀😀😀…');
});

test('markup characters are cut by their own width, not as entities', () => {
  const { measure } = fixedMeasure();
  assert.equal(fitText('A & <B>', 70, measure), 'A & <B>');
  assert.equal(fitText('A & <B> and more', 66, measure), 'A & <B…');
});

test('the number of measurements grows with the logarithm of the length', () => {
  const { measure, calls } = fixedMeasure();
  fitText('x'.repeat(4096), 1000, measure);
  assert.ok(calls.length <= 2 + 13, `${calls.length} measurements`);
});
