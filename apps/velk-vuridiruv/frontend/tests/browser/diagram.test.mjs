// The flow diagram in a real browser: boxes, edges and sections of an opened
// flow, the colouring that real runs leave on it, label cutting with the
// browser's own text measure, zoom and theme switches, and flows of many
// steps.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import path from 'node:path';

import { diagramFlows, openFlow, rgb, shownBoxes, tokenColour } from './diagram_support.mjs';
import { launchBrowser, withSession } from './harness.mjs';
import { closeDialog, runToEnd, toolErrorDialog } from './run_support.mjs';

let browser;
let flows;
before(async () => {
  browser = await launchBrowser();
  flows = await diagramFlows('five-steps.velm', 'milestones.velm', 'fails-third.velm', 'ask-in-section.velm');
});
after(async () => {
  await browser?.close();
});

const english = () => ({ config: { lang: 'en', theme: 'light', run: { stepDelayMs: 0 } }, flows });

function pictureOf(page) {
  return page.$eval('#diagramSection svg.flow-diagram', (svg) => ({
    viewBox: svg.getAttribute('viewBox'),
    width: svg.getAttribute('width'),
    height: svg.getAttribute('height'),
    edges: [...svg.querySelectorAll('.flow-edge')].map((line) => ({
      y1: Number(line.getAttribute('y1')),
      y2: Number(line.getAttribute('y2')),
      marker: line.getAttribute('marker-end'),
    })),
    boxTops: [...svg.querySelectorAll('.flow-node > rect')].map((rect) => Number(rect.getAttribute('y'))),
  }));
}

describe('drawing', () => {
  test('five flat steps give five boxes, four edges and a 360 x 372 picture', async () => {
    await withSession(browser, english(), async (session) => {
      await openFlow(session, 'five-steps.velm');
      const picture = await pictureOf(session.page);
      assert.equal(picture.viewBox, '0 0 360 372');
      assert.deepEqual([picture.width, picture.height], ['360', '372']);
      assert.deepEqual(picture.boxTops, [10, 86, 162, 238, 314]);
      assert.deepEqual(picture.edges, [
        { y1: 58, y2: 86, marker: 'url(#arr-1)' },
        { y1: 134, y2: 162, marker: 'url(#arr-2)' },
        { y1: 210, y2: 238, marker: 'url(#arr-3)' },
        { y1: 286, y2: 314, marker: 'url(#arr-4)' },
      ]);
      const boxes = await shownBoxes(session.page);
      assert.deepEqual(boxes.map((b) => [b.index, b.id]), [
        [0, 'five.set.name'], [1, 'five.set.count'], [2, 'five.set.options'], [3, 'five.set.markup'], [4, 'five.set.long'],
      ]);
      // An untitled set step is named by its key.
      assert.equal(boxes[1].text, '▸ set count');
    });
  });

  test('collapsing a section shows its step count and the edge leads past it; a second click opens it', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await openFlow(session, 'milestones.velm');
      const headers = () => page.$$eval('.flow-section-header', (nodes) => nodes.map((n) => [
        n.getAttribute('data-gid'), [...n.querySelectorAll('text')].map((text) => text.textContent).join('|'),
      ]));
      assert.deepEqual(await headers(), [['0', '▾|◆|Eingabe'], ['1', '▾|◆|Rechnen']]);

      await page.click('.flow-section-header[data-gid="0"]');
      assert.deepEqual(await headers(), [['0', '▸|◆|Eingabe (3)'], ['1', '▾|◆|Rechnen']]);
      const boxes = await shownBoxes(page);
      assert.deepEqual(boxes.map((b) => b.id), ['ms.set.start', 'ms.set.d']);
      const picture = await pictureOf(page);
      assert.deepEqual(picture.edges, [{ y1: picture.boxTops[0] + 48, y2: picture.boxTops[1], marker: 'url(#arr-4)' }]);

      await page.click('.flow-section-header[data-gid="0"]');
      assert.equal((await shownBoxes(page)).length, 5);
    });
  });
});

