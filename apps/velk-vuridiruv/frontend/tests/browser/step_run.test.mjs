// Step-run mode in a real browser against the real bridge: starting, stepping
// by key and button, the question and its answer, looking back, changing an
// answer, running to the end, a failing element, and the reset; what the
// page sends to "step_flow" and what lands in the run list on disk.

import assert from 'node:assert/strict';
import { mkdir, readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openFlow, shownBoxes } from './diagram_support.mjs';
import { fixturesDir, launchBrowser, withSession } from './harness.mjs';
import { dialogsSeen, runsDirOf } from './run_support.mjs';

const TO_END = 9007199254740991;

let browser;
let flows;
before(async () => {
  browser = await launchBrowser();
  flows = {};
  for (const name of ['ask-color.velm', 'broken-read.velm']) {
    flows[name] = await readFile(path.join(fixturesDir, 'steprun', name), 'utf8');
  }
  flows['plain.velm'] = 'flow test.plain 1\n  schemaVersion 1\nset a = 1\nset b = 2\n';
});
after(async () => {
  await browser?.close();
});

const english = () => ({ config: { lang: 'en', theme: 'light' }, flows });

function navBar(page) {
  return page.evaluate(() => {
    const on = (id) => !document.getElementById(id).disabled && !document.getElementById(id).hidden;
    return {
      label: document.getElementById('stepNavLabel').textContent,
      back: on('stepPrevBtn'),
      next: on('stepNextBtn'),
      end: on('stepEndBtn'),
      edit: on('stepEditBtn'),
    };
  });
}

const waitLabel = (page, label) =>
  page.waitForFunction((text) => document.getElementById('stepNavLabel').textContent === text, label);

// [index, state] of the marked box (active, awaiting or failed) and the
// indices shown done.
async function marks(page) {
  const boxes = await shownBoxes(page);
  return {
    marked: boxes.filter((b) => ['active', 'awaiting', 'failed'].includes(b.state)).map((b) => [b.index, b.state]),
    done: boxes.filter((b) => b.state === 'completed').map((b) => b.index),
  };
}

// [term as written, value] of the context rows.
const contextRows = (page) =>
  page.$$eval('#contextList > dt', (terms) => terms.map((dt) => [dt.title, dt.nextElementSibling?.textContent]));

// Runs the run list holds for the flow (none while it has no record space).
async function runCount(bridge, flowPath) {
  const answer = await bridge.invoke('list_runs', { flowPath });
  return answer.ok ? answer.value.length : 0;
}

const stepCalls = async (session) => (await session.invocations('step_flow')).map((call) => call.args);

