// Lines that must hold together at the window's usual size (1200 px) and at
// its smallest (880 px): the diagram pane's header with a long status text,
// the step run's navigation bar and a paused run in the run list. Boxes are
// measured as the page lays them out.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { fixturesDir, launchBrowser, withSession } from './harness.mjs';
import { closeDialog, runFlows, runToEnd, showFlow } from './run_support.mjs';

let browser;
let flows;
before(async () => {
  browser = await launchBrowser();
  flows = await runFlows('ask-text.velm');
  flows['fails-third.velm'] = await readFile(path.join(fixturesDir, 'diagram', 'fails-third.velm'), 'utf8');
});
after(async () => {
  await browser?.close();
});

const sizes = [
  { width: 1200, height: 800 },
  { width: 880, height: 600 },
];

function session(viewport, lang = 'en') {
  return { config: { lang, theme: 'light' }, flows, viewport };
}

// Boxes of `selector`'s elements and whether each one's text runs past it.
function boxes(page, selector) {
  return page.$$eval(selector, (elements) => elements.map((element) => {
    const box = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    // One rectangle per line the text takes.
    const range = document.createRange();
    range.selectNodeContents(element);
    const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
    return {
      id: element.id || element.className,
      text: element.textContent,
      title: element.getAttribute('title'),
      left: box.left,
      right: box.right,
      top: box.top,
      bottom: box.bottom,
      width: box.width,
      lines: lines.size,
      cut: element.scrollWidth > element.clientWidth,
      overflow: style.textOverflow,
      shown: !element.hidden && box.width > 0,
    };
  }));
}

async function box(page, selector) {
  const [found] = await boxes(page, selector);
  assert.ok(found, `nothing matches ${selector}`);
  return found;
}

function inside(inner, outer, what) {
  assert.ok(inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5
    && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5,
  `${what}: ${JSON.stringify(inner)} lies outside ${JSON.stringify(outer)}`);
}

describe('the diagram pane header', () => {
  test('a long status text is cut with an ellipsis, keeps its whole text as tooltip, and leaves the flow label and the zoom in view', async () => {
    const error = `not an absolute path: ${'very/long/folder/'.repeat(12)}target.txt`;
    for (const viewport of sizes) {
      for (const lang of ['de', 'en']) {
        await withSession(browser, session(viewport, lang), async (s) => {
          const { page, bridge } = s;
          await showFlow(s, 'ask-text.velm');
          await page.evaluate((text) => {
            window.__velkTest.openerFailure = text;
          }, error);
          await bridge.chooseMenuItem('reveal');
          await page.waitForFunction(() => !document.getElementById('saveStatus').hidden);
          const where = `${viewport.width} px, ${lang}`;

          const header = await box(page, '.step-pane .pane-header');
          const status = await box(page, '#saveStatus');
          const label = await box(page, '#diagramFlowLabel');
          const zoom = await box(page, '.step-pane .zoom-control');
          for (const button of await boxes(page, '.step-pane .zoom-btn')) inside(button, header, `${button.text} at ${where}`);
          inside(zoom, header, `zoom at ${where}`);
          inside(status, header, `status at ${where}`);
          assert.ok(status.right <= zoom.left, `the status runs under the zoom at ${where}`);

          const prefix = lang === 'de' ? 'Reveal-Fehler: ' : 'Reveal error: ';
          assert.equal(status.text, prefix + error);
          assert.equal(status.title, status.text, where);
          assert.equal(status.cut, true, where);
          assert.equal(status.overflow, 'ellipsis', where);
          assert.equal(status.lines, 1, where);

          // The flow's name stays in view, whole where the pane has room.
          assert.equal(label.text, 'test.ask-text 📄');
          assert.ok(label.width >= 40 && status.width >= 40, `${where} ${JSON.stringify([label, status])}`);
          if (viewport.width >= 1200) assert.equal(label.cut, false, where);
          assert.equal(label.title, label.text);
        });
      }
    }
  });
});

describe('the navigation bar of a step run', () => {
  test('its buttons stay on one line inside the bar after a run to the failing end', async () => {
    for (const viewport of sizes) {
      await withSession(browser, session(viewport), async (s) => {
        const { page } = s;
        await showFlow(s, 'fails-third.velm');
        await page.click('#stepRunBtn');
        await page.click('#stepEndBtn');
        await page.waitForSelector('.modal-backdrop[data-dialog="result"]', { timeout: 60_000 });
        await closeDialog(page, 'result');
        await page.waitForFunction(() => document.getElementById('stepNavLabel').textContent.startsWith('Element 3/5'));

        const nav = await box(page, '#stepNav');
        const buttons = (await boxes(page, '#stepNav .nav-btn')).filter((b) => b.shown);
        assert.deepEqual(buttons.map((b) => b.text), ['‹', '›', '⤇', '✎ Input', '↺ Reset', '✕']);
        const heights = new Set(buttons.map((b) => Math.round(b.bottom - b.top)));
        for (const button of buttons) {
          const where = `${button.text} at ${viewport.width} px`;
          inside(button, nav, where);
          assert.equal(button.lines, 1, where);
          assert.equal(button.cut, false, where);
        }
        assert.equal(heights.size, 1, [...heights].join(', '));
        const label = await box(page, '#stepNavLabel');
        inside(label, nav, `label at ${viewport.width} px`);
        assert.equal(label.title, label.text);
      });
    }
  });
});

describe('the run list', () => {
  test('a paused run shows its status on one line, whole, with its time and id in the row', async () => {
    for (const viewport of sizes) {
      await withSession(browser, session(viewport), async (s) => {
        const { page } = s;
        await showFlow(s, 'ask-text.velm');
        await runToEnd(page, 'awaiting');
        await page.click('#histTabBtn');
        await page.waitForSelector('#historyList .hist-row');

        const row = await box(page, '#historyList .hist-row');
        const [status, time, id] = await boxes(page, '#historyList .hist-row > span');
        assert.equal(status.text, 'awaiting');
        for (const part of [status, time, id]) {
          const where = `${part.text} at ${viewport.width} px`;
          inside(part, row, where);
          assert.equal(part.lines, 1, where);
          assert.equal(part.cut, false, `${where} ${JSON.stringify([status, time, id, row])}`);
        }
        assert.match(time.text, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
        assert.equal(id.text.length, 8);
      });
    }
  });
});
