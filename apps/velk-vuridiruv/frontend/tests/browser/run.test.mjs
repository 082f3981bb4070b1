// The live run in a real browser against real runs on disk: the pulse moving
// across the boxes, the trail growing, the end with its pill, colours and
// result dialog; a run that cannot start; and a run held by a slow server
// whose flow is left for another one while it goes.

import assert from 'node:assert/strict';
import { mkdir, readdir, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, withSession } from './harness.mjs';
import {
  boxStates, closeDialog, dialogsSeen, distinct, resultDialog, runFlows, runToEnd, runsDirOf, seenRunViews, showFlow,
  statusPill, toolErrorDialog, trailShown, watchRunViews,
} from './run_support.mjs';

let browser;
let flows;
before(async () => {
  browser = await launchBrowser();
  flows = await runFlows('three-steps.velm', 'other.velm');
});
after(async () => {
  await browser?.close();
});

// A server on 127.0.0.1 that holds the first call it gets until answer().
async function heldServer() {
  let calledNow;
  const called = new Promise((resolve) => { calledNow = resolve; });
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  const server = createServer((request, response) => {
    calledNow();
    released.then(() => response.end('ok'));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/held`,
    called,
    answer: release,
    close: () => {
      release();
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// Three steps, the second a call to `url`; the result names a and b, the
// run sets only a.
const heldFlow = (url) => `flow test.held 1.0.0
  schemaVersion 1

set u = "${url}"
  label "U setzen"

connect http_call
  url $u
  -> reply

set a = "alpha"
  label "A setzen"

exit
  a
  b
`;

const english = (stepDelayMs) => ({ config: { lang: 'en', theme: 'light', run: { stepDelayMs } }, flows });

describe('live run', () => {
  test('the pulse moves across the boxes, the trail grows 1, 2, 3, and the end shows pill, colours and result', async () => {
    await withSession(browser, english(150), async (session) => {
      const { page } = session;
      await showFlow(session, 'three-steps.velm');
      await watchRunViews(page);
      await runToEnd(page);

      const seen = await seenRunViews(page);
      const during = seen.filter((s) => s.pill === null);
      assert.deepEqual(distinct(during.map((s) => s.live).filter((i) => i !== null)), [0, 1, 2]);
      // During the run the boxes keep their category colours; only the pulse marks progress.
      assert.ok(during.every((s) => s.coloured === 0), JSON.stringify(during));
      assert.deepEqual(distinct(seen.map((s) => s.count)), ['0', '1', '2', '3', '5']);
      assert.ok(seen.filter((s) => s.live !== null).every((s) => s.runDisabled), 'run button disabled while steps pulse');

      assert.equal(await statusPill(page), '✓ completed');
      assert.deepEqual(await boxStates(page), ['completed', 'completed', 'completed']);
      assert.equal(await page.$eval('#runBtn', (b) => b.disabled), false);
      const trail = await trailShown(page);
      assert.deepEqual(trail.rows.map((r) => r.kind),
        ['flow_started', 'step_completed', 'step_completed', 'step_completed', 'flow_completed']);
      // The steps carry labels, not titles: their rows name the step ids.
      assert.deepEqual(trail.rows.map((r) => r.detail), [
        "Flow 'test.three-steps' v1.0.0 started", 'builtin.set.a', 'builtin.set.c', 'builtin.set.d', 'Flow abgeschlossen',
      ]);
      assert.match(trail.rows[0].time, /^\d\d:\d\d:\d\d$/);
      assert.ok(trail.rows.every((r) => r.classes === `audit-kind audit-kind-${r.kind}`));

      assert.deepEqual(await resultDialog(page), {
        label: 'Ergebnis', title: 'Result', status: 'Process completed', failed: false, note: null,
        rows: [['a', 'alpha'], ['b', '—']], empty: null,
      });
      const context = await page.$$eval('#contextList dt', (dts) => dts.map((dt) => dt.title));
      assert.deepEqual(context, ['a', 'c', 'd']);
    });
  });

  test('a second run ends with its own trail and context only, whatever the first left in the panes', async () => {
    await withSession(browser, english(0), async (session) => {
      const { page } = session;
      await showFlow(session, 'three-steps.velm');
      await runToEnd(page);
      const shownContext = () => page.$$eval('#contextList > *', (cells) => cells.map((cell) => `${cell.tagName}:${cell.textContent}`));
      const first = { trail: await trailShown(page), context: await shownContext() };
      await closeDialog(page, 'result');
      await runToEnd(page);

      const second = await trailShown(page);
      assert.equal(second.count, '5');
      assert.equal(await page.$$eval('#trailList > li', (rows) => rows.length), 5);
      assert.deepEqual(second.rows.map((r) => [r.kind, r.detail]), first.trail.rows.map((r) => [r.kind, r.detail]));
      assert.deepEqual(await shownContext(), first.context);
      assert.equal(first.context.length, 6);
    });
  });

  test('a run that cannot start shows the native refusal; the button works again and the last result stays', async () => {
    await withSession(browser, english(0), async (session) => {
      const { page } = session;
      await showFlow(session, 'three-steps.velm');
      await runToEnd(page);
      await closeDialog(page, 'result');

      // A file where the runs directory must be.
      const runsRoot = path.join(session.flowsDir, 'runs');
      await rm(runsRoot, { recursive: true, force: true });
      await writeFile(runsRoot, 'not a directory');
      await page.click('#runBtn');
      await page.waitForSelector('[data-dialog="toolerror"]');

      const flowPath = path.join(session.flowsDir, 'three-steps.velm');
      const native = await session.bridge.invoke('run_flow', { path: flowPath });
      assert.equal(native.ok, false);
      assert.deepEqual(await toolErrorDialog(page), {
        title: 'Run not started',
        note: 'No process result — the call itself failed.',
        message: native.error,
      });
      await closeDialog(page, 'toolerror');
      assert.equal(await page.$eval('#runBtn', (b) => b.disabled), false);
      assert.equal(await statusPill(page), '✓ completed');
      assert.deepEqual(await boxStates(page), ['completed', 'completed', 'completed']);
      assert.equal((await trailShown(page)).count, '5');
      assert.equal(await resultDialog(page), null);
    });
  });

  test('a run whose record is not written shows the warning above its result', async () => {
    await withSession(browser, english(0), async (session) => {
      const { page } = session;
      await showFlow(session, 'three-steps.velm');
      // A folder where the run list's file must be: the run cannot be listed.
      const runs = runsDirOf(session, 'three-steps.velm');
      await mkdir(path.join(runs, 'manifest.json'), { recursive: true });

      await runToEnd(page);
      await page.waitForSelector('[data-dialog="result"]');
      await page.waitForSelector('[data-dialog="toolerror"]');
      assert.deepEqual(await dialogsSeen(page),
        { open: ['result', 'toolerror'], onTop: 'toolerror', title: 'Record not written', focus: 'toolerror' });
      assert.deepEqual(await toolErrorDialog(page), {
        title: 'Record not written',
        note: 'The run continues — but it leaves no record.',
        message: 'The record for this run could not be written. This run leaves no record.',
      });
      assert.equal(await statusPill(page), '✓ completed');
      // The trace itself was written, yet no run list names it.
      assert.equal((await readdir(runs)).filter((name) => name.endsWith('.velktrace')).length, 1);

      // Once the warning is read, the result is there and has the focus.
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-dialog="toolerror"]', { state: 'detached' });
      assert.deepEqual(await dialogsSeen(page), { open: ['result'], onTop: 'result', title: 'Result', focus: 'result' });
      assert.equal((await resultDialog(page)).status, 'Process completed');
    });
  });

  test('a held run keeps its events off another flow, and its end shows when its flow is shown again', async () => {
    // The run's second step calls a server of this test that answers only
    // when told: the run is surely still going while the other flow is shown.
    const held = await heldServer();
    try {
      const withHeld = { ...english(150), flows: { ...flows, 'held.velm': heldFlow(held.url) } };
      await withSession(browser, withHeld, async (session) => {
        const { page } = session;
        await showFlow(session, 'held.velm');
        await page.click('#runBtn');
        await held.called;
        await page.waitForSelector('#diagramSection .flow-node.step-live-active');

        await showFlow(session, 'other.velm');
        assert.equal(await page.$eval('#runBtn', (b) => b.disabled), true);
        await watchRunViews(page);
        held.answer();
        await page.waitForFunction(() => !document.getElementById('runBtn').disabled);

        const seen = await seenRunViews(page);
        assert.ok(seen.every((s) => s.live === null && s.coloured === 0 && s.count === '0' && s.pill === null),
          JSON.stringify(seen));
        assert.equal(await resultDialog(page), null);
        assert.deepEqual(await boxStates(page), ['pending', 'pending', 'pending']);

        await showFlow(session, 'held.velm');
        await page.waitForSelector('[data-dialog="result"]');
        assert.equal(await statusPill(page), '✓ completed');
        assert.deepEqual(await boxStates(page), ['completed', 'completed', 'completed']);
        assert.equal((await trailShown(page)).count, '5');
        assert.deepEqual((await resultDialog(page)).rows, [['a', 'alpha'], ['b', '—']]);
        assert.equal(await page.$eval('#contextPaneHeader', (h) => h.textContent), 'Context');
        assert.equal(await page.$eval('#stepNav', (n) => n.hidden), true);
      });
    } finally {
      await held.close();
    }
  });
});
