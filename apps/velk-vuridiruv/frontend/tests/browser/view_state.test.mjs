// What the views show after a change of view: each shows only what belongs
// to the flow and the state now shown (run list, save status, trail marks,
// hints).

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, withSession } from './harness.mjs';
import { closeDialog, runFlows, runToEnd, showFlow } from './run_support.mjs';

let browser;
let flows;
before(async () => {
  browser = await launchBrowser();
  flows = await runFlows('three-steps.velm', 'other.velm');
  flows['empty.velm'] = 'flow test.empty 1.0.0\n  schemaVersion 1\n';
  flows['broken.velm'] = '{ "id": ';
});
after(async () => {
  await browser?.close();
});

const english = () => ({ config: { lang: 'en', theme: 'light' }, flows });

const saveStatus = (page) => page.evaluate(() => {
  const status = document.getElementById('saveStatus');
  return status.hidden ? null : status.textContent;
});

const runListShown = (page) => page.evaluate(() => ({
  hint: document.getElementById('histEmpty').hidden ? null : document.getElementById('histEmpty').textContent,
  rows: document.querySelectorAll('#historyList .hist-row').length,
}));

// The page took in `count` answers of "list_runs".
const untilRunListAnswers = (page, count) => page.waitForFunction(
  (n) => window.__velkTest.invocations.filter((i) => i.command === 'list_runs').length >= n, count, { timeout: 60_000 });

describe('after a change of view', () => {
  test('the run-list hint keeps its meaning across a language switch', async () => {
    await withSession(browser, english(), async (s) => {
      const { page } = s;
      await showFlow(s, 'three-steps.velm');
      await page.click('#histTabBtn');
      await page.waitForFunction(() => document.getElementById('histEmpty').textContent === 'No runs for this flow yet.');
      await page.selectOption('#langSwitch', 'de');
      assert.deepEqual(await runListShown(page), { hint: 'Noch keine Runs für diesen Flow.', rows: 0 });
      await page.selectOption('#langSwitch', 'en');
      assert.deepEqual(await runListShown(page), { hint: 'No runs for this flow yet.', rows: 0 });
    });
    const failing = { ...english(), answers: { list_runs: { error: 'manifest unreadable' } } };
    await withSession(browser, failing, async (s) => {
      const { page } = s;
      await showFlow(s, 'three-steps.velm');
      await page.click('#histTabBtn');
      await page.waitForFunction(() => document.getElementById('histEmpty').textContent === 'Fehler: manifest unreadable');
      await page.selectOption('#langSwitch', 'de');
      assert.deepEqual(await runListShown(page), { hint: 'Fehler: manifest unreadable', rows: 0 });
    });
  });

  test('another flow or closing leaves nothing of the flow before: runs, save status, trail marks', async () => {
    await withSession(browser, english(), async (s) => {
      const { page, bridge } = s;
      await showFlow(s, 'three-steps.velm');
      await runToEnd(page);
      await closeDialog(page, 'result');
      await page.click('#histTabBtn');
      await page.waitForSelector('#historyList .hist-row');
      await page.click('#historyList .hist-row');
      await page.waitForSelector('#trailList .audit-row-active');
      await page.evaluate(() => {
        window.__velkTest.openerFailure = 'no file manager';
      });
      await bridge.chooseMenuItem('reveal');
      await page.waitForFunction(() => document.getElementById('saveStatus').textContent === 'Reveal error: no file manager');

      // Leaving the replay takes the cursor's mark off the rows it leaves.
      await page.click('#stepNavClose');
      assert.equal(await page.locator('#trailList .audit-row-active').count(), 0);
      assert.ok(await page.locator('#trailList .step-rec-row').count() > 0);

      // Another flow that fails to load: nothing of the flow before.
      await page.click('#histTabBtn');
      await page.waitForSelector('#historyList .hist-row');
      await s.drop([path.join(s.flowsDir, 'broken.velm')]);
      await page.waitForSelector('.modal-backdrop[data-dialog="toolerror"]');
      await page.keyboard.press('Escape');
      assert.equal(await saveStatus(page), null);
      assert.deepEqual(await runListShown(page), { hint: 'No space for this flow — available only after a run.', rows: 0 });

      // Another flow shown with the run list in view: its own runs, none.
      const before = (await s.invocations('list_runs')).length;
      await showFlow(s, 'other.velm');
      await untilRunListAnswers(page, before + 1);
      await page.waitForFunction(() => document.getElementById('histEmpty').textContent === 'No runs for this flow yet.');
      assert.deepEqual(await runListShown(page), { hint: 'No runs for this flow yet.', rows: 0 });

      // Back to the first flow, then closed: its runs go with it.
      await showFlow(s, 'three-steps.velm');
      await page.waitForSelector('#historyList .hist-row');
      await bridge.chooseMenuItem('close_flow');
      await page.waitForFunction(() => document.getElementById('runBtn').disabled);
      assert.deepEqual(await runListShown(page), { hint: 'No space for this flow — available only after a run.', rows: 0 });
      assert.equal(await saveStatus(page), null);
    });
  });

  test('a step run of a flow without elements ends with an empty context, not the hint to start', async () => {
    await withSession(browser, english(), async (s) => {
      const { page } = s;
      // Without elements there is no picture; the label shows the flow.
      await page.selectOption('#flowSelect', path.join(s.flowsDir, 'empty.velm'));
      await page.waitForFunction(() => document.getElementById('diagramFlowLabel').textContent === 'test.empty 📄');
      await page.click('#stepRunBtn');
      await page.waitForFunction(() => document.getElementById('contextList').textContent.startsWith('Nothing executed yet'));
      await page.click('#stepNextBtn');
      await page.waitForSelector('.modal-backdrop[data-dialog="result"]');
      await closeDialog(page, 'result');
      assert.equal(await page.textContent('#contextList'), 'Context is empty');
      await page.selectOption('#langSwitch', 'de');
      assert.equal(await page.textContent('#contextList'), 'Kontext ist leer');
    });
  });
});
