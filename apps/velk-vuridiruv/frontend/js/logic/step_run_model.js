// The step run's bookkeeping, apart from the DOM. Two numberings meet here
// and are kept apart on purpose:
//   the step run's own list   every group replaced by its elements at any
//                             depth; "step_flow" counts its `target`, the
//                             answers' positions and the records' `seq` in it;
//   the shown view            the boxes of the diagram, where a group can be
//                             one box; labels and marks follow it.
// A record is placed on a box by its element id. An element without a box
// of its own runs inside a group box when the box after the last one placed
// is a group (groups never run as elements, so their boxes never match an
// id); otherwise it has no box at all, as a milestone marker of a JSON flow.

import { viewSteps } from './flow_view.js';

// The largest integer the page's numbers hold exactly: "to the end".
export const TO_END_TARGET = 9007199254740991;

const listOf = (value) => (Array.isArray(value) ? value : []);

export function isAwaitKind(kind) {
  return typeof kind === 'string' && kind.includes('await');
}

// The answers with the one for `position` replaced by `input`, appended last.
export function withAnswer(inputs, input) {
  return [...withoutAnswer(inputs, input.position), { position: input.position, key: input.key, value: input.value }];
}

export function withoutAnswer(inputs, position) {
  return listOf(inputs).filter((input) => input.position !== position);
}

// The stored answer's value for `position`, or the empty text.
export function answerAt(inputs, position) {
  const input = listOf(inputs).find((entry) => entry.position === position);
  return typeof input?.value === 'string' ? input.value : '';
}

// The open question of a paused "step_flow" answer.
export function questionOf(result) {
  return {
    position: typeof result?.position === 'number' ? result.position : 0,
    key: typeof result?.key === 'string' ? result.key : '',
    request: typeof result?.request === 'string' ? result.request : '',
    options: listOf(result?.options),
    element_id: typeof result?.element_id === 'string' ? result.element_id : null,
    input_type: typeof result?.input_type === 'string' && result.input_type !== '' ? result.input_type : 'text',
  };
}

// The view's boxes in the order the flow runs them.
export function runOrder(view) {
  return viewSteps(view).filter((s) => typeof s?.index === 'number').sort((a, b) => a.index - b.index);
}

// Walks the records over the view's boxes: the box of each record (null for
// an element without a box, such as a milestone marker of a JSON flow), and
// where the walk stands: `last` the position in run order of the last box
// placed, `inGroup` whether the last record ran inside a group box.
function walk(view, records) {
  const order = runOrder(view);
  const position = new Map();
  order.forEach((step, n) => {
    if (!position.has(step.id)) position.set(step.id, n);
  });
  const boxes = [];
  let last = -1;
  let inGroup = false;
  for (const record of listOf(records)) {
    const own = position.get(record?.element_id);
    if (own !== undefined) {
      last = own;
      inGroup = false;
      boxes.push(order[own]);
    } else if (inGroup) {
      boxes.push(order[last]);
    } else if (order[last + 1]?.category === 'compound') {
      last += 1;
      inGroup = true;
      boxes.push(order[last]);
    } else {
      boxes.push(null);
    }
  }
  return { order, boxes, last, inGroup };
}

// The box of each record, in record order (null for an element without one).
export function boxesForRecords(view, records) {
  return walk(view, records).boxes;
}

// The box of the element that runs after `records`: the first box when
// nothing ran; the same group box while the last record ran inside one
// (its size is not known here); else the box after the last one placed; the
// last box at the end.
export function nextBox(view, records) {
  const { order, last, inGroup } = walk(view, records);
  if (inGroup) return order[last] ?? null;
  return order[last + 1] ?? order[last] ?? null;
}

// The box of the open question: its own when the view has one, else the
// box that runs next.
export function questionBox(view, records, question) {
  const own = runOrder(view).find((s) => s.id === question?.element_id);
  return own ?? nextBox(view, records);
}

function stepCount(view) {
  return typeof view?.step_count === 'number' ? view.step_count : viewSteps(view).length;
}

// The navigation bar's label: the box's number in the shown view, the
// element's own id and kind.
export function stepRunLabel({ view, records, viewed, question }) {
  const count = stepCount(view);
  const list = listOf(records);
  if (question) {
    const box = questionBox(view, list, question);
    const n = box ? box.index + 1 : question.position + 1;
    return `Element ${n}/${count} · ${question.element_id ?? ''} · await`;
  }
  if (list.length > 0 && viewed >= 0 && viewed < list.length) {
    const record = list[viewed] ?? {};
    const box = boxesForRecords(view, list)[viewed];
    const n = box ? box.index + 1 : (typeof record.seq === 'number' ? record.seq + 1 : viewed + 1);
    return `Element ${n}/${count} · ${record.element_id ?? ''} · ${record.kind ?? ''}`;
  }
  return `Element –/${count}`;
}

// Which controls of the bar can be used.
export function stepRunControls({ records, viewed, question, done }) {
  const list = listOf(records);
  const record = viewed >= 0 ? list[viewed] : undefined;
  return {
    backDisabled: !(list.length > 0 && (question !== null || viewed > 0)),
    nextDisabled: done,
    endDisabled: done || question !== null,
    editDisabled: question !== null || !isAwaitKind(record?.kind),
  };
}

// The diagram's stepping cursor: the question's box waiting; the box that
// runs next while the last record is viewed and the run goes on; else the
// viewed record's box (failed when its record failed); the first box before
// anything ran. Boxes before the marked one show done.
export function stepRunCursor({ view, records, viewed, question, done }) {
  const list = listOf(records);
  const cursor = (box, activeStatus) => ({ status: 'stepping', activeIndex: box ? box.index : -1, activeStatus });
  if (question) return cursor(questionBox(view, list, question), 'awaiting');
  if (list.length === 0 || viewed < 0 || viewed >= list.length) return cursor(nextBox(view, []), 'active');
  const record = list[viewed];
  const own = boxesForRecords(view, list)[viewed] ?? nextBox(view, list.slice(0, viewed + 1));
  if (record?.status === 'failed') return cursor(own, 'failed');
  if (viewed === list.length - 1 && !done) return cursor(nextBox(view, list), 'active');
  return cursor(own, 'active');
}
