// The diagram pane's header texts: the flow label and the save status. Both
// share one line with the zoom control, so a long text is cut with an
// ellipsis there and carries its whole text as tooltip.

import { byId } from './dom.js';

// `text` as the element's text and tooltip; the empty text hides it.
function showCut(element, text) {
  element.textContent = text;
  if (text === '') element.removeAttribute('title');
  else element.title = text;
  element.hidden = text === '';
}

// The flow's id with a document mark; nothing hides the label.
export function setDiagramFlowLabel(flowId) {
  const text = flowId === null || flowId === undefined || flowId === '' ? '' : `${flowId} 📄`;
  showCut(byId('diagramFlowLabel'), text);
}

// The save status of the diagram pane, in the ok or the error colour; the
// empty text hides it.
export function showSaveStatus(text, isError = false) {
  const status = byId('saveStatus');
  showCut(status, text ? String(text) : '');
  status.classList.toggle('save-status-error', Boolean(isError));
}
