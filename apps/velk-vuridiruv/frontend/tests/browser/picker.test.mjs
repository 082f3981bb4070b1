// Bringing flows onto the page and taking them off: the flow selector, drops,
// the file dialog, a pending open, load failures, closing, and names and
// flows that hold markup.

import assert from 'node:assert/strict';
import { copyFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { fixturesDir, launchBrowser, menuItemStates, repoRoot, withSession } from './harness.mjs';

let browser;
let demoFlow;
before(async () => {
  browser = await launchBrowser();
  demoFlow = await readFile(path.join(repoRoot, 'demo-flows', 'hello-velk-en.velm'), 'utf8');
});
after(async () => {
  await browser?.close();
});

const english = { config: { lang: 'en' } };
const documentItems = ['save', 'save_as', 'reveal', 'close_flow'];

async function optionTexts(page) {
  return page.$$eval('#flowSelect option', (options) => options.map((o) => o.textContent));
}

async function externalEntries(page) {
  return page.$$eval('#flowSelect option[data-external]', (options) => options.map((o) => ({ text: o.textContent, value: o.value, selected: o.selected })));
}

// Waits until the flow label shows the flow, that is until loading is done.
async function waitForFlowLabel(page, flowId) {
  await page.waitForFunction((text) => document.getElementById('diagramFlowLabel').textContent === text, `${flowId} 📄`);
}

// A copy of the English demo flow outside the flows directory.
async function outsideFlow(session, name) {
  const dir = path.join(session.tmp, 'outside');
  await mkdir(dir, { recursive: true });
  const file = path.join(dir, name);
  await writeFile(file, demoFlow);
  return file;
}

async function documentItemStates(bridge) {
  const states = await menuItemStates(bridge);
  return documentItems.map((id) => states[id]);
}

describe('flow selector', () => {
  test('a fresh home lists the two demo flows; choosing one shows it and enables running and the document items', async () => {
    await withSession(browser, english, async (session) => {
      const { page, bridge } = session;
      assert.deepEqual(await optionTexts(page), ['Select flow…', 'hello-velk', 'hello-velk-en']);
      assert.deepEqual(await documentItemStates(bridge), [false, false, false, false]);

      const chosen = path.join(session.flowsDir, 'hello-velk-en.velm');
      await page.selectOption('#flowSelect', chosen);
      await waitForFlowLabel(page, 'demo.hello-velk-en');
      assert.equal(await page.isVisible('#diagramFlowLabel'), true);
      assert.equal(await page.isEnabled('#runBtn'), true);
      assert.equal(await page.isEnabled('#stepRunBtn'), true);
      assert.deepEqual(await documentItemStates(bridge), [true, true, true, true]);
      assert.deepEqual((await session.invocations('open_flow')).map((i) => i.args), [{ path: chosen }]);
      assert.deepEqual((await session.invocations('get_flow_dsl')).map((i) => i.args), [{ path: chosen }]);
      assert.deepEqual(await externalEntries(page), []);
    });
  });

  test('after a choice the arrow keys step through the diagram, not through the flows', async () => {
    await withSession(browser, english, async (session) => {
      const { page } = session;
      const chosen = path.join(session.flowsDir, 'hello-velk.velm');
      await page.focus('#flowSelect');
      await page.selectOption('#flowSelect', chosen);
      await waitForFlowLabel(page, 'demo.hello-velk');
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'diagramSection');

      await page.keyboard.press('ArrowRight');
      await page.waitForFunction(() => document.getElementById('stepNavLabel').textContent.startsWith('Element 1/'));
      assert.equal(await page.inputValue('#flowSelect'), chosen);
      assert.deepEqual((await session.invocations('open_flow')).map((i) => i.args), [{ path: chosen }]);
    });
  });

  test('a choice with the keys lets further keys go on choosing; the first Right then steps', async () => {
    // Ways a user reaches the second listed flow from the keyboard.
    const ways = [
      ['Down twice', async (page) => {
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('ArrowDown');
      }],
      ['its name typed', async (page) => {
        await page.keyboard.type('hello-velk-en');
      }],
      ['its list opened with Enter, Down twice, Enter', async (page) => {
        for (const key of ['Enter', 'ArrowDown', 'ArrowDown', 'Enter']) await page.keyboard.press(key);
      }],
    ];
    for (const [way, choose] of ways) {
      await withSession(browser, english, async (session) => {
        const { page } = session;
        const chosen = path.join(session.flowsDir, 'hello-velk-en.velm');
        await page.focus('#flowSelect');
        await choose(page);
        await waitForFlowLabel(page, 'demo.hello-velk-en');
        await page.keyboard.press('ArrowRight');
        assert.match(await page.textContent('#stepNavLabel'), /^Element 1\//, way);
        await page.keyboard.press('ArrowRight');
        assert.match(await page.textContent('#stepNavLabel'), /^Element 2\//, way);
        assert.equal(await page.inputValue('#flowSelect'), chosen, way);
        assert.equal((await session.invocations('open_flow')).at(-1).args.path, chosen, way);
      });
    }
  });

  test('the placeholder follows a language switch', async () => {
    await withSession(browser, english, async ({ page }) => {
      await page.selectOption('#langSwitch', 'de');
      assert.equal((await optionTexts(page))[0], 'Flow wählen…');
    });
  });

  test('a flow that cannot be parsed shows the native text, the load error and keeps running off', async () => {
    const flows = { 'broken.velm': '{ "id": ' };
    await withSession(browser, { ...english, flows }, async (session) => {
      const { page, bridge } = session;
      const broken = path.join(session.flowsDir, 'broken.velm');
      const native = await bridge.invoke('open_flow', { path: broken });
      assert.equal(native.ok, false);
      assert.match(native.error, /^Parse error: /);

      await page.selectOption('#flowSelect', broken);
      const card = page.locator('.modal-backdrop[data-dialog="toolerror"] [role="dialog"]');
      assert.equal(await card.locator('.tool-error-message').textContent(), native.error);
      assert.equal(await card.getAttribute('aria-label'), 'Execution failed');
      assert.equal(await card.locator('.modal-note').textContent(), 'No process result — the call itself failed.');
      assert.equal(await page.innerText('#diagramSection'), 'Error while loading.');
      assert.equal(await page.isDisabled('#runBtn'), true);
      assert.equal(await page.isDisabled('#stepRunBtn'), true);
      assert.equal(await page.isVisible('#diagramFlowLabel'), false);
      assert.deepEqual(await documentItemStates(bridge), [false, false, false, false]);
    });
  });

  test('a flow after a failed one replaces the error dialog, not adds to it', async () => {
    const flows = { 'a-broken.velm': 'neither', 'b-broken.velm': '{' };
    await withSession(browser, { ...english, flows }, async (session) => {
      const { page } = session;
      await page.selectOption('#flowSelect', path.join(session.flowsDir, 'a-broken.velm'));
      await page.waitForSelector('.modal-backdrop');
      // The backdrop covers the selector, so the second file comes as a drop.
      await session.drop([path.join(session.flowsDir, 'b-broken.velm')]);
      await page.waitForFunction(() => document.querySelectorAll('.tool-error-message').length === 1
        && document.querySelector('.tool-error-message').textContent.startsWith('Parse error: invalid JSON'));
      assert.equal(await page.locator('.modal-backdrop').count(), 1);
    });
  });
});

describe('files from outside', () => {
  test('drops open their first flow file in any letter case; other files are ignored', async () => {
    await withSession(browser, english, async (session) => {
      const { page } = session;
      const flow = await outsideFlow(session, 'X.VELM');
      const notes = path.join(session.tmp, 'outside', 'notes.txt');
      await writeFile(notes, 'not a flow');

      await session.drop([notes, flow]);
      await waitForFlowLabel(page, 'demo.hello-velk-en');
      assert.deepEqual((await session.invocations('open_flow')).map((i) => i.args), [{ path: flow }]);
      assert.deepEqual(await externalEntries(page), [{ text: '📂 X', value: flow, selected: true }]);
      assert.equal(await page.isEnabled('#runBtn'), true);

      await session.drop([path.join(session.tmp, 'outside', 'a.txt')]);
      await session.drop([]);
      assert.equal((await session.invocations('open_flow')).length, 1);
      assert.deepEqual(await externalEntries(page), [{ text: '📂 X', value: flow, selected: true }]);
    });
  });

  test('the file dialog keeps a capital extension, filters VELK models and leaves one outside entry', async () => {
    await withSession(browser, english, async (session) => {
      const { page, bridge } = session;
      const first = await outsideFlow(session, 'first.velm');
      const second = await outsideFlow(session, 'Y.VELM');

      await session.drop([first]);
      await waitForFlowLabel(page, 'demo.hello-velk-en');
      assert.deepEqual(await externalEntries(page), [{ text: '📂 first', value: first, selected: true }]);

      await session.queueDialogAnswer('openFile', second);
      assert.deepEqual(await bridge.chooseMenuItem('open'), { ok: true, activation: 'emitted' });
      await page.waitForFunction((p) => window.__velkTest.invocations.some((i) => i.command === 'open_flow' && i.args.path === p), second);
      await waitForFlowLabel(page, 'demo.hello-velk-en');
      assert.deepEqual(await externalEntries(page), [{ text: '📂 Y.VELM', value: second, selected: true }]);
      const dialogCalls = await page.evaluate(() => window.__velkTest.dialogCalls);
      assert.deepEqual(dialogCalls, [{ kind: 'openFile', options: { filters: [{ name: 'VELK Model', extensions: ['velm'] }] } }]);

      // Ctrl+O opens the dialog too; cancelling it changes nothing.
      await page.locator('#diagramSection').click();
      await page.keyboard.press('Control+o');
      await page.waitForFunction(() => window.__velkTest.dialogCalls.length === 2);
      assert.equal((await session.invocations('open_flow')).length, 2);
      assert.deepEqual(await externalEntries(page), [{ text: '📂 Y.VELM', value: second, selected: true }]);
    });
  });

  test('a file handed over at start is opened like a drop', async () => {
    const options = {
      ...english,
      flows: { 'Pending.VELM': demoFlow },
      answers: ({ flowsDir }) => ({ take_pending_open: { value: path.join(flowsDir, 'Pending.VELM') } }),
    };
    await withSession(browser, options, async (session) => {
      const pending = path.join(session.flowsDir, 'Pending.VELM');
      await waitForFlowLabel(session.page, 'demo.hello-velk-en');
      assert.deepEqual(await externalEntries(session.page), [{ text: '📂 Pending', value: pending, selected: true }]);
    });
  });

  test('a pending path that is no flow file, or none, opens nothing', async () => {
    for (const answer of [{ value: '/tmp/notes.txt' }, { value: null }, { error: 'x' }]) {
      await withSession(browser, { ...english, answers: { take_pending_open: answer } }, async (session) => {
        assert.deepEqual(await session.invocations('open_flow'), [], JSON.stringify(answer));
        assert.deepEqual(await externalEntries(session.page), []);
      });
    }
  });
});

describe('closing', () => {
  test('"menu:close_flow" returns to the empty state and switches the document items off', async () => {
    await withSession(browser, english, async (session) => {
      const { page, bridge } = session;
      const flow = await outsideFlow(session, 'outside.velm');
      await session.drop([flow]);
      await waitForFlowLabel(page, 'demo.hello-velk-en');
      assert.deepEqual(await documentItemStates(bridge), [true, true, true, true]);

      assert.deepEqual(await bridge.chooseMenuItem('close_flow'), { ok: true, activation: 'emitted' });
      await page.waitForFunction(() => document.getElementById('runBtn').disabled);
      assert.equal(await page.innerText('#diagramSection'), 'Pick a flow from the selector.');
      assert.equal(await page.isDisabled('#stepRunBtn'), true);
      assert.equal(await page.isVisible('#diagramFlowLabel'), false);
      assert.equal(await page.inputValue('#flowSelect'), '');
      assert.deepEqual(await externalEntries(page), []);
      await page.waitForFunction(() => window.__velkTest.invocations.some((i) => i.command === 'set_doc_menu_enabled'));
      assert.deepEqual((await session.invocations('set_doc_menu_enabled')).map((i) => i.args), [{ enabled: false }]);
      assert.deepEqual(await documentItemStates(bridge), [false, false, false, false]);
      // The native side now refuses the closed item's click.
      assert.deepEqual(await bridge.chooseMenuItem('close_flow'), { ok: true, activation: 'disabled' });
    });
  });
});

describe('markup in names and flows', () => {
  const imgName = `<img src=x onerror=window.__pwned=1> "q" 'a' &.velm`;
  const boldName = '<b>x<b>&.velm';

  test('file names and the hostile flow show literally and run nothing', async () => {
    await withSession(browser, english, async (session) => {
      const { page } = session;
      await mkdir(session.flowsDir, { recursive: true });
      const hostile = path.join(fixturesDir, 'hostile', 'hostile.velm');
      await copyFile(hostile, path.join(session.flowsDir, imgName));
      await copyFile(hostile, path.join(session.flowsDir, boldName));
      await page.reload();
      await page.waitForSelector('html[data-ready]', { state: 'attached' });
      await page.evaluate(() => window.__velkTest.eventsReady);

      const texts = await optionTexts(page);
      assert.ok(texts.includes(`<img src=x onerror=window.__pwned=1> "q" 'a' &`), texts.join(' | '));
      assert.ok(texts.includes('<b>x<b>&'), texts.join(' | '));

      await page.selectOption('#flowSelect', path.join(session.flowsDir, imgName));
      const flowId = `<img src=x onerror=window.__pwned=1>"'&flow`;
      await waitForFlowLabel(page, flowId);
      assert.ok((await page.innerText('#diagramSection')).length > 0);

      // A drop of the same file under its markup name: the outside entry too.
      const outside = path.join(session.tmp, imgName);
      await copyFile(hostile, outside);
      await session.drop([outside]);
      await page.waitForFunction((p) => window.__velkTest.invocations.filter((i) => i.command === 'open_flow' && i.args.path === p).length === 1, outside);
      await waitForFlowLabel(page, flowId);
      assert.deepEqual((await externalEntries(page)).map((e) => e.text), [`📂 <img src=x onerror=window.__pwned=1> "q" 'a' &`]);

      assert.equal(await page.locator('img, b').count(), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
    });
  });
});