describe('run colouring', () => {
  test('a run failing at its third step shows done, done, failed, pending, pending in the state colours', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await openFlow(session, 'fails-third.velm');
      await runToEnd(page, 'failed');

      const boxes = await shownBoxes(page);
      assert.deepEqual(boxes.map((b) => b.state), ['completed', 'completed', 'failed', 'pending', 'pending']);
      assert.deepEqual(boxes.map((b) => b.text.slice(0, 1)), ['✓', '✓', '✕', '▸', '▸']);
      const [okSoft, ok, errSoft, err] = await Promise.all(['ok-soft', 'ok', 'err-soft', 'err'].map((n) => tokenColour(page, n)));
      assert.deepEqual([boxes[0].fill, boxes[0].stroke], [okSoft, ok]);
      assert.deepEqual([boxes[2].fill, boxes[2].stroke], [errSoft, err]);
      assert.deepEqual([boxes[3].fill, boxes[3].stroke], [rgb('#e2e8f0'), rgb('#64748b')]);
      // Edges leaving a done box are drawn in the ok colour.
      const edgeColours = await page.$$eval('.flow-edge', (lines) => lines.map((l) => getComputedStyle(l).stroke));
      const strong = await tokenColour(page, 'border-strong');
      assert.deepEqual(edgeColours, [ok, ok, strong, strong]);

      // Closing the flow takes the coloured picture away: the diagram asks for a flow.
      await closeDialog(page, 'result');
      assert.deepEqual(await session.bridge.chooseMenuItem('close_flow'), { ok: true, activation: 'emitted' });
      await page.waitForSelector('#diagramSection .diagram-empty');
      assert.equal(await page.textContent('#diagramSection'), 'Pick a flow from the selector.');
    });
  });

  test('a pause at position 3 in a section further down marks it waiting and scrolls the diagram to 128 pixels', async () => {
    await withSession(browser, { ...english(), viewport: { width: 1280, height: 600 } }, async (session) => {
      const { page } = session;
      await openFlow(session, 'ask-in-section.velm');
      assert.equal(await page.$eval('#diagramSection', (s) => s.scrollTop), 0);
      await runToEnd(page, 'awaiting');
      const boxes = await shownBoxes(page);
      assert.equal(boxes[3].id, 'builtin.await.name');
      assert.deepEqual(boxes.map((b) => b.state).slice(0, 5), ['completed', 'completed', 'completed', 'awaiting', 'pending']);
      assert.equal(await page.$eval('#diagramSection', (s) => s.scrollTop), 128);
    });
  });
});

describe('labels', () => {
  test('a long title is cut with an ellipsis to the room of its box, measured by the browser', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await openFlow(session, 'five-steps.velm');
      const title = 'Ein sehr langer Titel, der niemals in eine einzige Box dieses Diagramms passen wird, egal wie breit';
      const shown = await page.$eval('.flow-node[data-step-index="4"] text', (text) => ({
        content: text.textContent,
        end: 34 + text.getComputedTextLength(),
      }));
      assert.ok(shown.content.startsWith('▸ '), shown.content);
      const label = shown.content.slice(2);
      assert.ok(label.endsWith('…'), label);
      const prefix = label.slice(0, -1);
      assert.ok(title.startsWith(prefix) && prefix.length > 10, label);
      // The picture's own text stays inside the box (right edge at 340).
      assert.ok(shown.end <= 340, `text ends at ${shown.end}`);
      // The cut is the longest: one more character would not fit.
      const widths = await page.evaluate(([cut, longer]) => {
        const context = document.createElement('canvas').getContext('2d');
        context.font = '500 12px -apple-system, system-ui, sans-serif';
        const room = 296 - context.measureText('▸ ').width;
        return { room, cut: context.measureText(cut).width, longer: context.measureText(longer).width };
      }, [label, `${title.slice(0, prefix.length + 1)}…`]);
      assert.ok(widths.cut <= widths.room, JSON.stringify(widths));
      assert.ok(widths.longer > widths.room, JSON.stringify(widths));
    });
  });

  test('a title with markup characters shows them as written', async () => {
    await withSession(browser, english(), async (session) => {
      await openFlow(session, 'five-steps.velm');
      assert.equal(await session.page.textContent('.flow-node[data-step-index="3"] text'), '▸ A & <B>');
    });
  });
});

