// The inspector, the context pane and the trace replay in a real browser:
// keyboard and click navigation over an opened flow, definition rows, the
// key order and flash of contexts, reference links through the opener, and
// the injection fixture in every place these views show data.

import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { diagramFlows, openFlow, shownBoxes } from './diagram_support.mjs';
import { fixturesDir, launchBrowser, withSession } from './harness.mjs';
import { runsDirOf } from './run_support.mjs';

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

// Puts `files` ({name: text}) into the runs directory of `flowFile` with
// `entries` as its manifest, as runs of the flow leave them.
async function storeRunFiles(session, flowFile, files, entries) {
  const runsDir = runsDirOf(session, flowFile);
  await mkdir(runsDir, { recursive: true });
  for (const [name, text] of Object.entries(files)) await writeFile(path.join(runsDir, name), text);
  await writeFile(path.join(runsDir, 'manifest.json'), JSON.stringify(entries));
}

// Adds a stored run of `flowFile` with one record per context, each on the
// flow's steps in turn, as the newest run of the flow; gives its run id.
let storedRuns = 0;
async function storeRun(session, flowFile, contexts) {
  const steps = ['five.set.name', 'five.set.count', 'five.set.options', 'five.set.markup', 'five.set.long'];
  storedRuns += 1;
  const runId = `${String(storedRuns).padStart(8, '0')}-0000-4000-8000-000000000000`;
  const started = `2025-03-14T09:${String(storedRuns % 60).padStart(2, '0')}:00Z`;
  const trace = {
    run_id: runId, flow_id: 'test.five-steps', flow_version: '1.0.0', started_at: started, finished_at: started, status: 'ok',
    records: contexts.map((context, seq) => ({
      seq, element_id: steps[seq], kind: 'set', start_time: started, end_time: started, context_state: context, status: 'ok',
    })),
  };
  const manifest = path.join(runsDirOf(session, flowFile), 'manifest.json');
  const entries = JSON.parse(await readFile(manifest, 'utf8').catch(() => '[]'));
  entries.push({ run_id: runId, started_at: started, status: 'ok', flow_id: trace.flow_id, file: `${runId}.velktrace` });
  await storeRunFiles(session, flowFile, { [`${runId}.velktrace`]: JSON.stringify(trace, null, 2) }, entries);
  return runId;
}

