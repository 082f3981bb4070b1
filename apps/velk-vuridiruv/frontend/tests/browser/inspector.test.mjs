// The inspector, the context pane and the trace replay in a real browser:
// keyboard and click navigation over an opened flow, definition rows, the
// key order and flash of contexts, reference links through the opener, and
// the injection fixture in every place these views show data.

import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { callPageModule, diagramFlows, openFlow, shownBoxes } from './diagram_support.mjs';
import { fixturesDir, launchBrowser, withSession } from './harness.mjs';

const CONTEXT = '/js/views/context_pane.js';

let browser;
let flows;
before(async () => {
  browser = await launchBrowser();
  flows = await diagramFlows('five-steps.velm');
});
after(async () => {
  await browser?.close();
});

const english = () => ({ config: { lang: 'en', theme: 'light' }, flows });

function navBar(page) {
  return page.evaluate(() => ({
    shown: !document.getElementById('stepNav').hidden,
    label: document.getElementById('stepNavLabel').textContent,
    back: !document.getElementById('stepPrevBtn').disabled,
    next: !document.getElementById('stepNextBtn').disabled,
  }));
}

// The context pane: its title and [term, value] of each row.
function contextPane(page) {
  return page.evaluate(() => ({
    title: document.getElementById('contextPaneHeader').textContent,
    rows: [...document.querySelectorAll('#contextList dt')].map((dt) => [dt.textContent, dt.nextElementSibling?.textContent]),
    fresh: [...document.querySelectorAll('#contextList dt.context-new')].map((dt) => dt.textContent),
    hint: document.querySelector('#contextList .context-hint')?.textContent ?? null,
  }));
}

// [key as written, value] of each context row.
function contextKeys(page) {
  return page.$$eval('#contextList dt', (terms) => terms.map((dt) => [dt.title, dt.nextElementSibling?.textContent]));
}

const pulsing = async (page) => (await shownBoxes(page)).filter((b) => b.live).map((b) => b.index);

describe('inspector', () => {
  test('after loading nothing is chosen; Right chooses step 0, which pulses, and its rows follow in order', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await openFlow(session, 'five-steps.velm');
      assert.deepEqual(await navBar(page), { shown: true, label: 'Element –/5', back: false, next: true });
      const start = await contextPane(page);
      assert.deepEqual([start.title, start.hint], ['Definition (static)', "Select an element (click or 'Next ›')…"]);
      assert.deepEqual(await pulsing(page), []);

      await page.keyboard.press('ArrowRight');
      assert.deepEqual(await navBar(page), { shown: true, label: 'Element 1/5 · five.set.name · set', back: false, next: true });
      assert.deepEqual(await pulsing(page), [0]);
      assert.deepEqual((await contextPane(page)).rows, [
        ['Kind', 'set'],
        ['Title', 'Name setzen'],
        ['Description', 'Der Name der Engine'],
        ['Key', 'name'],
        ['Value', 'VELK'],
        ['Reads', '—'],
        ['Writes', 'name'],
        ['Exit contract', '{"fields":[{"contains":null,"key":"name","max":null,"min":null,"min_len":null,"required":true,"type":null}]}'],
      ]);
    });
  });

  test('arrow keys do nothing while the focus is in a text field or list box', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await openFlow(session, 'five-steps.velm');
      await page.keyboard.press('ArrowRight');
      // A text field of the page's own kind, as the await and settings views have.
      await page.evaluate(() => {
        const field = document.createElement('input');
        field.type = 'text';
        field.id = 'probeField';
        document.querySelector('.context-pane').append(field);
      });
      await page.focus('#probeField');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowLeft');
      assert.equal((await navBar(page)).label, 'Element 1/5 · five.set.name · set');
      await page.focus('#langSwitch');
      await page.keyboard.press('ArrowRight');
      assert.equal((await navBar(page)).label, 'Element 1/5 · five.set.name · set');
    });
  });

  test('an object parameter shows as compact JSON; the last step keeps next disabled; a click chooses a box', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await openFlow(session, 'five-steps.velm');
      await page.click('.flow-node[data-step-index="2"]');
      assert.equal((await navBar(page)).label, 'Element 3/5 · five.set.options · set');
      assert.deepEqual(await pulsing(page), [2]);
      const rows = Object.fromEntries((await contextPane(page)).rows);
      assert.equal(rows.Value, '{"a":1,"b":[true,null]}');

      await page.click('#stepNextBtn');
      await page.click('#stepNextBtn');
      assert.deepEqual(await navBar(page), { shown: true, label: 'Element 5/5 · five.set.long · set', back: true, next: false });
      await page.keyboard.press('ArrowRight');
      assert.equal((await navBar(page)).label, 'Element 5/5 · five.set.long · set');
      await page.click('#stepPrevBtn');
      assert.equal((await navBar(page)).label, 'Element 4/5 · five.set.markup · set');
    });
  });

  test('the close button leaves the inspector; box clicks then choose nothing', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await openFlow(session, 'five-steps.velm');
      await page.click('.flow-node[data-step-index="1"]');
      await page.click('#stepNavClose');
      assert.equal((await navBar(page)).shown, false);
      assert.equal((await contextPane(page)).title, 'Context');
      assert.deepEqual(await pulsing(page), []);
      await page.click('.flow-node[data-step-index="3"]');
      await page.keyboard.press('ArrowRight');
      assert.equal((await navBar(page)).shown, false);
      assert.deepEqual(await pulsing(page), []);
    });
  });

  test('a language switch relabels the chosen definition', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await openFlow(session, 'five-steps.velm');
      await page.keyboard.press('ArrowRight');
      await page.selectOption('#langSwitch', 'de');
      const pane = await contextPane(page);
      assert.equal(pane.title, 'Definition (statisch)');
      assert.deepEqual(pane.rows.map(([term]) => term).slice(0, 3), ['Art', 'Titel', 'Beschreibung']);
    });
  });
});

