// The document items (save, save as, show in folder, close) after a change of
// view: a load that failed leaves no document to act on, and leaving a step
// run gives the close-flow item back while the flow stays shown.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, menuItemStates, patienceMs, repoRoot, withSession } from './harness.mjs';
import { closeDialog, runFlows, runToEnd, showFlow } from './run_support.mjs';

let browser;
let flows;
before(async () => {
  browser = await launchBrowser();
  flows = await runFlows('three-steps.velm');
  flows['hello-velk-en.velm'] = await readFile(path.join(repoRoot, 'demo-flows', 'hello-velk-en.velm'), 'utf8');
  flows['broken.velm'] = '{ "id": ';
});
after(async () => {
  await browser?.close();
});

const english = () => ({ config: { lang: 'en', theme: 'light' }, flows });
const documentItems = ['save', 'save_as', 'reveal', 'close_flow'];

// Waits until the native menu's item `id` is `enabled`; a real hang only
// reaches the deadline.
async function untilMenuItem(bridge, id, enabled) {
  const deadline = Date.now() + patienceMs;
  for (;;) {
    const states = await menuItemStates(bridge);
    if (states[id] === enabled) return;
    if (Date.now() > deadline) assert.fail(`menu item ${id} stayed ${states[id]}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function documentItemStates(bridge) {
  const states = await menuItemStates(bridge);
  return documentItems.map((id) => states[id]);
}

const saveStatus = (page) => page.evaluate(() => {
  const status = document.getElementById('saveStatus');
  return status.hidden ? null : status.textContent;
});

describe('a load that fails', () => {
  test('leaves nothing to save, show or close, here or in the native menu', async () => {
    const cases = [
      ['a missing file', (s) => path.join(s.tmp, 'ghost.velm')],
      ['a file that does not parse', (s) => path.join(s.flowsDir, 'broken.velm')],
    ];
    for (const [what, failing] of cases) {
      await withSession(browser, english(), async (s) => {
        const { page, bridge } = s;
        await showFlow(s, 'hello-velk-en.velm');
        await untilMenuItem(bridge, 'close_flow', true);

        await s.drop([failing(s)]);
        await page.waitForSelector('.modal-backdrop[data-dialog="toolerror"]');
        await page.keyboard.press('Escape');
        await page.waitForSelector('.modal-backdrop', { state: 'detached' });
        await untilMenuItem(bridge, 'close_flow', false);
        assert.deepEqual(await documentItemStates(bridge), [false, false, false, false], what);

        // Ctrl+S, Ctrl+Shift+S and the menu's events reach the page anyway.
        await page.keyboard.press('Control+s');
        await page.keyboard.press('Control+Shift+s');
        for (const event of ['menu:save', 'menu:save_as', 'menu:reveal']) await s.emit(event);
        // Whatever an action sent went out before this command.
        await page.evaluate(() => window.velkHost.invoke('get_lang', {}));
        assert.equal(await saveStatus(page), null, what);
        for (const command of ['save_flow', 'save_flow_model', 'default_save_dir']) {
          assert.deepEqual(await s.invocations(command), [], `${what}: ${command}`);
        }
        assert.deepEqual(await page.evaluate(() => [window.__velkTest.dialogCalls, window.__velkTest.openerCalls]), [[], []], what);
      });
    }
  });
});

describe('leaving a step run', () => {
  test('through the status bar reset or the run list gives the close-flow item back', async () => {
    for (const leave of ['status bar reset', 'run list']) {
      await withSession(browser, english(), async (s) => {
        const { page, bridge } = s;
        await showFlow(s, 'three-steps.velm');
        await runToEnd(page);
        await closeDialog(page, 'result');
        await untilMenuItem(bridge, 'close_flow', true);

        await page.click('#stepRunBtn');
        await untilMenuItem(bridge, 'close_flow', false);
        if (leave === 'status bar reset') {
          await page.click('#statusBar .reset-btn');
        } else {
          await page.click('#histTabBtn');
          await page.click('#historyList .hist-row');
          await page.waitForSelector('#trailList .step-rec-row');
        }
        assert.equal(await page.evaluate(() => document.getElementById('stepEndBtn').hidden), true, leave);
        await untilMenuItem(bridge, 'close_flow', true);
        assert.deepEqual(await documentItemStates(bridge), [true, true, true, true], leave);
      });
    }
  });
});