// Opens the run `runId` at the top of the run list (the newest); its replay
// stands at the first record.
async function replayNewestRun(page, runId) {
  await page.click('#histTabBtn');
  await page.waitForFunction((id) => document.querySelector('#historyList > li')?.getAttribute('data-run-id') === id, runId);
  // The trail rows of an earlier replay stay until the new ones replace them.
  await page.evaluate(() => {
    window.__rowsBefore = document.getElementById('trailList').firstElementChild;
  });
  await page.click('#historyList > li >> nth=0');
  await page.waitForFunction(() => {
    const first = document.getElementById('trailList').firstElementChild;
    return !document.getElementById('trailPanel').hidden && first !== window.__rowsBefore
      && first?.classList.contains('step-rec-row');
  });
}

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

  test('an open dialog has the keyboard: keys and menu items leave the page behind it alone, Tab stays in the card', async () => {
    await withSession(browser, english(), async (session) => {
      const { page, bridge } = session;
      const about = '[data-dialog="about"]';
      const help = '[data-dialog="help"]';
      const dialogOfFocus = () => page.evaluate(() => document.activeElement?.closest('.modal-backdrop')?.dataset.dialog ?? null);
      await openFlow(session, 'five-steps.velm');
      await page.keyboard.press('ArrowRight');
      const chosen = await navBar(page);
      assert.equal(chosen.label, 'Element 1/5 · five.set.name · set');

      await bridge.chooseMenuItem('about');
      await page.waitForSelector(about);
      for (const key of ['ArrowRight', 'ArrowLeft', 'Control+o', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
        await page.keyboard.press(key);
        assert.equal(await dialogOfFocus(), 'about', key);
      }
      // A menu item that acts on the page waits; one that opens a dialog opens
      // it on top. Menu events arrive in order, so once help is there the open
      // item has been handled.
      await bridge.chooseMenuItem('open');
      await bridge.chooseMenuItem('help');
      await page.waitForSelector(help);
      await page.click(`${help} .modal-actions button`);
      await page.waitForSelector(help, { state: 'detached' });
      assert.equal(await dialogOfFocus(), 'about');
      // Focus put behind the card by a script goes back to the card.
      await page.focus('#runBtn');
      assert.equal(await dialogOfFocus(), 'about');
      await page.keyboard.press('Escape');
      await page.waitForSelector(about, { state: 'detached' });

      assert.deepEqual(await navBar(page), chosen);
      assert.deepEqual(await page.evaluate(() => window.__velkTest.dialogCalls), []);
      await page.keyboard.press('ArrowRight');
      assert.equal((await navBar(page)).label, 'Element 2/5 · five.set.count · set');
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

  test('after a choice in the language drop-down, by pointer or by keys, the arrow keys step', async () => {
    const ways = [
      ['pointer', async (page) => {
        await page.click('#langSwitch');
        await page.selectOption('#langSwitch', 'de');
      }],
      ['keys', async (page) => {
        await page.focus('#langSwitch');
        await page.keyboard.press('ArrowUp');
      }],
    ];
    for (const [way, choose] of ways) {
      await withSession(browser, english(), async (session) => {
        const { page } = session;
        await openFlow(session, 'five-steps.velm');
        await page.keyboard.press('ArrowRight');
        await choose(page);
        await page.waitForFunction(() => document.documentElement.lang === 'de');
        await page.keyboard.press('ArrowRight');
        assert.equal((await navBar(page)).label, 'Element 2/5 · five.set.count · set', way);
        await page.keyboard.press('ArrowRight');
        await page.keyboard.press('ArrowLeft');
        assert.equal((await navBar(page)).label, 'Element 2/5 · five.set.count · set', way);
        assert.equal(await page.inputValue('#langSwitch'), 'de', way);
        assert.equal((await contextPane(page)).title, 'Definition (statisch)', way);
      });
    }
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
  // Key order and flashes across contexts that lose keys: no flow step
  // removes a key, so these contexts come from stored runs, replayed record
  // by record.
  test('keys keep their first place; only keys new since the last drawing flash', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await openFlow(session, 'five-steps.velm');
      await replayNewestRun(page, await storeRun(session, 'five-steps.velm', [{ a: 1, b: 'x' }, { b: 'x' }, { b: 'y', a: true }]));
      assert.deepEqual(await contextPane(page), { title: 'Context (run)', rows: [['A', '1'], ['B', 'x']], fresh: ['A', 'B'], hint: null });
      await page.keyboard.press('ArrowRight');
      assert.deepEqual((await contextPane(page)).rows, [['B', 'x']]);
      assert.deepEqual((await contextPane(page)).fresh, []);
      await page.keyboard.press('ArrowRight');
      assert.deepEqual((await contextPane(page)).rows, [['A', 'yes'], ['B', 'y']]);
      assert.deepEqual((await contextPane(page)).fresh, ['A']);

      // A key seen first keeps its place before keys that sort before it.
      await replayNewestRun(page, await storeRun(session, 'five-steps.velm', [{ zeta: 1 }, { alpha: 2, zeta: 1 }]));
      await page.keyboard.press('ArrowRight');
      assert.deepEqual(await contextPane(page), {
        title: 'Context (run)', rows: [['Zeta', '1'], ['Alpha', '2']], fresh: ['Alpha'], hint: null,
      });
    });
  });

  test('an empty context shows the empty text; the next context flashes every key in its own order', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await openFlow(session, 'five-steps.velm');
      const runId = await storeRun(session, 'five-steps.velm', [
        { orderId: 7 }, { customer_name: 'Ada', orderId: 7 }, {}, { orderId: 7, customer_name: 'Ada' },
      ]);
      await replayNewestRun(page, runId);
      await page.keyboard.press('ArrowRight');
      assert.deepEqual((await contextPane(page)).rows, [['Order-Id', '7'], ['Customer-Name', 'Ada']]);
      await page.keyboard.press('ArrowRight');
      assert.equal((await contextPane(page)).hint, 'Context is empty');
      await page.keyboard.press('ArrowRight');
      // The order seen before the empty context is forgotten.
      const pane = await contextPane(page);
      assert.deepEqual(pane.rows, [['Customer-Name', 'Ada'], ['Order-Id', '7']]);
      assert.deepEqual(pane.fresh, ['Customer-Name', 'Order-Id']);
    });
  });

  test('references open through the opener by their kind; a failure shows in the save status', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await openFlow(session, 'five-steps.velm');
      const runId = await storeRun(session, 'five-steps.velm', [{
        doc: { $ref: 'https://example.org/a', label: 'Handbuch' },
        data: { $ref: 'file:///data/a%20b.txt' },
        tool: { $ref: '/usr/local/bin/tool.sh' },
        list: [{ $ref: '/data/x.txt' }],
      }]);
      await replayNewestRun(page, runId);
      const links = await page.$$eval('#contextList .ref-link', (nodes) => nodes.map((n) => [n.textContent, n.title]));
      assert.deepEqual(links, [
        ['file:///data/a%20b.txt', 'file:///data/a%20b.txt'],
        ['Handbuch · https://example.org/a', 'https://example.org/a'],
        ['/usr/local/bin/tool.sh', '/usr/local/bin/tool.sh'],
      ]);
      // Nothing opens by itself.
      assert.deepEqual(await page.evaluate(() => window.__velkTest.openerCalls), []);
      for (const link of await page.$$('#contextList .ref-link')) await link.click();
      assert.deepEqual(await page.evaluate(() => window.__velkTest.openerCalls), [
        { method: 'openPath', target: '/data/a b.txt' },
        { method: 'openUrl', target: 'https://example.org/a' },
        { method: 'revealItem', target: '/usr/local/bin/tool.sh' },
      ]);

      await page.evaluate(() => {
        window.__velkTest.openerFailure = 'No application is registered as handling this file';
      });
      await page.click('#contextList .ref-link >> nth=0');
      await page.waitForSelector('#saveStatus:not([hidden])');
      assert.deepEqual(await page.$eval('#saveStatus', (s) => [s.textContent, s.classList.contains('save-status-error')]),
        ['Could not open ref: No application is registered as handling this file', true]);
      assert.equal((await contextPane(page)).rows.length, 4);
    });
  });
});

