// The views that the page shell hosts, gathered in one place: the shell
// (panes, picker, theme and language) reaches the diagram, the context pane
// and the inspector only through these names.
//   renderDiagram(view, inst, highlightId)  draws the flow view (none: the
//       pick hint); keeps inst in state.lastInst and highlightId in
//       state.liveActiveElementId
//   renderEmptyState(text)                  the diagram section shows a text
//   redrawDiagram()                         the shown flow as last drawn
//   setContextPaneTitle(text), renderContext(context), renderValuePlain(value)
//   exitStepMode(), activateStaticInspector(), relocalizeActiveView()
//   startTraceReplay(records)               the inspector steps through a
//       loaded trace (also the action "startTraceReplay")
//   installViews()                          wires their controls, once at start

export { redrawDiagram, renderDiagram, renderEmptyState } from './diagram.js';
export { renderContext, renderValuePlain, setContextPaneTitle } from './context_pane.js';
export { activateStaticInspector, exitStepMode, relocalizeActiveView, startTraceReplay } from './inspector.js';

import { installDiagramControls } from './diagram.js';
import { installInspectorControls } from './inspector.js';

// Wires the zoom buttons, the navigation bar and the diagram's clicks.
export function installViews() {
  installDiagramControls();
  installInspectorControls();
}
