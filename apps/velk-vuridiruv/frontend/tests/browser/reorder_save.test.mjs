// Reordering by dragging a step box with real pointer events, and saving:
// what the page sends, what the diagram shows while dragging and after, what
// lands on disk, and the flows the page must never rewrite.

import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { diagramFlows, openFlow } from './diagram_support.mjs';
import { fixturesDir, launchBrowser, withSession } from './harness.mjs';

let browser;
let flows;
before(async () => {
  browser = await launchBrowser();
  flows = await diagramFlows('five-steps.velm');
  for (const name of ['sections.velm', 'grouped.velm', 'let.velm']) {
    flows[name] = await readFile(path.join(fixturesDir, 'reorder', name), 'utf8');
  }
  flows['broken-read.velm'] = await readFile(path.join(fixturesDir, 'steprun', 'broken-read.velm'), 'utf8');
});
after(async () => {
  await browser?.close();
});

const english = (more = {}) => ({ config: { lang: 'en', theme: 'light' }, flows, ...more });

// The ids of the boxes, top to bottom.
const boxOrder = (page) =>
  page.$$eval('#diagramSection .flow-node', (nodes) => nodes.map((n) => n.getAttribute('data-element-id')));

// The vertical shift of each box while dragging, in picture units.
const shifts = (page) =>
  page.$$eval('#diagramSection .flow-node', (nodes) => nodes.map((n) => {
    const match = /translate\(0px, (-?[\d.]+)px\)/.exec(n.style.transform);
    return match ? Math.round(Number(match[1])) : 0;
  }));

// The centre of the box with step index `index`, in page pixels.
async function centre(page, index) {
  const box = await page.locator(`.flow-node[data-step-index="${index}"] > rect`).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// Presses on box `index` and moves the pointer by `dy` in a few steps; a
// move far up ends at the window's top edge.
async function pressAndMove(page, index, dy) {
  const from = await centre(page, index);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x, Math.max(1, from.y + dy), { steps: 6 });
}

const reorderCalls = async (session) => (await session.invocations('reorder_flow')).map((c) => [c.args.from, c.args.to]);

const saveStatus = (page) => page.evaluate(() => {
  const node = document.getElementById('saveStatus');
  return node.hidden ? '' : node.textContent;
});

// The ids of a flow file's view, as the native side reads it from disk.
async function idsOnDisk(bridge, file) {
  const view = (await bridge.invoke('open_flow', { path: file })).value;
  return [...view.ungrouped, ...view.groups.flatMap((g) => g.steps)].map((s) => s.id);
}

