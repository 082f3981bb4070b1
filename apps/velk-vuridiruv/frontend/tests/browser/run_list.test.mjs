// The run list in a real browser against runs stored on disk: newest first,
// opening a run to replay its records, a trace without records, a manifest
// that cannot be read, and hostile texts of runs, traces and manifests.

import assert from 'node:assert/strict';
import { copyFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { fixturesDir, launchBrowser, withSession } from './harness.mjs';
import {
  boxStates, closeDialog, manifestOf, resultDialog, runFlows, runToEnd, runsDirOf, showFlow, statusPill,
  trailShown,
} from './run_support.mjs';

let browser;
let flows;
before(async () => {
  browser = await launchBrowser();
  flows = await runFlows('three-steps.velm');
});
after(async () => {
  await browser?.close();
});

const english = () => ({ config: { lang: 'en', theme: 'light', run: { stepDelayMs: 0 } }, flows });

function runList(page) {
  return page.evaluate(() => ({
    shown: !document.getElementById('historyPanel').hidden,
    tabs: [document.getElementById('trailTabBtn').className, document.getElementById('histTabBtn').className],
    hint: document.getElementById('histEmpty').hidden ? null : document.getElementById('histEmpty').textContent,
    rows: [...document.querySelectorAll('#historyList > li')].map((li) => ({
      status: li.querySelector('.hist-status').textContent,
      classes: li.querySelector('.hist-status').className,
      time: li.querySelector('.hist-time').textContent,
      id: li.querySelector('.hist-id').textContent,
    })),
  }));
}

async function showRunList(page, rows) {
  await page.click('#histTabBtn');
  await page.waitForFunction((n) => document.querySelectorAll('#historyList > li').length === n, rows);
}

function navBar(page) {
  return page.evaluate(() => (document.getElementById('stepNav').hidden ? null
    : document.getElementById('stepNavLabel').textContent));
}

function contextShown(page) {
  return page.evaluate(() => ({
    title: document.getElementById('contextPaneHeader').textContent,
    keys: [...document.querySelectorAll('#contextList dt')].map((dt) => dt.title),
    fresh: [...document.querySelectorAll('#contextList dt')].every((dt) => dt.classList.contains('context-new')),
  }));
}

describe('run list', () => {
  test('stored runs are listed newest first; opening one replays its records; a new run goes on top', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await showFlow(session, 'three-steps.velm');
      for (let i = 0; i < 3; i += 1) {
        await runToEnd(page);
        await closeDialog(page, 'result');
      }
      await showRunList(page, 3);
      const stored = await manifestOf(session, 'three-steps.velm');
      const list = await runList(page);
      assert.deepEqual(list.tabs, ['trail-tab-btn', 'trail-tab-btn trail-tab-active']);
      assert.deepEqual(list.rows.map((r) => r.id), stored.map((e) => e.run_id.slice(0, 8)).reverse());
      assert.ok(list.rows.every((r) => r.status === 'ok' && r.classes === 'hist-status hist-status-ok'));
      assert.ok(list.rows.every((r) => /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(r.time)), JSON.stringify(list.rows));

      await page.click('#historyList > li >> nth=1');
      await page.waitForSelector('#trailList .step-rec-row');
      assert.deepEqual((await runList(page)).tabs, ['trail-tab-btn trail-tab-active', 'trail-tab-btn']);
      assert.equal((await runList(page)).shown, false);
      const trail = await trailShown(page);
      assert.equal(trail.count, '3');
      assert.deepEqual(trail.rows.map((r) => [r.kind, r.classes, r.detail, r.tooltip, r.active]), [
        ['set', 'audit-kind audit-kind-step_completed', 'builtin.set.a', 'seq 0 · ok', true],
        ['set', 'audit-kind audit-kind-step_completed', 'builtin.set.c', 'seq 1 · ok', false],
        ['set', 'audit-kind audit-kind-step_completed', 'builtin.set.d', 'seq 2 · ok', false],
      ]);
      assert.equal(await navBar(page), 'Step 1/3 · builtin.set.a · ok');
      assert.deepEqual(await contextShown(page), { title: 'Context (run)', keys: ['a'], fresh: true });
      assert.deepEqual(await boxStates(page), ['active*', 'pending', 'pending']);

      await page.click('#trailList > li >> nth=2');
      assert.equal(await navBar(page), 'Step 3/3 · builtin.set.d · ok');
      assert.deepEqual((await trailShown(page)).rows.map((r) => r.active), [false, false, true]);
      assert.deepEqual(await boxStates(page), ['completed', 'completed', 'active*']);

      // The list is refreshed at every run's end, while it is shown.
      await page.click('#histTabBtn');
      await page.waitForFunction(() => document.querySelectorAll('#historyList > li').length === 3);
      await runToEnd(page);
      await page.waitForFunction(() => document.querySelectorAll('#historyList > li').length === 4);
      const newest = (await manifestOf(session, 'three-steps.velm')).at(-1).run_id;
      assert.equal((await runList(page)).rows[0].id, newest.slice(0, 8));
    });
  });

  test('no runs, a trace without records, and a manifest that cannot be read', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await showFlow(session, 'three-steps.velm');
      await page.click('#histTabBtn');
      await page.waitForFunction(() => !document.getElementById('histEmpty').hidden
        && document.getElementById('histEmpty').textContent === 'No runs for this flow yet.');

      await page.click('#trailTabBtn');
      await runToEnd(page);
      await closeDialog(page, 'result');
      const runsDir = runsDirOf(session, 'three-steps.velm');
      const stored = await manifestOf(session, 'three-steps.velm');
      const empty = {
        run_id: 'e0e0e0e0-0000-4000-8000-000000000000', flow_id: 'test.three-steps', flow_version: '1.0.0',
        started_at: '2025-01-01T00:00:00Z', finished_at: null, status: 'awaiting', records: [],
      };
      await writeFile(path.join(runsDir, 'empty.velktrace'), JSON.stringify(empty));
      stored.push({ run_id: empty.run_id, started_at: empty.started_at, status: 'awaiting', flow_id: empty.flow_id, file: 'empty.velktrace' });
      await writeFile(path.join(runsDir, 'manifest.json'), JSON.stringify(stored));

      await showRunList(page, 2);
      assert.deepEqual((await runList(page)).rows[0],
        { status: 'awaiting', classes: 'hist-status hist-status-awaiting', time: '2025-01-01 00:00:00', id: 'e0e0e0e0' });
      await page.click('#historyList > li >> nth=0');
      await page.waitForSelector('#trailPanel:not([hidden])');
      const trail = await trailShown(page);
      assert.deepEqual([trail.hintShown, trail.rows.length, trail.count], [true, 0, '5']);
      assert.equal(await navBar(page), null);

      await writeFile(path.join(runsDir, 'manifest.json'), '{ not a manifest');
      await page.click('#histTabBtn');
      await page.waitForFunction(() => document.querySelectorAll('#historyList > li').length === 0);
      await page.waitForFunction(() => document.getElementById('histEmpty').textContent.startsWith('Fehler: '));
      assert.equal((await runList(page)).hint.length > 'Fehler: '.length, true);
    });
  });
});