describe('trace replay', () => {
  test('a record whose element is not in the view leaves every box pending and shows its context', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      const trace = await readFile(path.join(fixturesDir, 'diagram', 'replay.velktrace'), 'utf8');
      const runId = JSON.parse(trace).run_id;
      await storeRunFiles(session, 'five-steps.velm', { [`${runId}.velktrace`]: trace }, [{
        run_id: runId, started_at: '2025-03-14T09:26:53Z', status: 'ok', flow_id: 'test.five-steps', file: `${runId}.velktrace`,
      }]);
      await openFlow(session, 'five-steps.velm');

      const loaded = await session.bridge.invoke('load_trace', { flowPath: path.join(session.flowsDir, 'five-steps.velm'), runId });
      assert.equal(loaded.ok, true, JSON.stringify(loaded));
      await replayNewestRun(page, runId);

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
    const hostileTrace = await readFile(path.join(fixturesDir, 'hostile', 'hostile.velktrace'), 'utf8');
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

      const stored = JSON.parse(await readFile(path.join(fixturesDir, 'hostile', 'hostile.manifest.json'), 'utf8'));
      await storeRunFiles(session, 'hostile.velm', { 'hostile.velktrace': hostileTrace }, stored);
      await replayNewestRun(page, stored[0].run_id);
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
