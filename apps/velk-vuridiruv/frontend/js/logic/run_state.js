// What the live run, the await question and the run list decide without
// touching the page: which run's events may draw, the form and answer of a
// question, the arguments of a resume, the rows of the result dialog, of the
// trail and of the run list, and the class names that data may choose from.

// A run that is going or paused belongs to the flow file it started from; the
// panes show it only while that flow is shown. Without a known run, whatever
// arrives is drawn into the flow shown.
export function runIsShown(run, shown) {
  if (!run) return true;
  return shown.path !== null && shown.path === run.path && shown.loaded;
}

// The form of a question: boxes for a multiple choice with options, a list
// for any other question with options, a text field without options.
export function questionForm(question) {
  const options = Array.isArray(question?.options) ? question.options : [];
  if (options.length === 0) return 'text';
  return question?.input_type === 'multiselect' ? 'multiselect' : 'select';
}

// The question's text: the request, or the key when the request is empty.
export function questionText(question) {
  const request = question?.request;
  if (typeof request === 'string' && request !== '') return request;
  return typeof question?.key === 'string' ? question.key : '';
}

// A typed answer without white space at both ends.
export function textAnswer(text) {
  return String(text ?? '').trim();
}

// The ticked values, in list order, joined without blanks.
export function choiceAnswer(values) {
  return values.join(',');
}

const WHITE = new Set([' ', '\t', '\n', '\r']);

function skipWhite(text, at) {
  while (at < text.length && WHITE.has(text[at])) at += 1;
  return at;
}

// The end of the JSON string that starts at `at` (its opening quote), just
// after its closing quote; -1 when it does not end.
function stringEnd(text, at) {
  for (let i = at + 1; i < text.length; i += 1) {
    if (text[i] === '\\') i += 1;
    else if (text[i] === '"') return i + 1;
  }
  return -1;
}

// The end of the JSON value that starts at `at`; -1 when it is cut short.
// Only the nesting is followed: the value is not checked.
function valueEnd(text, at) {
  if (text[at] === '"') return stringEnd(text, at);
  if (text[at] !== '{' && text[at] !== '[') {
    let i = at;
    while (i < text.length && !WHITE.has(text[i]) && !',}]'.includes(text[i])) i += 1;
    return i > at ? i : -1;
  }
  let depth = 0;
  for (let i = at; i < text.length; i += 1) {
    const c = text[i];
    if (c === '"') {
      const end = stringEnd(text, i);
      if (end < 0) return -1;
      i = end - 1;
    } else if (c === '{' || c === '[') {
      depth += 1;
    } else if (c === '}' || c === ']') {
      depth -= 1;
      if (depth === 0) return i + 1;
    }
  }
  return -1;
}

// The exact text of the member `name` of the JSON object `rawJson`, as the
// native side wrote it; null when the text is no object or lacks the member.
// Numbers thus keep their written form (2.0, integers beyond 2^53), which a
// parse and a new serialisation would change.
export function rawMember(rawJson, name) {
  if (typeof rawJson !== 'string') return null;
  let at = skipWhite(rawJson, 0);
  if (rawJson[at] !== '{') return null;
  at = skipWhite(rawJson, at + 1);
  while (at < rawJson.length && rawJson[at] === '"') {
    const keyEnd = stringEnd(rawJson, at);
    if (keyEnd < 0) return null;
    let key;
    try {
      key = JSON.parse(rawJson.slice(at, keyEnd));
    } catch {
      return null;
    }
    at = skipWhite(rawJson, keyEnd);
    if (rawJson[at] !== ':') return null;
    const start = skipWhite(rawJson, at + 1);
    const end = valueEnd(rawJson, start);
    if (end < 0) return null;
    if (key === name) return rawJson.slice(start, end);
    at = skipWhite(rawJson, end);
    if (rawJson[at] !== ',') return null;
    at = skipWhite(rawJson, at + 1);
  }
  return null;
}

// The context of a pause as JSON text for "resume_flow": the text that came
// with the pause when there is one, else the parsed context written anew.
export function pauseContextText(result, rawJson) {
  const raw = rawMember(rawJson, 'context');
  if (raw !== null && raw.startsWith('{')) return raw;
  const context = result?.context;
  return JSON.stringify(context !== null && typeof context === 'object' && !Array.isArray(context) ? context : {});
}