describe('step run', () => {
  test('start, step by key, answer, look back, change the answer, run to the end, reset', async () => {
    await withSession(browser, english(), async (session) => {
      const { page, bridge } = session;
      const flowPath = path.join(session.flowsDir, 'ask-color.velm');
      await openFlow(session, 'ask-color.velm');
      // What the native side answers for the whole flow, to name ids and kinds.
      const full = (await bridge.invoke('step_flow', {
        path: flowPath, target: TO_END, inputs: [{ position: 1, key: 'color', value: 'green' }],
      })).value;
      const [r0, r1, r2, r3] = full.records;
      const runsBefore = await runCount(bridge, flowPath);

      await page.click('#stepRunBtn');
      assert.deepEqual(await navBar(page), { label: 'Element –/4', back: false, next: true, end: true, edit: false });
      assert.equal(await page.textContent('#contextPaneHeader'), 'Live context');
      assert.equal(await page.textContent('#contextList .context-hint'),
        "Nothing executed yet — 'Next ›' (→) runs the marked element.");
      assert.deepEqual(await marks(page), { marked: [[0, 'active']], done: [] });
      assert.deepEqual((await session.invocations('set_close_flow_enabled')).at(-1).args, { enabled: false });

      await page.keyboard.press('ArrowRight');
      await waitLabel(page, `Element 1/4 · ${r0.element_id} · ${r0.kind}`);
      assert.deepEqual(await stepCalls(session), [{ path: flowPath, target: 0, inputs: [] }]);
      assert.deepEqual(await marks(page), { marked: [[1, 'active']], done: [0] });
      assert.deepEqual(await contextRows(page), [['name', 'VELK']]);

      // A held key: the first press runs, the repeats do nothing.
      await page.keyboard.down('ArrowRight');
      await page.keyboard.down('ArrowRight');
      await page.keyboard.down('ArrowRight');
      await page.keyboard.up('ArrowRight');
      await page.waitForSelector('#stepRunInput');
      assert.equal((await stepCalls(session)).length, 2);
      assert.equal(await navBar(page).then((b) => b.label), `Element 2/4 · ${r1.element_id} · await`);
      assert.deepEqual(await marks(page), { marked: [[1, 'awaiting']], done: [0] });
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'stepRunInput');
      assert.equal(await page.textContent('.steprun-await .await-request'), 'Welche Farbe?');
      assert.equal(await page.textContent('#stepRunConfirmBtn'), 'Confirm (→)');

      // Back closes the question and shows the last record; next asks again.
      await page.click('#stepPrevBtn');
      await waitLabel(page, `Element 1/4 · ${r0.element_id} · ${r0.kind}`);
      assert.equal(await page.$('#stepRunInput'), null);
      await page.click('#stepNextBtn');
      await page.waitForSelector('#stepRunInput');
      assert.deepEqual((await stepCalls(session)).at(-1), { path: flowPath, target: 1, inputs: [] });

      // An empty answer sends nothing; the answer goes with the await's position.
      await page.click('#stepRunConfirmBtn');
      await page.fill('#stepRunInput', '  blue ');
      await page.keyboard.press('Enter');
      await waitLabel(page, `Element 2/4 · ${r1.element_id} · ${r1.kind}`);
      const afterAnswer = await stepCalls(session);
      assert.equal(afterAnswer.length, 4);
      assert.deepEqual(afterAnswer[3], { path: flowPath, target: 1, inputs: [{ position: 1, key: 'color', value: 'blue' }] });
      assert.deepEqual(await contextRows(page), [['name', 'VELK'], ['color', 'blue']]);
      assert.equal((await navBar(page)).edit, true);

      await page.keyboard.press('ArrowRight');
      await waitLabel(page, `Element 3/4 · ${r2.element_id} · ${r2.kind}`);
      assert.equal((await navBar(page)).edit, false);

      // Change the answer from the await's record: the question returns with
      // the old answer in its field.
      await page.click('#stepPrevBtn');
      await waitLabel(page, `Element 2/4 · ${r1.element_id} · ${r1.kind}`);
      await page.keyboard.press('Control+e');
      await page.waitForSelector('#stepRunInput');
      assert.equal(await page.inputValue('#stepRunInput'), 'blue');
      assert.deepEqual((await stepCalls(session)).at(-1), { path: flowPath, target: 1, inputs: [] });
      await page.fill('#stepRunInput', 'green');
      await page.keyboard.press('ArrowRight');
      await waitLabel(page, `Element 2/4 · ${r1.element_id} · ${r1.kind}`);
      assert.deepEqual((await stepCalls(session)).at(-1).inputs, [{ position: 1, key: 'color', value: 'green' }]);
      assert.equal(await runCount(bridge, flowPath), runsBefore);

      // To the end: the result dialog with the exit keys; next and to the end stop.
      await page.keyboard.press('Control+ArrowRight');
      await page.waitForSelector('.modal-backdrop[data-dialog="result"]');
      assert.deepEqual((await stepCalls(session)).at(-1), {
        path: flowPath, target: TO_END, inputs: [{ position: 1, key: 'color', value: 'green' }],
      });
      const dialog = await page.textContent('.modal-backdrop[data-dialog="result"]');
      assert.match(dialog, /Process completed/);
      assert.match(dialog, /color\s*green/);
      assert.deepEqual(await navBar(page), {
        label: `Element 4/4 · ${r3.element_id} · ${r3.kind}`, back: true, next: false, end: false, edit: false,
      });
      assert.deepEqual(await marks(page), { marked: [[3, 'active']], done: [0, 1, 2] });
      await page.keyboard.press('Escape');
      const runsAtEnd = await runCount(bridge, flowPath);
      assert.equal(runsAtEnd, runsBefore + 1);

      // Reset: the static inspector is back, the close-flow item on, no run added.
      await page.keyboard.press('Control+r');
      await waitLabel(page, 'Element –/4');
      assert.equal(await page.textContent('#contextPaneHeader'), 'Definition (static)');
      assert.equal(await page.isHidden('#stepEndBtn'), true);
      assert.deepEqual((await session.invocations('set_close_flow_enabled')).at(-1).args, { enabled: true });
      assert.deepEqual(await marks(page), { marked: [], done: [] });
      assert.equal(await runCount(bridge, flowPath), runsAtEnd);
    });
  });

  test('to the end stops at the open question; after the answer it finishes', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await openFlow(session, 'ask-color.velm');
      await page.click('#stepRunBtn');
      await page.click('#stepEndBtn');
      await page.waitForSelector('#stepRunInput');
      assert.deepEqual(await marks(page), { marked: [[1, 'awaiting']], done: [0] });
      assert.equal((await navBar(page)).end, false);
      await page.fill('#stepRunInput', 'red');
      await page.click('#stepRunConfirmBtn');
      await page.waitForFunction(() => !document.getElementById('stepEndBtn').disabled);
      await page.click('#stepEndBtn');
      await page.waitForSelector('.modal-backdrop[data-dialog="result"]');
      assert.match(await page.textContent('.modal-backdrop[data-dialog="result"]'), /color\s*red/);
      // The run was stored: no warning.
      assert.deepEqual((await dialogsSeen(page)).open, ['result']);

      // The open result has the keyboard: the step run behind it stays as it is.
      const atEnd = await navBar(page);
      for (const key of ['Control+r', 'ArrowLeft', 'Control+e']) await page.keyboard.press(key);
      await page.keyboard.press('Escape');
      await page.waitForSelector('.modal-backdrop[data-dialog="result"]', { state: 'detached' });
      assert.deepEqual(await navBar(page), atEnd);
      assert.deepEqual(await marks(page), { marked: [[3, 'active']], done: [0, 1, 2] });
    });
  });

  test('a run to the end whose record is not written shows the warning above its result', async () => {
    await withSession(browser, english(), async (session) => {
      const { page, bridge } = session;
      const flowPath = path.join(session.flowsDir, 'plain.velm');
      await openFlow(session, 'plain.velm');
      // A folder where the run list's file must be: the run cannot be listed.
      const runs = runsDirOf(session, 'plain.velm');
      await mkdir(path.join(runs, 'manifest.json'), { recursive: true });

      await page.click('#stepRunBtn');
      await page.click('#stepEndBtn');
      await page.waitForSelector('[data-dialog="result"]');
      await page.waitForSelector('[data-dialog="toolerror"]');
      assert.deepEqual(await dialogsSeen(page),
        { open: ['result', 'toolerror'], onTop: 'toolerror', title: 'Record not written', focus: 'toolerror' });
      assert.equal(await page.textContent('[data-dialog="toolerror"] .tool-error-message'),
        'The record for this run could not be written. This run leaves no record.');
      // The trace itself was written, yet no run list names it.
      assert.equal((await readdir(runs)).filter((name) => name.endsWith('.velktrace')).length, 1);
      assert.equal((await bridge.invoke('list_runs', { flowPath })).ok, false);

      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-dialog="toolerror"]', { state: 'detached' });
      assert.deepEqual(await dialogsSeen(page), { open: ['result'], onTop: 'result', title: 'Result', focus: 'result' });
      assert.equal(await page.textContent('[data-dialog="result"] .result-status'), 'Process completed');
    });
  });

  test('a failing element shows the native failure and leaves next enabled; the step run is not stored', async () => {
    await withSession(browser, english(), async (session) => {
      const { page, bridge } = session;
      const flowPath = path.join(session.flowsDir, 'broken-read.velm');
      await openFlow(session, 'broken-read.velm');
      const native = (await bridge.invoke('step_flow', { path: flowPath, target: TO_END, inputs: [] })).value;
      assert.equal(native.status, 'error');

      await page.click('#stepRunBtn');
      await page.click('#stepEndBtn');
      await page.waitForSelector('.modal-backdrop[data-dialog="result"]');
      const status = await page.textContent('.modal-backdrop[data-dialog="result"] .result-status');
      assert.equal(status, `Process failed: ${native.error}`);
      assert.ok(native.error.length > 0);
      await page.keyboard.press('Escape');
      assert.deepEqual(await marks(page), { marked: [[1, 'failed']], done: [0] });
      const bar = await navBar(page);
      assert.equal(bar.next, true);
      assert.equal(bar.label, `Element 2/3 · ${native.records[1].element_id} · ${native.records[1].kind}`);

      // Next replays and fails again.
      await page.click('#stepNextBtn');
      await page.waitForSelector('.modal-backdrop[data-dialog="result"]');
      assert.equal((await session.invocations('step_flow')).length, 2);
      assert.equal(await runCount(bridge, flowPath), 0);
    });
  });

  test('hostile ids, questions, answers and values show literally through the whole step run', async () => {
    const hostileFlow = await readFile(path.join(fixturesDir, 'hostile', 'hostile.velm'), 'utf8');
    const evil = '<img src=x onerror=window.__pwned=1>';
    await withSession(browser, { config: { lang: 'en' }, flows: { 'hostile.velm': hostileFlow } }, async (session) => {
      const { page } = session;
      await openFlow(session, 'hostile.velm');
      await page.click('#stepRunBtn');
      await page.click('#stepEndBtn');
      await page.waitForSelector('#stepRunInput');
      assert.equal(await page.textContent('.steprun-await .await-request'), `${evil}"'& request`);
      assert.ok((await page.textContent('#stepNavLabel')).includes(`${evil}"'&await · await`));
      // Back to the set element's record: its id in the label, its value in the context.
      await page.click('#stepPrevBtn');
      assert.ok((await page.textContent('#stepNavLabel')).includes(`${evil}"'&set`));
      assert.ok((await page.textContent('#contextList')).includes(`${evil}"'&value`));
      await page.click('#stepNextBtn');
      await page.waitForSelector('#stepRunInput');
      await page.fill('#stepRunInput', `${evil}'&"`);
      await page.keyboard.press('Enter');
      await page.waitForSelector('.modal-backdrop[data-dialog="result"]');
      // The key holds dots, so the answer lands nested and shows as JSON text.
      assert.ok((await page.textContent('.modal-backdrop[data-dialog="result"]')).includes(`${evil}'&\\"`));
      await page.keyboard.press('Escape');
      assert.ok((await page.textContent('#contextList')).includes(`${evil}'&\\"`));
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.equal(await page.$('#contextList img, .modal-card img, #stepNav img'), null);
    });
  });
});