describe('injection fixture', () => {
  const X = '<img src=x onerror=window.__pwned=1>"\'&';
  const KNOWN = /^(audit-kind audit-kind-(flow_started|step_completed|await_entered|flow_completed|flow_failed|other)|hist-status hist-status-(ok|awaiting|failed|error|other))$/;

  test('hostile runs, traces, manifests, questions and results show literally', async () => {
    const hostileFlow = await readFile(path.join(fixturesDir, 'hostile', 'hostile.velm'), 'utf8');
    await withSession(browser, { config: { lang: 'en', run: { stepDelayMs: 0 } }, flows: { 'hostile.velm': hostileFlow } }, async (session) => {
      const { page } = session;
      await showFlow(session, 'hostile.velm');

      // A real run pauses at the hostile question.
      await runToEnd(page, 'awaiting');
      assert.equal(await page.$eval('#awaitRequest', (p) => p.textContent), `${X} request`);
      const paused = await trailShown(page);
      assert.equal(paused.rows.at(-1).kind, 'await_entered');
      assert.equal(paused.rows.at(-1).detail, `${X}await`);

      // A result whose every text is hostile, as the native side could send it.
      await session.emit('flow-completed', {
        status: 'error', steps_run: 0, context: { [X]: X, [`n${X}`]: [X, 1] },
        trail: [{ step_id: X, element_id: X, step_index: 0, title: `${X}title`, category: X, timestamp: `${X}T12:34:56Z`, kind: X }],
        error: `${X}error`, request: null, position: 0, key: null, options: [], input_type: 'text', run_id: null,
      });
      await page.waitForSelector('[data-dialog="result"]');
      const trail = await trailShown(page);
      assert.deepEqual(trail.rows.map((r) => [r.kind, r.classes, r.detail]), [[X, 'audit-kind audit-kind-other', `${X}title`]]);
      assert.equal(await statusPill(page), '✗ failed');
      assert.deepEqual(await resultDialog(page), {
        label: 'Ergebnis', title: 'Result', status: `Process failed: ${X}error`, failed: true,
        note: 'uncurated · no `exit` declared', rows: [[X, X], [`n${X}`, `${X}, 1`]], empty: null,
      });
      await closeDialog(page, 'result');

      // A stored run whose manifest and trace texts are hostile.
      const runsDir = runsDirOf(session, 'hostile.velm');
      await mkdir(runsDir, { recursive: true });
      await copyFile(path.join(fixturesDir, 'hostile', 'hostile.velktrace'), path.join(runsDir, 'hostile.velktrace'));
      const stored = JSON.parse(await readFile(path.join(fixturesDir, 'hostile', 'hostile.manifest.json'), 'utf8'));
      const real = await manifestOf(session, 'hostile.velm');
      await writeFile(path.join(runsDir, 'manifest.json'), JSON.stringify([...real, ...stored]));

      await showRunList(page, 2);
      const list = await runList(page);
      assert.deepEqual(list.rows[0], {
        status: `${X}status`, classes: 'hist-status hist-status-other', time: `${X} 09:26:53Z`.slice(0, 19), id: X.slice(0, 8),
      });
      assert.deepEqual(list.rows[1].status, 'awaiting');

      await page.click('#historyList > li >> nth=0');
      await page.waitForSelector('#trailList .step-rec-row');
      const records = await trailShown(page);
      assert.deepEqual(records.rows.map((r) => [r.kind, r.classes, r.detail, r.tooltip]),
        [['set', 'audit-kind audit-kind-step_completed', `${X}set`, `seq 0 · ${X}status`]]);
      assert.equal(await navBar(page), `Step 1/1 · ${X}set · ${X}status`);

      const classes = await page.$$eval('.audit-kind, .hist-status', (nodes) => nodes.map((n) => n.className));
      assert.ok(classes.length > 0 && classes.every((c) => KNOWN.test(c)), JSON.stringify(classes));
      assert.equal(await page.$$eval('img', (images) => images.length), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
    });
  });
});
