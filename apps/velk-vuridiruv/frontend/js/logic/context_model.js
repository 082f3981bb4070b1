// What the context pane shows: the order of keys across contexts, which keys
// are new, the shown form of keys and values, and what a reference click
// should do with its target.

// German words stand in when no lookup is given.
const FALLBACK_WORDS = { 'value.true': 'ja', 'value.false': 'nein' };
const fallbackT = (key) => FALLBACK_WORDS[key] ?? key;

// True for an object (not a list) that carries the key "$ref".
export function isRef(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value) && Object.hasOwn(value, '$ref');
}

// The target of a reference as text.
export function refTarget(ref) {
  const target = ref.$ref;
  return typeof target === 'string' ? target : JSON.stringify(target) ?? '';
}

// The shown text of a reference: "label · target", or the target alone when
// there is no label.
export function refText(ref) {
  const target = refTarget(ref);
  const label = ref.label;
  if (typeof label === 'string' && label !== '') return `${label} · ${target}`;
  return target;
}

// A value as one line of text. `t` looks up "value.true" and "value.false".
export function renderValuePlain(value, t = fallbackT) {
  if (value === null || value === undefined) return '—';
  if (value === true) return t('value.true');
  if (value === false) return t('value.false');
  if (typeof value === 'string') return value;
  if (typeof value === 'number') return String(value);
  if (Array.isArray(value)) return value.map((item) => renderValuePlain(item, t)).join(', ');
  if (isRef(value)) return refText(value);
  return JSON.stringify(value) ?? '';
}

// The shown form of a context key: customer_name -> Customer-Name,
// orderId -> Order-Id, a.b -> A.b.
export function humanizeKey(key) {
  const dashed = String(key ?? '').replaceAll('_', '-').replace(/([a-z])(?=[A-Z])/g, '$1-');
  return dashed.split('-').map((piece) => {
    const first = piece.codePointAt(0);
    if (first === undefined) return piece;
    const head = String.fromCodePoint(first);
    return head.toUpperCase() + piece.slice(head.length);
  }).join('-');
}

// The pane's memory across drawings: the keys drawn last (to find new ones)
// and the display order of every key seen since the order was last reset.
export function createContextTracker() {
  return { lastShown: new Set(), order: [] };
}

// Forget the keys drawn last, so that nothing counts as new against them.
export function forgetShownKeys(tracker) {
  tracker.lastShown = new Set();
}

// Forget the display order and the keys drawn last.
export function resetContextTracker(tracker) {
  tracker.lastShown = new Set();
  tracker.order = [];
}

function asContext(context) {
  return context !== null && typeof context === 'object' && !Array.isArray(context) ? context : {};
}

// The rows to draw for `context` and the tracker's next state. A key keeps
// the place where it first appeared, also after it was missing for a while.
// An empty context resets the tracker and answers `{empty: true, rows: []}`;
// otherwise `{empty: false, rows: [{key, value, isNew}]}` in display order.
export function contextRows(tracker, context) {
  const ctx = asContext(context);
  const keys = Object.keys(ctx);
  const fresh = new Set(keys.filter((key) => !tracker.lastShown.has(key)));
  const known = new Set(tracker.order);
  for (const key of keys) {
    if (!known.has(key)) {
      tracker.order.push(key);
      known.add(key);
    }
  }
  if (keys.length === 0) {
    resetContextTracker(tracker);
    return { empty: true, rows: [] };
  }
  const rows = tracker.order
    .filter((key) => Object.hasOwn(ctx, key))
    .map((key) => ({ key, value: ctx[key], isNew: fresh.has(key) }));
  tracker.lastShown = new Set(keys);
  return { empty: false, rows };
}

// Files that start programs are shown in the file manager, never run: a
// double click there is the user's own decision.
const LAUNCHER_EXTENSIONS = new Set([
  'desktop', 'sh', 'bash', 'zsh', 'ksh', 'csh', 'fish', 'command', 'run', 'bin', 'appimage',
  'exe', 'com', 'bat', 'cmd', 'msi', 'ps1', 'vbs', 'jar', 'py', 'pyw', 'pl', 'rb', 'php',
  'js', 'mjs', 'elf', 'out', 'so', 'deb', 'rpm', 'snap', 'flatpak', 'flatpakref', 'app',
]);

// A file name without an extension may well be a program: it is revealed too.
function looksExecutable(path) {
  if (path.endsWith('/')) return false;
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return true;
  return LAUNCHER_EXTENSIONS.has(name.slice(dot + 1).toLowerCase());
}

function decodePercent(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// What a click on a reference does with `target`:
//   {kind: "url", url}       http, https and mailto addresses (any case)
//   {kind: "open", path}     absolute paths and file:// URLs (decoded)
//   {kind: "reveal", path}   programs and desktop launchers
//   {kind: "refuse", reason} anything else: "not an absolute path: {target}"
export function refTargetAction(target) {
  const text = typeof target === 'string' ? target : '';
  if (/^(https?|mailto):/i.test(text)) return { kind: 'url', url: text };
  const path = /^file:\/\//i.test(text) ? decodePercent(text.slice(7)) : text;
  if (!path.startsWith('/') || path.includes('\0')) {
    return { kind: 'refuse', reason: `not an absolute path: ${text}` };
  }
  return looksExecutable(path) ? { kind: 'reveal', path } : { kind: 'open', path };
}
