import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  initialSettings,
  parseStepDelay,
  settingsToSave,
  shownDirectory,
  storedTheme,
  themeChoice,
} from '../../js/logic/settings_model.js';

test('the delay field reads as whole, non-negative, safe milliseconds or not at all', () => {
  const cases = [
    ['0', 0],
    ['800', 800],
    ['12.7', 12],
    ['0.9', 0],
    ['-0.5', 0],
    [' 250 ', 250],
    ['1e3', 1000],
    ['9007199254740991', 9007199254740991],
    ['12abc', 12],
    ['', null],
    ['   ', null],
    ['-5', null],
    ['-1e3', null],
    ['1e300', null],
    ['9007199254740992', null],
    ['abc', null],
    ['Infinity', null],
    [null, null],
  ];
  for (const [text, expected] of cases) assert.equal(parseStepDelay(text), expected, JSON.stringify(text));
  assert.ok(Object.is(parseStepDelay('-0'), 0), '-0 is stored as 0');
});

test('the dialog starts from what the native side reports, or from its defaults when a call failed', () => {
  const info = { base: '/data/velk', default_base: '/home/u/Documents/VELK', is_default: false, env_override: null };
  const cases = [
    ['a configured base', info, { run: { stepDelayMs: 250 }, theme: 'dark' },
      { override: null, defaultBase: '/home/u/Documents/VELK', pendingDir: '/data/velk', delay: 250, theme: 'dark' },
      '/data/velk'],
    ['the default base', { ...info, is_default: true, base: '/home/u/Documents/VELK' }, { run: { stepDelayMs: 0 }, theme: null },
      { override: null, defaultBase: '/home/u/Documents/VELK', pendingDir: null, delay: 0, theme: 'system' },
      '/home/u/Documents/VELK'],
    ['VELK_FLOWS_DIR rules', { ...info, env_override: ' /env/flows ' }, { run: {}, theme: 'LIGHT' },
      { override: ' /env/flows ', defaultBase: '/home/u/Documents/VELK', pendingDir: '/data/velk', delay: 800, theme: 'light' },
      ' /env/flows '],
    ['both calls failed', null, null,
      { override: null, defaultBase: '', pendingDir: null, delay: 800, theme: 'system' }, ''],
  ];
  for (const [name, dirInfo, config, expected, shown] of cases) {
    const settings = initialSettings(dirInfo, config);
    assert.deepEqual(settings, expected, name);
    assert.equal(shownDirectory(settings), shown, name);
  }
});

test('themes map between the drop-down and the stored value', () => {
  for (const [stored, choice] of [['light', 'light'], ['Dark', 'dark'], [null, 'system'], ['system', 'system'], [' dark', 'system'], [7, 'system']]) {
    assert.equal(themeChoice(stored), choice, String(stored));
  }
  assert.deepEqual(['system', 'light', 'dark'].map(storedTheme), [null, 'light', 'dark']);
});

test('OK keeps what changed meanwhile and writes delay, theme and base folder', () => {
  const fresh = {
    window: { width: 1000, height: 700, x: 5, y: 6 },
    run: { stepDelayMs: 800 },
    lang: 'en',
    flowsBaseDir: '/old',
    theme: 'dark',
  };
  const settings = { override: null, defaultBase: '/d', pendingDir: null, delay: 300, theme: 'dark' };
  const saved = settingsToSave(fresh, settings, { delayText: '12.7', theme: 'system' });
  assert.deepEqual(saved, {
    window: { width: 1000, height: 700, x: 5, y: 6 },
    run: { stepDelayMs: 12 },
    lang: 'en',
    flowsBaseDir: null,
    theme: null,
  });
  assert.equal(fresh.run.stepDelayMs, 800, 'the record read is not changed in place');

  // A refused delay keeps the one shown at opening; a missing run record is
  // made; with VELK_FLOWS_DIR ruling the base folder stays as read.
  const overridden = { ...settings, override: '/env', pendingDir: '/picked' };
  assert.deepEqual(settingsToSave({ flowsBaseDir: '/old' }, overridden, { delayText: '-5', theme: 'light' }), {
    flowsBaseDir: '/old',
    run: { stepDelayMs: 300 },
    theme: 'light',
  });
});
