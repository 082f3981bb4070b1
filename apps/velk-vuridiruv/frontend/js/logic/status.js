// The status bar's pill for a flow status: its glyph, its text key and the
// tone that colours it; null when the status shows no pill.

const pills = Object.freeze({
  ok: Object.freeze({ glyph: '✓', key: 'status.completed', tone: 'done' }),
  awaiting: Object.freeze({ glyph: '⏸', key: 'status.awaiting', tone: 'awaiting' }),
  error: Object.freeze({ glyph: '✗', key: 'status.failed', tone: 'failed' }),
  failed: Object.freeze({ glyph: '✗', key: 'status.failed', tone: 'failed' }),
});

export function statusPill(flowStatus) {
  return typeof flowStatus === 'string' && Object.hasOwn(pills, flowStatus) ? pills[flowStatus] : null;
}
