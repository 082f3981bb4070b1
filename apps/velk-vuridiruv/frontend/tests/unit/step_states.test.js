import { test } from 'node:test';
import assert from 'node:assert/strict';

import { STATE_LOOK, focusIndexFor, scrollTopFor, stepStateFor } from '../../js/logic/step_states.js';

const states = (inst, count = 5) => Array.from({ length: count }, (_, i) => stepStateFor(i, inst));

test('every run colouring gives the states of its table row', () => {
  const P = 'pending';
  const C = 'completed';
  const cases = [
    ['none', null, [P, P, P, P, P]],
    ['cursor before the first', { status: 'stepping', activeIndex: -1, activeStatus: 'ok' }, [P, P, P, P, P]],
    ['cursor ok', { status: 'stepping', activeIndex: 2, activeStatus: 'ok' }, [C, C, 'active', P, P]],
    ['cursor active', { status: 'stepping', activeIndex: 0, activeStatus: 'active' }, ['active', P, P, P, P]],
    ['cursor failed', { status: 'stepping', activeIndex: 1, activeStatus: 'failed' }, [C, 'failed', P, P, P]],
    ['cursor awaiting', { status: 'stepping', activeIndex: 4, activeStatus: 'awaiting' }, [C, C, C, C, 'awaiting']],
    ['ok', { status: 'ok', steps_run: 1 }, [C, C, C, C, C]],
    ['error after two', { status: 'error', steps_run: 2 }, [C, C, 'failed', P, P]],
    ['error at the first', { status: 'error', steps_run: 0 }, ['failed', P, P, P, P]],
    ['pause at position 3', { status: 'awaiting', steps_run: 1, position: 3 }, [C, C, C, 'awaiting', P]],
    ['pause without position', { status: 'awaiting', steps_run: 1, position: null }, [C, 'awaiting', P, P, P]],
    ['other status', { status: 'cancelled', steps_run: 3 }, [P, P, P, P, P]],
  ];
  for (const [name, inst, expected] of cases) assert.deepEqual(states(inst), expected, name);
});

test('every state has its look', () => {
  assert.deepEqual(
    Object.entries(STATE_LOOK).map(([state, look]) => [state, look.fill, look.stroke, look.width, look.icon]),
    [
      ['pending', 'category', 'category', 1, '▸'],
      ['completed', 'ok-soft', 'ok', 1, '✓'],
      ['awaiting', 'warn-soft', 'warn', 2, '⏸'],
      ['active', 'accent-soft', 'accent', 2, '▸'],
      ['failed', 'err-soft', 'err', 1, '✕'],
    ]);
});

test('the diagram scrolls to a pause or the cursor beyond the third step', () => {
  const cases = [
    [{ status: 'awaiting', steps_run: 0, position: 3 }, 3, 128],
    [{ status: 'awaiting', steps_run: 5 }, 5, 280],
    [{ status: 'stepping', activeIndex: 2, activeStatus: 'ok' }, 2, null],
    [{ status: 'stepping', activeIndex: 10, activeStatus: 'ok' }, 10, 660],
    [{ status: 'stepping', activeIndex: -1, activeStatus: 'ok' }, -1, null],
    [{ status: 'error', steps_run: 7 }, null, null],
    [{ status: 'ok', steps_run: 7 }, null, null],
    [null, null, null],
  ];
  for (const [inst, focus, scroll] of cases) {
    assert.equal(focusIndexFor(inst), focus, JSON.stringify(inst));
    assert.equal(scrollTopFor(inst), scroll, JSON.stringify(inst));
  }
});