describe('context pane', () => {
  const render = (page, context) => callPageModule(page, CONTEXT, 'renderContext', context);

  test('keys keep their first place; only keys new since the last drawing flash', async () => {
    await withSession(browser, english(), async ({ page }) => {
      await render(page, { a: 1, b: 'x' });
      assert.deepEqual(await contextPane(page), { title: 'Context', rows: [['A', '1'], ['B', 'x']], fresh: ['A', 'B'], hint: null });
      await render(page, { b: 'x' });
      assert.deepEqual((await contextPane(page)).rows, [['B', 'x']]);
      assert.deepEqual((await contextPane(page)).fresh, []);
      await render(page, { b: 'y', a: true });
      assert.deepEqual((await contextPane(page)).rows, [['A', 'yes'], ['B', 'y']]);
      assert.deepEqual((await contextPane(page)).fresh, ['A']);
    });
  });

  test('an empty context shows the empty text; the next context flashes every key', async () => {
    await withSession(browser, english(), async ({ page }) => {
      await render(page, { customer_name: 'Ada', orderId: 7 });
      await render(page, {});
      assert.equal((await contextPane(page)).hint, 'Context is empty');
      await render(page, { orderId: 7, customer_name: 'Ada' });
      const pane = await contextPane(page);
      assert.deepEqual(pane.rows, [['Order-Id', '7'], ['Customer-Name', 'Ada']]);
      assert.deepEqual(pane.fresh, ['Order-Id', 'Customer-Name']);
    });
  });

  test('references open through the opener by their kind; a failure shows in the save status', async () => {
    await withSession(browser, english(), async ({ page }) => {
      await render(page, {
        doc: { $ref: 'https://example.org/a', label: 'Handbuch' },
        data: { $ref: 'file:///data/a%20b.txt' },
        tool: { $ref: '/usr/local/bin/tool.sh' },
        list: [{ $ref: '/data/x.txt' }],
      });
      const links = await page.$$eval('#contextList .ref-link', (nodes) => nodes.map((n) => [n.textContent, n.title]));
      assert.deepEqual(links, [
        ['Handbuch · https://example.org/a', 'https://example.org/a'],
        ['file:///data/a%20b.txt', 'file:///data/a%20b.txt'],
        ['/usr/local/bin/tool.sh', '/usr/local/bin/tool.sh'],
      ]);
      // Nothing opens by itself.
      assert.deepEqual(await page.evaluate(() => window.__velkTest.openerCalls), []);
      for (const link of await page.$$('#contextList .ref-link')) await link.click();
      assert.deepEqual(await page.evaluate(() => window.__velkTest.openerCalls), [
        { method: 'openUrl', target: 'https://example.org/a' },
        { method: 'openPath', target: '/data/a b.txt' },
        { method: 'revealItem', target: '/usr/local/bin/tool.sh' },
      ]);

      await page.evaluate(() => {
        window.__velkTest.openerFailure = 'No application is registered as handling this file';
      });
      await page.click('#contextList .ref-link >> nth=1');
      await page.waitForSelector('#saveStatus:not([hidden])');
      assert.deepEqual(await page.$eval('#saveStatus', (s) => [s.textContent, s.classList.contains('save-status-error')]),
        ['Could not open ref: No application is registered as handling this file', true]);
      assert.equal((await contextPane(page)).rows.length, 4);
    });
  });
});

