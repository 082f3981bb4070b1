// Pauses and their answers in a real browser against real runs on disk: the
// question in each form, what the answer sends, the resumed run to its end
// with its trace continued, one resume for a double click, a refused resume,
// and numbers that must come back exactly as the pause wrote them.

import assert from 'node:assert/strict';
import { mkdir, readdir, rm } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, withSession } from './harness.mjs';
import {
  boxStates, closeDialog, dialogsSeen, manifestOf, resultDialog, runFlows, runToEnd, runsDirOf, showFlow, statusPill,
  toolErrorDialog, traceFiles, traceText, untilRunEnds,
} from './run_support.mjs';

let browser;
let flows;
before(async () => {
  browser = await launchBrowser();
  flows = await runFlows('ask-text.velm', 'ask-select.velm', 'ask-multi.velm', 'numbers.velm', 'big-integers.velm');
  // The same question in a flow whose space keeps no records.
  flows['quiet.velm'] = flows['ask-text.velm'].replace('test.ask-text', 'test.quiet');
  flows['quiet.velkspace'] = 'storage.runs_trace = false\n';
});
after(async () => {
  await browser?.close();
});

const english = () => ({ config: { lang: 'en', theme: 'light', run: { stepDelayMs: 0 } }, flows });

// What the await section shows: the question, the shown row, its captions
// and values, and which element has the focus.
function question(page) {
  return page.evaluate(() => {
    const rows = { text: 'awaitTextRow', select: 'awaitPickerRow', multiselect: 'awaitMultiRow' };
    const shown = Object.entries(rows).filter(([, id]) => !document.getElementById(id).hidden).map(([form]) => form);
    const picker = [...document.querySelectorAll('#awaitPicker option')];
    const boxes = [...document.querySelectorAll('#awaitMultiBoxes label')];
    return {
      visible: !document.getElementById('awaitSection').hidden,
      request: document.getElementById('awaitRequest').textContent,
      shown,
      captions: shown[0] === 'select' ? picker.map((o) => o.textContent) : boxes.map((l) => l.textContent),
      values: shown[0] === 'select' ? picker.map((o) => o.value)
        : boxes.map((l) => l.querySelector('input').value),
      field: document.getElementById('awaitInput').value,
      focus: document.activeElement?.id || document.activeElement?.closest('[id]')?.id || null,
      banner: document.querySelector('#statusSection .await-banner')?.textContent ?? null,
    };
  });
}

async function pauseAt(session, flowFile) {
  await showFlow(session, flowFile);
  await runToEnd(session.page, 'awaiting');
  await session.page.waitForSelector('#awaitSection:not([hidden])');
}

// The sequence numbers and the end of the run's trace on disk.
async function traceOnDisk(session, flowFile, runId) {
  const trace = JSON.parse(await traceText(session, flowFile, runId));
  return { seqs: trace.records.map((r) => r.seq), status: trace.status, finished: trace.finished_at !== null };
}

