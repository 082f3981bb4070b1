// The page in headless Chromium against the real velk-test-bridge.
//
// Each session gets its own temporary HOME and VELK_FLOWS_DIR, its own bridge
// process (the port comes from the bridge's first line) and its own browser
// context; the browser is shared by the tests of one file. In the page, an
// init script defines window.velkHost over HTTP (POST /invoke, GET /events)
// and window.__velkTest, the test's hand in the host:
//   invocations            every command the page called: {command, args}
//   dialogs.openFile/pickFolder/saveFile
//                          queues of answers; an empty queue answers null
//   dialogCalls            every dialog opened: {kind, options}
//   openerCalls            every opener call: {method, target}
//   openerFailure          a text: every opener call fails with it
//   drop(paths)            fires the window's file-drop event
//   emit(event, payload)   delivers an event as if the native side sent it
//   eventsReady            a promise, settled once the event stream is open
// Commands named in `answers` are answered by the init script without the
// bridge: {value} or {error}.
//
// Environment: VELK_TEST_BRIDGE (the bridge program, required),
// VELK_PLAYWRIGHT_CORE (playwright-core's folder; default .deps/playwright-core
// at the repository root), VELK_CHROMIUM (default /usr/bin/chromium).

import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../../../..');
export const fixturesDir = path.resolve(here, '../fixtures');

// How long a test waits for what it needs (the bridge, the page, a selector,
// a stored file) before it gives up. Only a real hang takes that long, however
// loaded the machine: every wait ends as soon as the thing is there.
export const patienceMs = 90_000;

const bridgeStartLimitMs = patienceMs;
const bridgeStopLimitMs = patienceMs;
const readyLimitMs = patienceMs;

const chromiumFlags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function playwright() {
  const dir = process.env.VELK_PLAYWRIGHT_CORE || path.join(repoRoot, '.deps', 'playwright-core');
  try {
    return createRequire(import.meta.url)(dir);
  } catch (error) {
    throw new Error(`playwright-core not found at ${dir} (run scripts/setup.sh): ${error.message}`);
  }
}

// One headless Chromium for a test file. Playwright gives each launch a fresh
// profile folder of its own (--user-data-dir) and removes it on close.
export async function launchBrowser() {
  const { chromium } = playwright();
  return chromium.launch({
    executablePath: process.env.VELK_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: false,
    args: chromiumFlags,
    timeout: patienceMs,
  });
}

// The first line of `stream`, or an error after `limitMs`.
function firstLine(stream, limitMs) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => finish(new Error('no first line from the bridge in time')), limitMs);
    function finish(error, line) {
      clearTimeout(timer);
      stream.off('data', onData);
      stream.off('end', onEnd);
      if (error) reject(error);
      else resolve(line);
    }
    function onData(chunk) {
      text += chunk;
      const end = text.indexOf('\n');
      if (end >= 0) finish(null, text.slice(0, end));
    }
    function onEnd() {
      finish(new Error(`the bridge ended before its first line: ${JSON.stringify(text)}`));
    }
    stream.setEncoding('utf8');
    stream.on('data', onData);
    stream.on('end', onEnd);
  });
}