describe('reordering', () => {
  test('a small move is a click; a drag moves boxes, Escape and a drop in place send nothing', async () => {
    await withSession(browser, english(), async (session) => {
      const { page, bridge } = session;
      const file = path.join(session.flowsDir, 'sections.velm');
      await openFlow(session, 'sections.velm');
      const [a, b, c, d] = await boxOrder(page);

      // 3 px: the element is chosen, nothing is sent.
      await pressAndMove(page, 1, 3);
      await page.mouse.up();
      assert.match(await page.textContent('#stepNavLabel'), new RegExp(`^Element 2/4 · ${b} · `));

      // Escape in the middle of a drag puts every box back.
      await pressAndMove(page, 0, 160);
      assert.deepEqual(await shifts(page), [160, -76, -76, 0]);
      await page.keyboard.press('Escape');
      assert.deepEqual(await shifts(page), [0, 0, 0, 0]);
      await page.mouse.up();

      // A drop on its own place.
      await pressAndMove(page, 1, 12);
      await page.mouse.up();
      assert.deepEqual(await reorderCalls(session), []);

      // First to last of its section; the boxes between make room meanwhile.
      await pressAndMove(page, 0, 160);
      assert.deepEqual(await shifts(page), [160, -76, -76, 0]);
      await page.mouse.up();
      await page.waitForFunction((first) => document.querySelector('.flow-node')?.getAttribute('data-element-id') !== first, a);
      assert.deepEqual(await reorderCalls(session), [[0, 0], [0, 2]]);
      assert.deepEqual(await boxOrder(page), [b, c, a, d]);
      assert.equal(await saveStatus(page), '● unsaved');

      // Far above the section: the last of it becomes its first, never
      // crossing into another section; the other section stays.
      await pressAndMove(page, 2, -2000);
      await page.mouse.up();
      await page.waitForFunction((first) => document.querySelector('.flow-node')?.getAttribute('data-element-id') === first, a);
      assert.deepEqual((await reorderCalls(session)).at(-1), [2, 0]);
      assert.deepEqual(await boxOrder(page), [a, b, c, d]);
      await pressAndMove(page, 3, -2000);
      await page.mouse.up();
      assert.equal((await reorderCalls(session)).length, 3);

      // Save: the reordered text goes to the shown file, which loads in the new order.
      await pressAndMove(page, 0, 90);
      await page.mouse.up();
      await page.waitForFunction(() => document.getElementById('saveStatus').textContent.startsWith('●'));
      await page.waitForFunction((first) => document.querySelector('.flow-node')?.getAttribute('data-element-id') === first, b);
      await page.keyboard.press('Control+s');
      await page.waitForFunction(() => document.getElementById('saveStatus').textContent.startsWith('✓'));
      assert.equal(await saveStatus(page), '✓ sections.velm');
      const saves = await session.invocations('save_flow_model');
      assert.equal(saves.length, 1);
      assert.equal(saves[0].args.targetPath, file);
      assert.equal(await readFile(file, 'utf8'), saves[0].args.dslText);
      assert.deepEqual(await idsOnDisk(bridge, file), [b, a, c, d]);
    });
  });

  test('a run after an unsaved reorder runs the stored order and colours the boxes by element', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await openFlow(session, 'broken-read.velm');
      const [a, read, b] = await boxOrder(page);
      // b to the top: shown b, a, read; the file still runs a, read, b and fails at read.
      await pressAndMove(page, 2, -2000);
      await page.mouse.up();
      await page.waitForFunction((first) => document.querySelector('.flow-node')?.getAttribute('data-element-id') === first, b);
      await page.click('#runBtn');
      await page.waitForSelector('.modal-backdrop[data-dialog="result"]');
      const states = await page.$$eval('#diagramSection .flow-node', (nodes) => nodes.map((n) => [
        n.getAttribute('data-element-id'), [...n.classList].find((c) => c.startsWith('flow-node-')),
      ]));
      assert.deepEqual(states, [[b, 'flow-node-pending'], [a, 'flow-node-completed'], [read, 'flow-node-failed']]);
    });
  });

  test('a flow shown by its top-level groups cannot be dragged and its file never changes', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      const file = path.join(session.flowsDir, 'grouped.velm');
      await openFlow(session, 'grouped.velm');
      const before = await boxOrder(page);
      const inGroup = await page.$$eval('.flow-node', (nodes) => nodes.map((n) => Number(n.getAttribute('data-step-index'))));
      // Each box, dragged far down and far up.
      for (const index of inGroup) {
        for (const dy of [300, -300]) {
          await pressAndMove(page, index, dy);
          assert.deepEqual(await shifts(page), before.map(() => 0));
          await page.mouse.up();
        }
      }
      await page.keyboard.press('Control+s');
      assert.deepEqual(await session.invocations('reorder_flow'), []);
      assert.deepEqual(await session.invocations('save_flow_model'), []);
      assert.deepEqual(await session.invocations('save_flow'), []);
      assert.deepEqual(await boxOrder(page), before);
      assert.equal(await readFile(file, 'utf8'), flows['grouped.velm']);
    });
  });

  test('JSON flows stay JSON: without flow-language text, and with ids that text derives anew', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      // Not expressible in the flow language: no working text at all.
      await openFlow(session, 'let.velm');
      await pressAndMove(page, 0, 80);
      await page.mouse.up();
      assert.deepEqual(await session.invocations('reorder_flow'), []);
      await page.keyboard.press('Control+s');

      // Expressible, but the text's ids are not the shown ones: the first
      // drag is refused after the check and switches dragging off.
      await openFlow(session, 'five-steps.velm');
      const before = await boxOrder(page);
      await pressAndMove(page, 0, 80);
      await page.mouse.up();
      await page.waitForFunction(() => window.__velkTest.invocations.some((i) => i.command === 'reorder_flow'));
      await pressAndMove(page, 1, 80);
      assert.deepEqual(await shifts(page), before.map(() => 0));
      await page.mouse.up();
      assert.deepEqual(await boxOrder(page), before);
      assert.equal(await saveStatus(page), '');
      assert.equal((await session.invocations('reorder_flow')).length, 1);
      await page.keyboard.press('Control+s');

      assert.deepEqual(await session.invocations('save_flow_model'), []);
      assert.deepEqual(await session.invocations('save_flow'), []);
      for (const name of ['let.velm', 'five-steps.velm']) {
        assert.equal(await readFile(path.join(session.flowsDir, name), 'utf8'), flows[name], name);
      }
    });
  });
});

