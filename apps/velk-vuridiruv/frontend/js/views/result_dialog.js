// The result dialog of a finished run (and of a step run that reached its
// end): the status line and the exit keys with their values, or the whole
// context when the flow declares no exit. It only shows; keys, values and the
// error go in as text.

import { t } from '../i18n.js';
import { resultView } from '../logic/run_state.js';
import { renderValuePlain } from './context_pane.js';
import { closeButton, openModal } from './dialogs.js';
import { el } from './dom.js';

// `status` "error" shows the failure with `error`; any other the success.
// `keys` are the flow's exit keys (empty: the whole context).
export function showResultDialog(status, error, context, keys) {
  const view = resultView(status, error, context, keys);
  return openModal('result', {
    label: 'Ergebnis',
    cardClass: 'result-card',
    build(card, close) {
      card.append(el('h2', { class: 'modal-title', text: t('result.title') }));
      card.append(view.failed
        ? el('p', { class: 'result-status result-status-err', text: t('result.err', view.error) })
        : el('p', { class: 'result-status result-status-ok', text: t('result.ok') }));
      if (view.uncurated) card.append(el('p', { class: 'modal-note', text: t('result.uncurated') }));
      if (view.rows.length === 0) {
        card.append(el('p', { class: 'result-empty', text: t('result.empty') }));
      } else {
        const list = el('dl', { class: 'result-rows' });
        for (const row of view.rows) {
          list.append(
            el('dt', { class: 'result-key', text: row.key }),
            el('dd', { class: 'result-value', text: row.present ? renderValuePlain(row.value) : '—' }),
          );
        }
        card.append(list);
      }
      card.append(closeButton(close));
    },
  });
}
