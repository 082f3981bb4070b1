// The status bar under the header: the pill of the last run's status and the
// reset button, remembered so that a language switch can draw them again.

import { runAction } from '../actions.js';
import { t } from '../i18n.js';
import { statusPill } from '../logic/status.js';
import { state } from '../state.js';
import { byId, el } from './dom.js';

export function renderStatusBar(flowStatus = null, showReset = false) {
  state.lastStatusBarArgs = { flowStatus, showReset };
  const bar = byId('statusBar');
  bar.replaceChildren();
  const pill = statusPill(flowStatus);
  if (pill) {
    bar.append(el('span', { class: `status-pill status-pill-${pill.tone}`, text: `${pill.glyph} ${t(pill.key)}` }));
  }
  if (showReset) {
    const reset = el('button', { type: 'button', class: 'reset-btn', text: t('status.reset') });
    reset.addEventListener('click', () => runAction('resetRun'));
    bar.append(reset);
  }
}