describe('saving', () => {
  test('save in place of an unchanged flow writes nothing: comments and seals stay', async () => {
    await withSession(browser, english(), async (session) => {
      const { page, bridge } = session;
      // The demo flow's name seals what is saved under it.
      const sealed = path.join(session.flowsDir, 'hello-velk.velm');
      const written = await bridge.invoke('save_flow_model', { dslText: await readFile(sealed, 'utf8'), targetPath: sealed });
      assert.equal(written.value, sealed);
      const sealedBefore = await readFile(sealed, 'utf8');
      assert.match(sealedBefore, /^\{"alg":"AES-256-GCM"/);
      for (const [name, before] of [['sections.velm', flows['sections.velm']], ['hello-velk.velm', sealedBefore]]) {
        await openFlow(session, name);
        await page.keyboard.press('Control+s');
        await page.waitForFunction((n) => document.getElementById('saveStatus').textContent === `✓ ${n}`, name);
        assert.equal(await readFile(path.join(session.flowsDir, name), 'utf8'), before, name);
      }
      assert.deepEqual(await session.invocations('save_flow'), []);
      assert.deepEqual(await session.invocations('save_flow_model'), []);
    });
  });

  test('save as writes elsewhere and the shown file stays; reveal shows the shown file', async () => {
    await withSession(browser, english(), async (session) => {
      const { page, bridge } = session;
      const file = path.join(session.flowsDir, 'sections.velm');
      const target = path.join(session.tmp, 'elsewhere', 'copy.velm');
      await mkdir(path.dirname(target), { recursive: true });
      await openFlow(session, 'sections.velm');
      const [a, b, c, d] = await boxOrder(page);
      await pressAndMove(page, 0, 90);
      await page.mouse.up();
      await page.waitForFunction(() => document.getElementById('saveStatus').textContent.startsWith('●'));

      await session.queueDialogAnswer('saveFile', target);
      await page.keyboard.press('Control+Shift+S');
      await page.waitForFunction(() => document.getElementById('saveStatus').textContent.startsWith('✓'));
      const dir = (await bridge.invoke('default_save_dir', {})).value;
      const calls = await page.evaluate(() => window.__velkTest.dialogCalls.filter((c) => c.kind === 'saveFile'));
      assert.deepEqual(calls.map((c) => c.options), [{
        defaultPath: `${dir}/sections.velm`, filters: [{ name: 'VELK Model', extensions: ['velm'] }],
      }]);
      assert.deepEqual(await idsOnDisk(bridge, target), [b, a, c, d]);
      // The shown file keeps its order, so the reorder is still unsaved there.
      assert.equal(await readFile(file, 'utf8'), flows['sections.velm']);
      assert.equal(await saveStatus(page), '✓ copy.velm · ● unsaved');

      // A cancelled dialog does nothing.
      await page.keyboard.press('Control+Shift+S');
      await page.waitForFunction(() => window.__velkTest.dialogCalls.length === 2);

      // Later saves and reveal still concern the shown file.
      await page.keyboard.press('Control+s');
      await page.waitForFunction(() => document.getElementById('saveStatus').textContent === '✓ sections.velm');
      assert.deepEqual(await idsOnDisk(bridge, file), [b, a, c, d]);
      assert.deepEqual((await session.invocations('save_flow_model')).map((s) => s.args.targetPath), [target, file]);

      await session.emit('menu:reveal');
      await page.waitForFunction(() => window.__velkTest.openerCalls.length === 1);
      assert.deepEqual(await page.evaluate(() => window.__velkTest.openerCalls), [{ method: 'revealItem', target: file }]);
      await page.evaluate(() => { window.__velkTest.openerFailure = 'kein Dateimanager'; });
      await session.emit('menu:reveal');
      await page.waitForFunction(() => document.getElementById('saveStatus').textContent.startsWith('Reveal'));
      assert.equal(await saveStatus(page), 'Reveal error: kein Dateimanager');
      assert.equal(await page.evaluate(() => document.getElementById('saveStatus').classList.contains('save-status-error')), true);
    });
  });

  test('a failed save shows the native text and keeps the flow unsaved', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await openFlow(session, 'sections.velm');
      await pressAndMove(page, 0, 90);
      await page.mouse.up();
      await page.waitForFunction(() => document.getElementById('saveStatus').textContent.startsWith('●'));
      // A folder that does not exist: the native side cannot write there.
      await session.queueDialogAnswer('saveFile', path.join(session.tmp, 'missing', 'x.velm'));
      await page.keyboard.press('Control+Shift+S');
      await page.waitForFunction(() => document.getElementById('saveStatus').textContent.startsWith('Fehler: '));
      assert.equal(await page.evaluate(() => document.getElementById('saveStatus').classList.contains('save-status-error')), true);
      await page.keyboard.press('Control+s');
      await page.waitForFunction(() => document.getElementById('saveStatus').textContent === '✓ sections.velm');
    });
  });
});
