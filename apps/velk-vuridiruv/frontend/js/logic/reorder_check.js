// What the page trusts of a reorder. A drag moves a step inside its section
// of the shown view; the native side moves a top-level element of the working
// text and answers a view of its own. The two only describe the same flow
// when every section holds the same element ids at the same step indices, so
// an answer is taken only when it equals the shown view with nothing but the
// dragged step moved. No DOM here.

const listOf = (value) => (Array.isArray(value) ? value : []);

// The sections of a view in display order: the steps outside every section
// first, then each section; each as {indices, ids} in section order.
export function viewSections(view) {
  const section = (steps) => ({
    indices: listOf(steps).map((s) => (typeof s?.index === 'number' ? s.index : -1)),
    ids: listOf(steps).map((s) => (typeof s?.id === 'string' ? s.id : null)),
  });
  if (!view || typeof view !== 'object') return [];
  return [section(view.ungrouped), ...listOf(view.groups).map((group) => section(group?.steps))];
}

// The step indices of the section that holds `index`: the ungrouped steps
// when it is among them, else the first section listing it, else a section
// of its own.
export function sectionIndicesFor(view, index) {
  for (const { indices } of viewSections(view)) {
    if (indices.includes(index)) return indices;
  }
  return [index];
}

// Whether the view's step indices are top-level positions, which is what
// "reorder_flow" moves by. A flow shown by its top-level groups numbers the
// groups' children instead: a flow-language text without milestones whose
// view has sections is shown that way, and any view whose indices do not run
// 0, 1, 2 … in display order cannot be a view of positions.
export function indicesArePositions(view, snapshot) {
  const sections = viewSections(view);
  const indices = sections.flatMap((s) => s.indices);
  if (!indices.every((value, n) => value === n)) return false;
  const hasSections = sections.length > 1;
  if (hasSections && !/^milestone /m.test(typeof snapshot === 'string' ? snapshot : '')) return false;
  return true;
}

// The shown view's sections after moving the step `from` to the place of
// `to` inside its section; null when they are not in one section.
export function expectedSections(view, from, to) {
  const sections = viewSections(view);
  const at = sections.findIndex((s) => s.indices.includes(from));
  if (at < 0) return null;
  const { indices, ids } = sections[at];
  const f = indices.indexOf(from);
  const t = indices.indexOf(to);
  if (t < 0) return null;
  const moved = [...ids];
  const [id] = moved.splice(f, 1);
  moved.splice(t, 0, id);
  return sections.map((s, n) => (n === at ? { indices, ids: moved } : s));
}

function sameList(a, b) {
  return a.length === b.length && a.every((value, n) => value === b[n]);
}

// Checks the answer of "reorder_flow" for a drag of `from` onto `to` over the
// shown view: {ok: true, dsl, flow} or {ok: false, reason}. The reason is
// for the console, never for the page.
export function checkReorderAnswer(shownView, answer, from, to) {
  if (!answer || typeof answer !== 'object' || typeof answer.dsl !== 'string' || !answer.flow || typeof answer.flow !== 'object') {
    return { ok: false, reason: 'the answer is not a reorder result' };
  }
  const expected = expectedSections(shownView, from, to);
  if (expected === null) return { ok: false, reason: `steps ${from} and ${to} are not in one section of the shown view` };
  const got = viewSections(answer.flow);
  if (got.length !== expected.length) {
    return { ok: false, reason: `the answer has ${got.length} sections, the shown view ${expected.length}` };
  }
  for (let n = 0; n < got.length; n += 1) {
    if (!sameList(got[n].indices, expected[n].indices) || !sameList(got[n].ids, expected[n].ids)) {
      return { ok: false, reason: `section ${n} differs: expected ${JSON.stringify(expected[n].ids)}, got ${JSON.stringify(got[n].ids)}` };
    }
  }
  return { ok: true, dsl: answer.dsl, flow: answer.flow };
}

// The step of the band that holds `y` (top and bottom included); above the
// first band the first step, anywhere else the last. Bands: [{index, top,
// bottom}] in section order.
export function dropTarget(bands, y) {
  if (bands.length === 0) return null;
  for (const band of bands) if (y >= band.top && y <= band.bottom) return band.index;
  return y < bands[0].top ? bands[0].index : bands[bands.length - 1].index;
}

// How far each box of a section moves, in pitches, while the step at section
// position f is held over position t: the boxes between make room.
export function slotShifts(count, f, t) {
  const shifts = new Array(count).fill(0);
  if (f < t) for (let p = f + 1; p <= t; p += 1) shifts[p] = -1;
  else if (f > t) for (let p = t; p < f; p += 1) shifts[p] = 1;
  return shifts;
}

// A press has become a drag once the pointer left the 4 px square around
// where it went down.
export const DRAG_THRESHOLD = 4;

export function engages(dx, dy) {
  return Math.abs(dx) >= DRAG_THRESHOLD || Math.abs(dy) >= DRAG_THRESHOLD;
}
