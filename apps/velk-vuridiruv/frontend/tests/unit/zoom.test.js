import { test } from 'node:test';
import assert from 'node:assert/strict';

import { ZOOM_STEP, clampZoom, zoomLabel } from '../../js/logic/zoom.js';

test('the factor is rounded to hundredths and held between half and double', () => {
  const cases = [[1, 1], [0.75, 0.75], [0.5, 0.5], [0.25, 0.5], [2.25, 2], [1.234, 1.23], [1.005 + 1e-9, 1.01], [NaN, 1], ['2', 1]];
  for (const [input, expected] of cases) assert.equal(clampZoom(input), expected, String(input));
});

test('stepping down twice from 100 % reaches 50 % and stays there', () => {
  let zoom = 1;
  zoom = clampZoom(zoom - ZOOM_STEP);
  zoom = clampZoom(zoom - ZOOM_STEP);
  assert.equal(zoomLabel(zoom), '50 %');
  zoom = clampZoom(zoom - ZOOM_STEP);
  assert.equal(zoomLabel(zoom), '50 %');
  let up = 1;
  for (let i = 0; i < 6; i += 1) up = clampZoom(up + ZOOM_STEP);
  assert.equal(zoomLabel(up), '200 %');
});

test('the label rounds to whole percent', () => {
  assert.equal(zoomLabel(1), '100 %');
  assert.equal(zoomLabel(0.755), '76 %');
});
