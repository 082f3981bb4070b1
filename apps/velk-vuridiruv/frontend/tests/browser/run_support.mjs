// What the run, await and run-list tests share: fixture flows, the runs
// directory of a flow on disk, and reading what the run views show.

import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';

import { fixturesDir } from './harness.mjs';

// {fileName: text} of the named fixtures under tests/fixtures/run/.
export async function runFlows(...names) {
  const flows = {};
  for (const name of names) flows[name] = await readFile(path.join(fixturesDir, 'run', name), 'utf8');
  return flows;
}

// The runs directory of a flow file in the flows directory without a space
// of its own.
export function runsDirOf(session, flowFile) {
  return path.join(session.flowsDir, 'runs', path.basename(flowFile, '.velm'));
}

// The manifest entries of that directory ([] when there is none).
export async function manifestOf(session, flowFile) {
  try {
    return JSON.parse(await readFile(path.join(runsDirOf(session, flowFile), 'manifest.json'), 'utf8'));
  } catch (error) {
    if (error.code === 'ENOENT') return [];
    throw error;
  }
}

// The text of the trace file of `runId`, as the manifest names it.
export async function traceText(session, flowFile, runId) {
  const entry = (await manifestOf(session, flowFile)).find((e) => e.run_id === runId);
  if (!entry) throw new Error(`no manifest entry for ${runId}`);
  return readFile(path.join(runsDirOf(session, flowFile), entry.file), 'utf8');
}

// The trace files in the runs directory ([] when there is none).
export async function traceFiles(session, flowFile) {
  try {
    return (await readdir(runsDirOf(session, flowFile))).filter((name) => name.endsWith('.velktrace'));
  } catch (error) {
    if (error.code === 'ENOENT') return [];
    throw error;
  }
}

// Chooses `name` in the flow selector and waits until it is shown: the
// picture comes last, with everything a load draws.
export async function showFlow(session, name) {
  await session.page.selectOption('#flowSelect', path.join(session.flowsDir, name));
  await session.page.waitForSelector('#diagramSection svg.flow-diagram');
}

// How many ends of runs the page has taken in: each refreshes the run list.
function endsSeen(page) {
  return page.evaluate(() => window.__velkTest.invocations.filter((i) => i.command === 'list_runs').length);
}

// Runs `act` (a click that starts or resumes a run) and waits for the run's
// end or pause, then for its status pill ("done", "failed" or "awaiting").
export async function untilRunEnds(page, act, pill = 'done') {
  const before = await endsSeen(page);
  await act();
  await page.waitForFunction((n) => window.__velkTest.invocations.filter((i) => i.command === 'list_runs').length > n, before);
  await page.waitForSelector(`#statusBar .status-pill-${pill}`);
}

// Clicks the run button and waits for the end or pause.
export function runToEnd(page, pill = 'done') {
  return untilRunEnds(page, () => page.click('#runBtn'), pill);
}

// The open result dialog: title, status line, note, [key, value] rows and
// the empty text; null when none is open.
export function resultDialog(page) {
  return page.evaluate(() => {
    const card = document.querySelector('[data-dialog="result"] .modal-card');
    if (!card) return null;
    return {
      label: card.getAttribute('aria-label'),
      title: card.querySelector('.modal-title')?.textContent ?? null,
      status: card.querySelector('.result-status')?.textContent ?? null,
      failed: card.querySelector('.result-status')?.classList.contains('result-status-err') ?? null,
      note: card.querySelector('.modal-note')?.textContent ?? null,
      rows: [...card.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling?.textContent]),
      empty: card.querySelector('.result-empty')?.textContent ?? null,
    };
  });
}

export async function closeDialog(page, kind) {
  await page.click(`[data-dialog="${kind}"] .modal-actions button`);
  await page.waitForSelector(`[data-dialog="${kind}"]`, { state: 'detached' });
}

// The open dialogs by kind, the one the user sees in the middle of the
// window (on top), its title, and the dialog that has the focus.
export function dialogsSeen(page) {
  return page.evaluate(() => {
    const hit = document.elementFromPoint(innerWidth / 2, innerHeight / 2)?.closest('.modal-backdrop');
    return {
      open: [...document.querySelectorAll('.modal-backdrop')].map((b) => b.dataset.dialog).sort(),
      onTop: hit?.dataset.dialog ?? null,
      title: hit?.querySelector('.modal-title')?.textContent ?? null,
      focus: document.activeElement?.closest('.modal-backdrop')?.dataset.dialog ?? null,
    };
  });
}

// The tool-error dialog: title, note and message; null when none is open.
export function toolErrorDialog(page) {
  return page.evaluate(() => {
    const card = document.querySelector('[data-dialog="toolerror"] .modal-card');
    if (!card) return null;
    return {
      title: card.querySelector('.modal-title').textContent,
      note: card.querySelector('.modal-note').textContent,
      message: card.querySelector('.tool-error-message').textContent,
    };
  });
}

// The trail as the user sees it: count, hint, and [time, kind, kind class,
// detail] per row.
export function trailShown(page) {
  return page.evaluate(() => ({
    count: document.getElementById('trailCount').textContent,
    hintShown: !document.getElementById('trailEmpty').hidden,
    rows: [...document.querySelectorAll('#trailList > li')].map((li) => ({
      time: li.querySelector('.audit-time').textContent,
      kind: li.querySelector('.audit-kind').textContent,
      classes: li.querySelector('.audit-kind').className,
      detail: li.querySelector('.audit-detail').textContent,
      tooltip: li.getAttribute('title'),
      active: li.classList.contains('audit-row-active'),
    })),
  }));
}

// State and pulse of every diagram box.
export function boxStates(page) {
  return page.$$eval('#diagramSection .flow-node', (nodes) => nodes.map((node) => {
    const state = [...node.classList].find((c) => c.startsWith('flow-node-'))?.slice('flow-node-'.length);
    return node.classList.contains('step-live-active') ? `${state}*` : state;
  }));
}

export function statusPill(page) {
  return page.evaluate(() => document.querySelector('#statusBar .status-pill')?.textContent ?? null);
}

// Records, from now on, every change the user could see of the trail count,
// the pulsing box and the run button, as a list of snapshots in the page
// (window.__seen). Each event redraws synchronously, so every event leaves
// its own snapshot, however fast the events come.
export function watchRunViews(page) {
  return page.evaluate(() => {
    window.__seen = [];
    const snapshot = () => {
      const live = document.querySelector('#diagramSection .flow-node.step-live-active');
      const coloured = document.querySelectorAll('#diagramSection .flow-node:not(.flow-node-pending)').length;
      const entry = {
        count: document.getElementById('trailCount').textContent,
        live: live ? Number(live.getAttribute('data-step-index')) : null,
        coloured,
        runDisabled: document.getElementById('runBtn').disabled,
        pill: document.querySelector('#statusBar .status-pill')?.textContent ?? null,
      };
      const last = window.__seen.at(-1);
      if (!last || JSON.stringify(last) !== JSON.stringify(entry)) window.__seen.push(entry);
    };
    snapshot();
    const observer = new MutationObserver(snapshot);
    for (const id of ['trailCount', 'diagramSection', 'runBtn', 'statusBar']) {
      observer.observe(document.getElementById(id), { childList: true, subtree: true, characterData: true, attributes: true });
    }
  });
}

export function seenRunViews(page) {
  return page.evaluate(() => window.__seen);
}

// The values in order with repeats folded.
export function distinct(values) {
  return values.filter((value, i) => i === 0 || value !== values[i - 1]);
}