describe('zoom and theme', () => {
  test('zoom goes down to 50 % and stays there; the percentage returns to 100 %', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await openFlow(session, 'five-steps.velm');
      const shown = async () => [await page.textContent('#zoomResetBtn'), await page.getAttribute('svg.flow-diagram', 'width')];
      assert.deepEqual(await shown(), ['100 %', '360']);
      await page.click('#zoomOutBtn');
      assert.deepEqual(await shown(), ['75 %', '270']);
      await page.click('#zoomOutBtn');
      assert.deepEqual(await shown(), ['50 %', '180']);
      await page.click('#zoomOutBtn');
      assert.deepEqual(await shown(), ['50 %', '180']);
      assert.equal(await page.getAttribute('svg.flow-diagram', 'viewBox'), '0 0 360 372');
      await page.click('#zoomResetBtn');
      assert.deepEqual(await shown(), ['100 %', '360']);
      await page.click('#zoomInBtn');
      assert.deepEqual(await shown(), ['125 %', '450']);
    });
  });

  test('switching the theme redraws in the other category colours and keeps the run colouring', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await openFlow(session, 'fails-third.velm');
      await runToEnd(page, 'failed');
      await closeDialog(page, 'result');
      const light = await shownBoxes(page);
      assert.deepEqual(light.map((b) => b.state), ['completed', 'completed', 'failed', 'pending', 'pending']);
      await page.click('#themeToggle');
      assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
      const dark = await shownBoxes(page);
      assert.deepEqual(dark.map((b) => b.state), light.map((b) => b.state));
      assert.deepEqual([dark[4].fill, dark[4].stroke], [rgb('#1e2a3a'), rgb('#7a9ab8')]);
      assert.equal(dark[0].fill, await tokenColour(page, 'ok-soft'));
      assert.notEqual(dark[0].fill, light[0].fill);
    });
  });
});

describe('large flows', () => {
  // `count` untitled set steps in the flow language.
  const setSteps = (count) => {
    const lines = ['flow big.sets 1', '  schemaVersion 1', ''];
    for (let i = 0; i < count; i += 1) lines.push(`set v${i} = ${i}`);
    return `${lines.join('\n')}\n`;
  };

  // The box of step `index` once the diagram shows it; its label and top.
  const boxOf = async (page, index) => {
    const node = page.locator(`#diagramSection .flow-node[data-step-index="${index}"]`);
    await node.waitFor();
    return { text: await node.locator('text').first().textContent(), top: Number(await node.locator('rect').getAttribute('y')) };
  };

  test('a flow of 20,000 steps is shown: its last step can be scrolled to and chosen', async () => {
    const flows = { 'big.velm': setSteps(20000) };
    await withSession(browser, { ...english(), flows }, async (session) => {
      const { page } = session;
      await openFlow(session, 'big.velm');
      await page.waitForFunction(() => !document.getElementById('runBtn').disabled);
      assert.equal(await page.getAttribute('svg.flow-diagram', 'viewBox'), `0 0 360 ${20000 * 76 - 28 + 20}`);
      assert.deepEqual(await boxOf(page, 0), { text: '▸ set v0', top: 10 });

      await page.$eval('#diagramSection', (section) => { section.scrollTop = section.scrollHeight; });
      assert.deepEqual(await boxOf(page, 19999), { text: '▸ set v19999', top: 10 + 19999 * 76 });
      await page.click('#diagramSection .flow-node[data-step-index="19999"]');
      await page.waitForSelector('#diagramSection .flow-node[data-step-index="19999"].step-live-active');
      // The inspector shows what the step sets.
      const values = await page.$$eval('#contextList dd', (cells) => cells.map((dd) => dd.textContent));
      assert.ok(values.includes('v19999'), JSON.stringify(values));

      await page.$eval('#diagramSection', (section) => { section.scrollTop = 0; });
      assert.deepEqual(await boxOf(page, 0), { text: '▸ set v0', top: 10 });
    });
  });

  test('a flow above the step limit is refused with its count and the limit, and nothing is drawn', async () => {
    const flows = { 'too-big.velm': setSteps(20001) };
    await withSession(browser, { ...english(), flows }, async (session) => {
      const { page } = session;
      await page.selectOption('#flowSelect', path.join(session.flowsDir, 'too-big.velm'));
      await page.waitForSelector('[data-dialog="toolerror"]');
      assert.deepEqual(await toolErrorDialog(page), {
        title: 'Execution failed',
        note: 'No process result — the call itself failed.',
        message: 'The flow is too large to show: it has 20,001 steps, at most 20,000 can be shown.',
      });
      assert.equal(await page.innerText('#diagramSection'), 'Error while loading.');
      assert.equal(await page.isDisabled('#runBtn'), true);
    });
  });
});