// The real bridge with `home` as HOME and `flowsDir` as VELK_FLOWS_DIR; the
// test's other VELK_ variables are left out.
export async function startBridge({ home, flowsDir, env = {} }) {
  const program = process.env.VELK_TEST_BRIDGE;
  if (!program) throw new Error('VELK_TEST_BRIDGE must name the velk-test-bridge program');
  const childEnv = {};
  for (const [name, value] of Object.entries(process.env)) {
    if (name !== 'HOME' && !name.startsWith('VELK_')) childEnv[name] = value;
  }
  Object.assign(childEnv, { HOME: home, VELK_FLOWS_DIR: flowsDir }, env);
  const child = spawn(program, ['--port', '0'], { env: childEnv, stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  let line;
  try {
    line = await firstLine(child.stdout, bridgeStartLimitMs);
  } catch (error) {
    child.kill('SIGKILL');
    throw error;
  }
  const match = /^listening on (http:\/\/127\.0\.0\.1:(\d+))$/.exec(line);
  if (!match) {
    child.kill('SIGKILL');
    throw new Error(`unexpected first line from the bridge: ${line}`);
  }
  child.stdout.resume();
  const url = match[1];

  async function post(route, body) {
    const response = await fetch(url + route, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    return response.json();
  }

  return {
    url,
    // A command as the page would call it: {ok, value} or {ok, error}.
    invoke: (cmd, args = {}) => post('/invoke', { cmd, args }),
    // Chooses a menu item as a click would.
    chooseMenuItem: (id) => post('/control/menu', { id }),
    // The menu bar as the native side holds it.
    menu: async () => (await fetch(`${url}/control/menu`)).json(),
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill('SIGTERM');
      // The timer is cleared once the bridge ended: a pending one would keep
      // the test process alive for the whole limit.
      let timer;
      const limit = new Promise((resolve) => {
        timer = setTimeout(resolve, bridgeStopLimitMs, null);
      });
      const ended = await Promise.race([exited, limit]);
      clearTimeout(timer);
      if (ended === null) {
        child.kill('SIGKILL');
        await exited;
      }
    },
  };
}

// The enabled state of each application item of the menu bar, by id.
export async function menuItemStates(bridge) {
  const states = {};
  for (const menu of await bridge.menu()) {
    for (const item of menu.items) if (item.kind === 'item') states[item.id] = item.enabled;
  }
  return states;
}

// Runs in the page before its own scripts: the host over HTTP.
function installHttpHost(options) {
  if (!/^https?:$/.test(location.protocol) || 'velkHost' in window) return;
  const answers = options.answers || {};
  const test = {
    invocations: [],
    unanswered: new Set(),
    dialogs: { openFile: [], pickFolder: [], saveFile: [] },
    dialogCalls: [],
    openerCalls: [],
    openerFailure: null,
    drop: null,
    eventsReady: null,
  };
  const eventHandlers = new Map();
  const dropHandlers = new Set();

  function notify(handlers, args) {
    for (const handler of [...handlers]) {
      try {
        handler(...args);
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  }

  // As the window's host does: an integer that a double cannot hold comes as
  // JSON.rawJSON of its own digits.
  const exactInteger = (key, value, context) =>
    typeof value === 'number' && !Number.isSafeInteger(value) && /^-?\d+$/.test(context?.source ?? '')
      ? JSON.rawJSON(context.source)
      : value;
  const parse = (text) => JSON.parse(text, exactInteger);

  const source = new EventSource('/events');
  test.eventsReady = new Promise((resolve) => source.addEventListener('open', () => resolve(true), { once: true }));
  source.addEventListener('message', (message) => {
    const { event, payload } = parse(message.data);
    // The payload's own text, as the native side wrote it.
    const prefix = `{"event":${JSON.stringify(event)},"payload":`;
    const raw = message.data.startsWith(prefix) ? message.data.slice(prefix.length, -1) : JSON.stringify(payload);
    const handlers = eventHandlers.get(event);
    if (handlers) notify(handlers, [payload, raw]);
  });

  function subscribe(set, handler) {
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    set.add(handler);
    return Promise.resolve(() => set.delete(handler));
  }

  function invoke(command, args) {
    const cmd = String(command);
    const sent = args === undefined ? {} : args;
    test.invocations.push({ command: cmd, args: parse(JSON.stringify(sent)) });
    if (Object.prototype.hasOwnProperty.call(answers, cmd)) {
      const answer = answers[cmd];
      return 'error' in answer ? Promise.reject(String(answer.error)) : Promise.resolve(answer.value);
    }
    // What the bridge has not answered yet, for the report of a page that
    // never got ready.
    const call = { command: cmd, since: Math.round(performance.now()) };
    test.unanswered.add(call);
    const answered = () => test.unanswered.delete(call);
    return fetch('/invoke', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ cmd, args: sent }),
    }).then(
      (response) => response.text().then((text) => {
        const answer = parse(text);
        if (answer.ok) return answer.value;
        throw answer.error;
      }),
      (error) => {
        throw String(error);
      },
    ).finally(answered);
  }

  function dialog(kind) {
    return (dialogOptions) => {
      test.dialogCalls.push({ kind, options: JSON.parse(JSON.stringify(dialogOptions ?? {})) });
      const queue = test.dialogs[kind];
      return Promise.resolve(queue.length > 0 ? queue.shift() : null);
    };
  }

  function opener(method) {
    return (target) => {
      test.openerCalls.push({ method, target });
      return typeof test.openerFailure === 'string' ? Promise.reject(test.openerFailure) : Promise.resolve(undefined);
    };
  }

  test.drop = (paths) => notify(dropHandlers, [{ paths }]);
  // An event as if the native side had sent it, for events that no outside
  // control of the bridge can cause.
  test.emit = (event, payload) => {
    const handlers = eventHandlers.get(event);
    if (handlers) notify(handlers, [payload, JSON.stringify(payload)]);
  };

  const host = Object.freeze({
    invoke,
    listen(event, handler) {
      const name = String(event);
      if (!eventHandlers.has(name)) eventHandlers.set(name, new Set());
      return subscribe(eventHandlers.get(name), handler);
    },
    onFileDrop: (handler) => subscribe(dropHandlers, handler),
    dialog: Object.freeze({ openFile: dialog('openFile'), pickFolder: dialog('pickFolder'), saveFile: dialog('saveFile') }),
    opener: Object.freeze({ openPath: opener('openPath'), openUrl: opener('openUrl'), revealItem: opener('revealItem') }),
  });
  Object.defineProperty(window, 'velkHost', { value: host, enumerable: true });
  Object.defineProperty(window, '__velkTest', { value: test });
}

// What a page that never got ready was doing: the commands it sent that the
// bridge has not answered, and its event stream's state.
async function startUpReport(page) {
  try {
    const state = await page.evaluate(() => {
      const test = window.__velkTest;
      if (!test) return { host: 'not installed' };
      const now = Math.round(performance.now());
      return {
        sent: test.invocations.map((i) => i.command),
        unanswered: [...test.unanswered].map((c) => `${c.command} (${now - c.since} ms)`),
        resources: performance.getEntriesByType('resource').length,
      };
    });
    return `page start-up: ${JSON.stringify(state)}`;
  } catch (error) {
    return `page start-up unknown: ${error.message}`;
  }
}

// A page of its own against a bridge of its own:
//   config       the configuration record written to HOME/.velk/config.json
//   flows        {fileName: text} written into the flows directory
//   colorScheme  the browser's preference, "light" by default
//   answers      commands answered without the bridge ({value} or {error}),
//                or a function of the session's {tmp, home, flowsDir} giving them
//   env          more environment for the bridge
// The session's `close` stops everything and removes the folders. Page
// errors and console errors are collected in `problems`.
export async function openSession(browser, options = {}) {
  const tmp = await mkdtemp(path.join(tmpdir(), 'velk-page-'));
  const home = path.join(tmp, 'home');
  const flowsDir = path.join(tmp, 'flows');
  await mkdir(home, { recursive: true });
  const configPath = path.join(home, '.velk', 'config.json');
  if (options.config !== undefined) {
    await mkdir(path.dirname(configPath), { recursive: true });
    await writeFile(configPath, JSON.stringify(options.config, null, 2));
  }
  if (options.flows) {
    await mkdir(flowsDir, { recursive: true });
    for (const [name, text] of Object.entries(options.flows)) await writeFile(path.join(flowsDir, name), text);
  }

  const cleanups = [() => rm(tmp, { recursive: true, force: true })];
  const close = async () => {
    for (const cleanup of cleanups.splice(0).reverse()) {
      try {
        await cleanup();
      } catch {
        // Best effort: a cleanup failure must not hide the test's outcome.
      }
    }
  };
  try {
    const bridge = await startBridge({ home, flowsDir, env: options.env });
    cleanups.push(() => bridge.stop());
    const context = await browser.newContext({
      colorScheme: options.colorScheme ?? 'light',
      viewport: options.viewport ?? { width: 1280, height: 800 },
    });
    cleanups.push(() => context.close());
    const page = await context.newPage();
    page.setDefaultTimeout(patienceMs);
    const problems = [];
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
    });
    const answers = typeof options.answers === 'function' ? options.answers({ tmp, home, flowsDir }) : options.answers;
    await page.addInitScript(installHttpHost, { answers: answers ?? {} });
    // A file of the page that the browser could not fetch from the bridge
    // leaves its modules unrun, so the page never starts. The window reads
    // its files from the program itself; only this stand-in goes over a
    // socket, so such a load is made again (and reported), up to twice. The
    // fetches that the failed one or a new load cut short do not count.
    const failedLoads = [];
    page.on('requestfailed', (request) => {
      const reason = request.failure()?.errorText ?? '';
      if (!['fetch', 'eventsource'].includes(request.resourceType()) && reason !== 'net::ERR_ABORTED') {
        failedLoads.push(`${request.url()}: ${reason}`);
      }
    });
    for (let attempt = 0; ; ++attempt) {
      await page.goto(bridge.url + '/');
      if (failedLoads.length === 0 || attempt === 2) break;
      console.error(`page files not loaded (${failedLoads.splice(0).join('; ')}); loading the page again`);
      problems.length = 0;
    }
    await page.waitForSelector('html[data-ready]', { state: 'attached', timeout: readyLimitMs }).catch(async (error) => {
      throw new Error(`${error.message}\n${await startUpReport(page)}\nfailed loads: ${JSON.stringify(failedLoads)}` +
        `\nproblems: ${JSON.stringify(problems)}`);
    });
    await page.evaluate(() => window.__velkTest.eventsReady);
    return {
      page,
      bridge,
      home,
      flowsDir,
      tmp,
      configPath,
      problems,
      close,
      // The configuration file's text, or null when there is none.
      readConfig: () => readFile(configPath, 'utf8').catch(() => null),
      invocations: (command) =>
        page.evaluate((name) => window.__velkTest.invocations.filter((i) => i.command === name), command),
      queueDialogAnswer: (kind, answer) =>
        page.evaluate(([k, a]) => window.__velkTest.dialogs[k].push(a), [kind, answer]),
      drop: (paths) => page.evaluate((p) => window.__velkTest.drop(p), paths),
      emit: (event, payload = null) =>
        page.evaluate(([e, p]) => window.__velkTest.emit(e, p), [event, payload]),
    };
  } catch (error) {
    await close();
    throw error;
  }
}

// Runs `body(session)` in a fresh session and always closes it; the page must
// have raised no error on the way.
export async function withSession(browser, options, body) {
  const session = await openSession(browser, options);
  try {
    await body(session);
    if (!options.allowProblems && session.problems.length > 0) {
      throw new Error(`the page reported problems:\n${session.problems.join('\n')}`);
    }
  } finally {
    await session.close();
  }
}
