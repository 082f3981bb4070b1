// Reading the FlowView that "open_flow" answers: steps outside every section
// first, then each section's steps in section order. Views drawn from data
// must not trust its shape, so missing lists count as empty.

const listOf = (value) => (Array.isArray(value) ? value : []);

// Every step of the view in display order.
export function viewSteps(view) {
  if (!view || typeof view !== 'object') return [];
  const steps = [...listOf(view.ungrouped)];
  for (const group of listOf(view.groups)) steps.push(...listOf(group && group.steps));
  return steps;
}