describe('await and resume', () => {
  const CASES = [
    {
      name: 'text: the answer is trimmed; a blank answer sends nothing',
      flow: 'ask-text.velm', key: 'name', request: 'Wie heißt du?', form: 'text', focus: 'awaitInput',
      async answer(page) {
        await page.fill('#awaitInput', '   ');
        await page.press('#awaitInput', 'Enter');
        await page.click('#answerBtn');
        assert.equal((await page.evaluate(() => window.__velkTest.invocations.filter((i) => i.command === 'resume_flow'))).length, 0);
        assert.equal((await question(page)).visible, true);
        await page.fill('#awaitInput', '  Ada Lovelace \t');
        await page.click('#answerBtn');
      },
      sent: 'Ada Lovelace', shownValue: 'Ada Lovelace', recorded: true,
    },
    {
      name: 'select: labels shown, the value sent; Enter answers with the first at once',
      flow: 'ask-select.velm', key: 'color', request: 'Welche Farbe?', form: 'select', focus: 'awaitPicker',
      captions: ['Rot', 'Blau'], values: ['red', 'blue'],
      async answer(page) {
        await page.keyboard.press('Enter');
      },
      sent: 'red', shownValue: 'red', recorded: true,
    },
    {
      name: 'multiselect: boxes 1 and 3 ticked send their values joined',
      flow: 'ask-multi.velm', key: 'extras', request: 'Welche Extras?', form: 'multiselect', focus: 'awaitMultiBoxes',
      captions: ['Sahne', 'Streusel', 'Nuss'], values: ['cream', 'sprinkles', 'nuts'],
      async answer(page) {
        await page.check('#awaitMultiBoxes input >> nth=0');
        await page.check('#awaitMultiBoxes input >> nth=2');
        await page.click('#answerMultiBtn');
      },
      sent: 'cream,nuts', shownValue: 'cream, nuts', recorded: true,
    },
    {
      name: 'a run without a record is resumed without run id',
      flow: 'quiet.velm', key: 'name', request: 'Wie heißt du?', form: 'text', focus: 'awaitInput',
      async answer(page) {
        await page.fill('#awaitInput', 'Grace');
        await page.press('#awaitInput', 'Enter');
      },
      sent: 'Grace', shownValue: 'Grace', recorded: false,
    },
  ];

  for (const c of CASES) {
    test(c.name, async () => {
      await withSession(browser, english(), async (session) => {
        const { page } = session;
        if (!c.recorded) await mkdir(path.join(session.flowsDir, 'quiet'));
        await pauseAt(session, c.flow);

        const asked = await question(page);
        assert.deepEqual([asked.request, asked.shown, asked.focus], [c.request, [c.form], c.focus]);
        if (c.captions) assert.deepEqual([asked.captions, asked.values], [c.captions, c.values]);
        assert.equal(asked.banner, 'AWAITFlow paused — waiting for input');
        assert.equal(await statusPill(page), '⏸ awaiting');
        assert.deepEqual(await boxStates(page), ['completed', 'awaiting', 'pending']);
        assert.equal(await resultDialog(page), null);

        const runs = await manifestOf(session, c.flow);
        assert.equal(runs.length, c.recorded ? 1 : 0);
        const runId = c.recorded ? runs[0].run_id : null;

        await untilRunEnds(page, () => c.answer(page));
        const sent = await session.invocations('resume_flow');
        assert.deepEqual(sent.map((i) => i.args), [{
          path: path.join(session.flowsDir, c.flow), position: 1, key: c.key, value: c.sent,
          contextJson: '{"before":1}', runId,
        }]);
        assert.equal((await question(page)).visible, false);
        assert.equal(await statusPill(page), '✓ completed');
        assert.deepEqual(await boxStates(page), ['completed', 'completed', 'completed']);
        const result = await resultDialog(page);
        assert.deepEqual(result.rows, [['after', 'fertig'], ['before', '1'], [c.key, c.shownValue]]);

        if (c.recorded) {
          assert.deepEqual(await traceOnDisk(session, c.flow, runId), { seqs: [0, 1, 2], status: 'ok', finished: true });
        } else {
          assert.deepEqual(await readdir(path.join(session.flowsDir, 'quiet')), []);
          assert.deepEqual(await traceFiles(session, c.flow), []);
        }
      });
    });
  }

  test('the banner of a paused run follows every language switch', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await pauseAt(session, 'ask-text.velm');
      const banner = () => page.textContent('#statusSection .await-banner-text');
      assert.equal(await banner(), 'Flow paused — waiting for input');
      for (const [lang, text] of [['de', 'Flow pausiert — wartet auf Eingabe'], ['en', 'Flow paused — waiting for input']]) {
        await page.selectOption('#langSwitch', lang);
        assert.equal(await banner(), text, lang);
      }
    });
  });

  test('a record lost on resume stays above the result that follows it', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await pauseAt(session, 'ask-text.velm');
      const [entry] = await manifestOf(session, 'ask-text.velm');
      // A folder where the trace file stands: the record cannot be continued.
      const tracePath = path.join(runsDirOf(session, 'ask-text.velm'), entry.file);
      await rm(tracePath);
      await mkdir(tracePath);

      await page.fill('#awaitInput', 'Ada');
      await untilRunEnds(page, () => page.click('#answerBtn'));
      await page.waitForSelector('[data-dialog="result"]');
      await page.waitForSelector('[data-dialog="toolerror"]');
      assert.deepEqual(await dialogsSeen(page), { open: ['result', 'toolerror'], onTop: 'toolerror', title: 'Record not written', focus: 'toolerror' });

      // Once the warning is read, the result is there and has the focus.
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-dialog="toolerror"]', { state: 'detached' });
      assert.deepEqual(await dialogsSeen(page), { open: ['result'], onTop: 'result', title: 'Result', focus: 'result' });
    });
  });

  test('a double click on the answer button resumes once', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await pauseAt(session, 'ask-text.velm');
      await page.fill('#awaitInput', 'Ada');
      await untilRunEnds(page, () => page.dblclick('#answerBtn'));
      assert.equal((await session.invocations('resume_flow')).length, 1);
      assert.deepEqual((await resultDialog(page)).rows.at(-1), ['name', 'Ada']);
    });
  });

  test('the second click of a double click that lands on the result leaves it open; a click of its own closes it', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await pauseAt(session, 'ask-text.velm');
      await page.fill('#awaitInput', 'Ada');
      const at = await page.$eval('#answerBtn', (b) => {
        const r = b.getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
      });
      // A run may end between the two clicks of a double click on the
      // answer button: the second one then lands on the result's backdrop.
      await untilRunEnds(page, () => page.mouse.click(at.x, at.y));
      await page.waitForSelector('[data-dialog="result"]');
      assert.equal(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.dataset.dialog, at), 'result');
      // The second press and release of a double click.
      await page.mouse.down({ clickCount: 2 });
      await page.mouse.up({ clickCount: 2 });
      assert.notEqual(await resultDialog(page), null, 'the second click closed the result');
      await page.mouse.click(at.x, at.y);
      assert.equal(await resultDialog(page), null);
    });
  });

  test('a refused resume asks again with an empty field and says so; the next answer continues the record', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await pauseAt(session, 'ask-text.velm');
      const [{ run_id: runId }] = await manifestOf(session, 'ask-text.velm');
      // The write probe cannot be written where a folder of its name stands.
      const blocker = path.join(runsDirOf(session, 'ask-text.velm'), '.velk-write-probe');
      await mkdir(blocker);

      await page.fill('#awaitInput', 'Ada');
      await page.click('#answerBtn');
      await page.waitForSelector('[data-dialog="toolerror"]');
      assert.deepEqual(await toolErrorDialog(page), {
        title: 'Run cannot be resumed',
        note: 'The record could not be continued.',
        message: 'The run is still waiting. Fix the problem and answer again. The record so far is preserved.',
      });
      const asked = await question(page);
      assert.deepEqual([asked.visible, asked.request, asked.shown, asked.field],
        [true, 'Wie heißt du?', ['text'], '']);
      assert.equal(asked.banner, 'AWAITFlow paused — waiting for input');
      assert.equal(await statusPill(page), '⏸ awaiting');
      assert.equal(await page.$eval('#runBtn', (b) => b.disabled), false);

      await rm(blocker, { recursive: true });
      await closeDialog(page, 'toolerror');
      await page.fill('#awaitInput', 'Ada');
      await untilRunEnds(page, () => page.press('#awaitInput', 'Enter'));
      assert.equal((await session.invocations('resume_flow')).length, 2);
      assert.deepEqual(await traceOnDisk(session, 'ask-text.velm', runId), { seqs: [0, 1, 2], status: 'ok', finished: true });
    });
  });

  test('a float 2.0 and an integer beyond 2^53 in the paused context come back exactly', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      await pauseAt(session, 'numbers.velm');
      const [{ run_id: runId }] = await manifestOf(session, 'numbers.velm');
      const paused = await traceText(session, 'numbers.velm', runId);
      assert.match(paused, /"ratio": 2\.0\b/);
      assert.match(paused, /"big": 9007199254740993\b/);

      await page.fill('#awaitInput', 'Ada');
      await untilRunEnds(page, () => page.click('#answerBtn'));
      const [{ args }] = await session.invocations('resume_flow');
      assert.equal(args.contextJson, '{"big":9007199254740993,"ratio":2.0}');

      const text = await traceText(session, 'numbers.velm', runId);
      const trace = JSON.parse(text);
      assert.deepEqual(trace.records.map((r) => r.seq), [0, 1, 2, 3]);
      // The records the resumed run added, as written on disk.
      const resumed = text.slice(text.indexOf('"seq": 2,'));
      assert.ok(resumed.length > 0 && text.includes('"seq": 2,'));
      assert.match(resumed, /"ratio": 2\.0\b/);
      assert.match(resumed, /"big": 9007199254740993\b/);
      assert.doesNotMatch(text, /9007199254740992/);
    });
  });

  test('integers beyond 2^53 show exactly in the definition, the context and the result, also after a resume', async () => {
    await withSession(browser, english(), async (session) => {
      const { page } = session;
      const big = '9007199254740993';
      const max = '9223372036854775807';
      const contextValues = () => page.$$eval('#contextList dt', (terms) =>
        Object.fromEntries(terms.map((dt) => [dt.title, dt.nextElementSibling?.textContent])));

      await showFlow(session, 'big-integers.velm');
      for (const [index, shown] of [[0, big], [1, max]]) {
        await page.click(`#diagramSection .flow-node[data-step-index="${index}"]`);
        await page.waitForFunction((text) => [...document.querySelectorAll('#contextList dd')].some((dd) => dd.textContent === text), shown);
      }

      await pauseAt(session, 'big-integers.velm');
      assert.deepEqual(await contextValues(), { big, max });

      await page.fill('#awaitInput', 'Ada');
      await untilRunEnds(page, () => page.click('#answerBtn'));
      const [{ args }] = await session.invocations('resume_flow');
      assert.equal(args.contextJson, `{"big":${big},"max":${max}}`);
      assert.deepEqual(await contextValues(), { big, max, name: 'Ada', after: 'fertig' });
      const rows = Object.fromEntries((await resultDialog(page)).rows);
      assert.deepEqual([rows.big, rows.max], [big, max]);
    });
  });
});
