// Which state a step box shows for a run colouring, how each state looks,
// and which step the diagram scrolls to.
//
// A run colouring is null, a run result (`status`, `steps_run`, `position`)
// or a stepping cursor `{status: "stepping", activeIndex, activeStatus}`.

// Fill and stroke name theme tokens (CSS custom properties of the page);
// `category` means the category colours of the step.
export const STATE_LOOK = Object.freeze({
  pending: Object.freeze({ fill: 'category', stroke: 'category', width: 1, icon: '▸' }),
  completed: Object.freeze({ fill: 'ok-soft', stroke: 'ok', width: 1, icon: '✓' }),
  awaiting: Object.freeze({ fill: 'warn-soft', stroke: 'warn', width: 2, icon: '⏸' }),
  active: Object.freeze({ fill: 'accent-soft', stroke: 'accent', width: 2, icon: '▸' }),
  failed: Object.freeze({ fill: 'err-soft', stroke: 'err', width: 1, icon: '✕' }),
});

function isIndex(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

// The index a pause stands at: its position, else the number of steps run.
function pauseIndex(inst) {
  if (isIndex(inst.position)) return inst.position;
  if (isIndex(inst.steps_run)) return inst.steps_run;
  return null;
}

function splitAt(i, at, here) {
  if (at === null) return 'pending';
  if (i < at) return 'completed';
  return i === at ? here : 'pending';
}

// The state of step `i` under `inst`: "pending", "completed", "awaiting",
// "active" or "failed".
export function stepStateFor(i, inst) {
  if (!inst || typeof inst !== 'object') return 'pending';
  switch (inst.status) {
    case 'stepping': {
      const at = isIndex(inst.activeIndex) ? inst.activeIndex : null;
      const here = inst.activeStatus === 'failed' ? 'failed'
        : inst.activeStatus === 'awaiting' ? 'awaiting' : 'active';
      return splitAt(i, at, here);
    }
    case 'ok':
      return 'completed';
    case 'error':
      return splitAt(i, isIndex(inst.steps_run) ? inst.steps_run : null, 'failed');
    case 'awaiting':
      return splitAt(i, pauseIndex(inst), 'awaiting');
    default:
      return 'pending';
  }
}

// The step index in focus: a stepping cursor's active index, a pause's
// index; null otherwise.
export function focusIndexFor(inst) {
  if (!inst || typeof inst !== 'object') return null;
  if (inst.status === 'stepping') return isIndex(inst.activeIndex) ? inst.activeIndex : null;
  if (inst.status === 'awaiting') return pauseIndex(inst);
  return null;
}

// Height of a box plus the gap after it. Section headers and the zoom are
// left out on purpose: the scroll is a cheap estimate, not an exact hit.
const SCROLL_STEP = 76;
const SCROLL_MARGIN = 100;

// The scroll offset (pixels from the section's top) that brings the step in
// focus into view, or null when the diagram keeps its scroll position.
export function scrollTopFor(inst) {
  const index = focusIndexFor(inst);
  if (index === null || index <= 2) return null;
  return Math.max(0, index * SCROLL_STEP - SCROLL_MARGIN);
}