describe('trace replay', () => {
  test('a record whose element is not in the view leaves every box pending and shows its context', async (t) => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      const runsDir = path.join(session.flowsDir, 'runs', 'five-steps');
      await mkdir(runsDir, { recursive: true });
      const trace = await readFile(path.join(fixturesDir, 'diagram', 'replay.velktrace'), 'utf8');
      const runId = JSON.parse(trace).run_id;
      await writeFile(path.join(runsDir, `${runId}.velktrace`), trace);
      await openFlow(session, 'five-steps.velm');

      const loaded = await session.bridge.invoke('load_trace', { flowPath: path.join(session.flowsDir, 'five-steps.velm'), runId });
      if (!loaded.ok && loaded.error === 'not built yet') {
        t.skip('"load_trace" answers "not built yet" in this bridge');
        return;
      }
      assert.equal(loaded.ok, true, JSON.stringify(loaded));
      await page.evaluate(async ([flowPath, id]) => {
        const host = await import('/js/host.js');
        const { runAction } = await import('/js/actions.js');
        const traceAnswer = await host.invoke('load_trace', { flowPath, runId: id });
        runAction('startTraceReplay', traceAnswer.records);
      }, [path.join(session.flowsDir, 'five-steps.velm'), runId]);

      assert.deepEqual(await navBar(page), { shown: true, label: 'Step 1/2 · gone.from.the.flow · ok', back: false, next: true });
      assert.deepEqual((await shownBoxes(page)).map((b) => b.state), ['pending', 'pending', 'pending', 'pending', 'pending']);
      assert.deepEqual(await contextPane(page), {
        title: 'Context (run)', rows: [['Alpha', '1'], ['Zeta', 'old']], fresh: ['Alpha', 'Zeta'], hint: null,
      });

      await page.keyboard.press('ArrowRight');
      assert.equal((await navBar(page)).label, 'Step 2/2 · five.set.options · failed');
      assert.deepEqual((await shownBoxes(page)).map((b) => b.state), ['completed', 'completed', 'failed', 'pending', 'pending']);
      const pane = await contextPane(page);
      assert.deepEqual(pane.rows, [['Alpha', '1'], ['Zeta', 'old'], ['Options', '{"a":1}']]);
      assert.deepEqual(pane.fresh, ['Options']);
    });
  });
});

describe('injection fixture', () => {
  const X = '<img src=x onerror=window.__pwned=1>"\'&';

  test('hostile ids, titles, keys and values show literally in boxes, rows and the context', async () => {
    const hostileFlow = await readFile(path.join(fixturesDir, 'hostile', 'hostile.velm'), 'utf8');
    const hostileTrace = JSON.parse(await readFile(path.join(fixturesDir, 'hostile', 'hostile.velktrace'), 'utf8'));
    await withSession(browser, { config: { lang: 'en' }, flows: { 'hostile.velm': hostileFlow } }, async (session) => {
      const { page } = session;
      await openFlow(session, 'hostile.velm');

      const boxes = await shownBoxes(page);
      assert.deepEqual(boxes.map((b) => b.id), [`${X}set`, `${X}await`]);
      const tooltips = await page.$$eval('.flow-node > title', (titles) => titles.map((n) => n.textContent));
      assert.equal(tooltips[0], `${X} title\n${X} description`);
      assert.equal(tooltips[1], `${X} request`);
      assert.equal(await page.$eval('.flow-section-header > title', (n) => n.textContent), `${X} Meilenstein`);

      await page.click('.flow-node >> nth=0');
      const rows = Object.fromEntries((await contextPane(page)).rows);
      assert.equal(rows.Title, `${X} title`);
      assert.equal(rows.Key, `${X}key`);
      assert.equal(rows.Value, `${X}value`);
      assert.ok((await navBar(page)).label.includes(`${X}set`));

      await callPageModule(page, CONTEXT, 'renderContext', hostileTrace.records[0].context_state);
      assert.deepEqual(await contextKeys(page), [
        [`${X}key`, `${X}value`],
        [`list${X}`, `${X}, 1, yes`],
        [`object${X}`, JSON.stringify({ [X]: X })],
        [`ref${X}`, `${X}label · https://example.org/${X}`],
        [`ref_file${X}`, `file:///tmp/${X}.txt`],
      ]);
      // The shown form of a key changes "_" and capitals, never the markup characters.
      assert.equal((await contextPane(page)).rows[1][0], 'List<img src=x onerror=window.--Pwned=1>"\'&');
      const links = await page.$$eval('#contextList .ref-link', (nodes) => nodes.map((n) => [n.textContent, n.title]));
      assert.deepEqual(links[0], [`${X}label · https://example.org/${X}`, `https://example.org/${X}`]);

      assert.equal(await page.$$eval('img', (images) => images.length), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
    });
  });
});