// The open question kept from a pause: where to continue and with what.
export function pendingFromPause(result, path, contextText) {
  return {
    path,
    position: typeof result?.position === 'number' ? result.position : 0,
    key: typeof result?.key === 'string' ? result.key : '',
    contextText,
    runId: typeof result?.run_id === 'string' ? result.run_id : null,
  };
}

// The arguments of "resume_flow" for an answer to `pending`.
export function resumeArgs(pending, value) {
  return {
    path: pending.path,
    position: pending.position,
    key: pending.key,
    value,
    contextJson: pending.contextText,
    runId: pending.runId,
  };
}

// The clock time of a "%Y-%m-%dT%H:%M:%SZ" stamp: hours, minutes, seconds.
export function clockTime(timestamp) {
  return String(timestamp ?? '').replace('T', ' ').slice(11, 19);
}

// Date and clock time of a stamp.
export function dateTime(timestamp) {
  return String(timestamp ?? '').replace('T', ' ').slice(0, 19);
}

const TRAIL_KINDS = new Set(['flow_started', 'step_completed', 'await_entered', 'flow_completed', 'flow_failed']);

// The pill class of a trail entry's kind; unknown kinds share one.
export function trailKindClass(kind) {
  return `audit-kind-${TRAIL_KINDS.has(kind) ? kind : 'other'}`;
}

// The pill class of a trace record, by its status.
export function traceStatusKindClass(status) {
  if (status === 'failed' || status === 'error') return 'audit-kind-flow_failed';
  if (status === 'awaiting') return 'audit-kind-await_entered';
  return 'audit-kind-step_completed';
}

const RUN_STATUSES = new Set(['ok', 'awaiting', 'failed', 'error']);

// The class of a run-list row's status.
export function historyStatusClass(status) {
  return `hist-status-${RUN_STATUSES.has(status) ? status : 'other'}`;
}

// One trail row: time, kind and the detail line (title, else step id).
export function trailRow(entry) {
  const title = typeof entry?.title === 'string' ? entry.title : '';
  return {
    time: clockTime(entry?.timestamp),
    kind: String(entry?.kind ?? ''),
    kindClass: trailKindClass(entry?.kind),
    detail: title !== '' ? title : String(entry?.step_id ?? ''),
  };
}

// One row per record of a trace.
export function recordRows(records) {
  return (Array.isArray(records) ? records : []).map((record) => ({
    time: clockTime(record?.end_time),
    kind: String(record?.kind ?? ''),
    kindClass: traceStatusKindClass(record?.status),
    detail: String(record?.element_id ?? ''),
    tooltip: `seq ${record?.seq} · ${record?.status}`,
  }));
}

// The run list, newest first: the manifest lists runs in the order they were
// first stored.
export function historyRows(entries) {
  return (Array.isArray(entries) ? entries : []).slice().reverse().map((entry) => ({
    runId: String(entry?.run_id ?? ''),
    status: String(entry?.status ?? ''),
    statusClass: historyStatusClass(entry?.status),
    started: dateTime(entry?.started_at),
    shortId: String(entry?.run_id ?? '').slice(0, 8),
  }));
}

// What the result dialog shows: the status line and one row per exit key,
// or per context key with the uncurated note when the flow declares none.
// A row's value is absent (shown as the empty mark) when the context lacks
// the key.
export function resultView(status, error, context, exitKeys) {
  const ctx = context !== null && typeof context === 'object' && !Array.isArray(context) ? context : {};
  const keys = Array.isArray(exitKeys) ? exitKeys.map(String) : [];
  const failed = status === 'error';
  const curated = keys.length > 0;
  const shownKeys = curated ? keys : Object.keys(ctx);
  return {
    failed,
    error: failed ? (typeof error === 'string' && error !== '' ? error : '—') : null,
    uncurated: !curated && shownKeys.length > 0,
    rows: shownKeys.map((key) => (Object.hasOwn(ctx, key) ? { key, present: true, value: ctx[key] } : { key, present: false })),
  };
}
