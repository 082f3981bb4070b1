// Lines that must hold together at the window's usual size (1200 px) and at
// its smallest (880 px): the diagram pane's header with a long status text,
// the step run's navigation bar and a paused run in the run list; and the
// diagram's boxes, which must stay in their own column. Boxes are measured as
// the page lays them out.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { fixturesDir, launchBrowser, repoRoot, withSession } from './harness.mjs';
import { closeDialog, runFlows, runToEnd, showFlow } from './run_support.mjs';

let browser;
let flows;
before(async () => {
  browser = await launchBrowser();
  flows = await runFlows('ask-text.velm');
  for (const name of ['fails-third.velm', 'long-titles.velm']) {
    flows[name] = await readFile(path.join(fixturesDir, 'diagram', name), 'utf8');
  }
  for (const name of ['hello-velk.velm', 'hello-velk-en.velm']) {
    flows[name] = await readFile(path.join(repoRoot, 'demo-flows', name), 'utf8');
  }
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

describe('the diagram', () => {
  // The page of the smallest window (880 by 600, less the native menu bar
  // above the page), a little more, and the usual window.
  const diagramSizes = [
    { width: 880, height: 575 },
    { width: 900, height: 600 },
    { width: 1200, height: 800 },
  ];

  // The diagram section's visible box (inside its borders and scroll bars),
  // the panes beside it, and the boxes and section headers of the picture.
  function diagramGeometry(page) {
    return page.evaluate(() => {
      const rect = (element) => {
        const box = element.getBoundingClientRect();
        return { left: box.left, right: box.right, top: box.top, bottom: box.bottom };
      };
      const section = document.getElementById('diagramSection');
      const outer = section.getBoundingClientRect();
      const left = outer.left + section.clientLeft;
      const top = outer.top + section.clientTop;
      return {
        section: rect(section),
        visible: { left, right: left + section.clientWidth, top, bottom: top + section.clientHeight },
        scrolls: { x: section.scrollWidth > section.clientWidth },
        picture: rect(section.querySelector('svg.flow-diagram')),
        trail: rect(document.querySelector('.trail-pane')),
        context: rect(document.querySelector('.context-pane')),
        items: [...section.querySelectorAll('.flow-node, .flow-section-header')].map((item) => ({
          what: item.querySelector('title').textContent.split('\n')[0],
          ...rect(item),
        })),
      };
    });
  }

  // Scrolls the diagram section to its top or its bottom.
  function scrollDiagram(page, where) {
    return page.$eval('#diagramSection', (section, end) => {
      section.scrollTop = end === 'top' ? 0 : section.scrollHeight;
    }, where);
  }

  test('at the smallest window and a little above it the boxes stay inside the diagram pane, clear of the panes beside it', async () => {
    for (const viewport of diagramSizes) {
      await withSession(browser, session(viewport), async (s) => {
        const { page } = s;
        for (const flow of ['hello-velk-en.velm', 'hello-velk.velm', 'long-titles.velm']) {
          await showFlow(s, flow);
          for (const theme of ['light', 'dark']) {
            if ((await page.getAttribute('html', 'data-theme')) !== theme) {
              await page.click('#themeToggle');
              await page.waitForSelector(`html[data-theme="${theme}"]`);
            }
            const where = `${flow}, ${theme}, ${viewport.width} x ${viewport.height}`;
            await scrollDiagram(page, 'top');
            const shown = await diagramGeometry(page);
            assert.ok(shown.items.length >= 6, where);
            // The whole width of the picture is in view: nothing to scroll
            // sideways to, nothing under the pane beside it.
            assert.equal(shown.scrolls.x, false, `${where}: the diagram scrolls sideways`);
            for (const item of shown.items) {
              const what = `${item.what} at ${where}`;
              assert.ok(item.left >= shown.visible.left - 0.5 && item.right <= shown.visible.right + 0.5,
                `${what}: ${JSON.stringify(item)} runs out of ${JSON.stringify(shown.visible)}`);
              assert.ok(item.left >= shown.trail.right - 0.5 && item.right <= shown.context.left + 0.5,
                `${what} overlaps a pane beside the diagram`);
              // The picture stands in the middle: its boxes keep as much room
              // to the right edge, where scroll bars are drawn, as to the left.
              const room = { left: item.left - shown.visible.left, right: shown.visible.right - item.right };
              assert.ok(Math.abs(room.left - room.right) <= 1, `${what}: off centre, ${JSON.stringify(room)}`);
            }
            // Scrolling down brings the last item into view.
            const first = shown.items[0];
            assert.ok(first.top >= shown.visible.top - 0.5, `${where}: the first item is above the pane`);
            await scrollDiagram(page, 'bottom');
            const scrolled = await diagramGeometry(page);
            const last = scrolled.items.reduce((lowest, item) => (item.bottom > lowest.bottom ? item : lowest));
            assert.ok(last.bottom <= scrolled.visible.bottom + 0.5 && last.top >= scrolled.visible.top - 0.5,
              `${where}: ${last.what} cannot be scrolled into view`);
            // At the usual size the picture keeps its place: centred, 16 px
            // below the top of the section.
            if (viewport.width === 1200) {
              const middle = (shown.section.left + shown.section.right) / 2;
              assert.equal(shown.picture.left, middle - 180, where);
              assert.equal(shown.picture.top, shown.section.top + 16, where);
            }
          }
        }
      });
    }
  });
});
