// The page-wide state: everything the page knows about what it shows. It
// lives only in this page; a reload starts from scratch. Views read it and
// the controllers that own an entry change it.

export const state = {
  // Active language of the page's texts, "de" until the stored one is read.
  LANG: 'de',
  // The flow file shown, its FlowView (replaced after a reorder) and its
  // flow-language text (null switches reordering off).
  currentPath: null,
  currentFlowInfo: null,
  workingSnapshot: null,
  // A reorder is not saved yet.
  flowDirty: false,
  // Diagram: width factor (0.5 to 2.0), collapsed section numbers, the run
  // colouring it was last drawn with, the step that pulses.
  diagramZoom: 1,
  collapsedGroups: new Set(),
  lastInst: null,
  liveActiveElementId: null,
  // The open question of a paused run and the pause it came with.
  pendingResume: null,
  lastAwait: null,
  // The run or resumed run going ({path}: the flow file it runs), whatever
  // flow is shown; and the end of a run that arrived while another flow was
  // shown, reported when its flow is shown again.
  activeRun: null,
  heldResult: null,
  // Developer mode as reported at start.
  currentDevMode: false,
  // Inspector: "static", "trace", "steprun" or null, with its sources.
  inspectMode: null,
  stepRecords: [],
  stepCursor: -1,
  staticSteps: [],
  staticCursor: -1,
  // Step run.
  stepRunInputs: [],
  stepRunRecords: [],
  stepRunView: -1,
  stepRunAwait: null,
  stepRunDone: false,
  stepRunBusy: false,
  stepRunEditPrefill: null,
  // Display order of the context pane's keys.
  contextKeyOrder: [],
  // What the status bar shows, redrawn after a language switch.
  lastStatusBarArgs: { flowStatus: null, showReset: false },
};
