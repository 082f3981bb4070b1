// The help dialog: the quick help that ships with the program
// ("help/index.html" of the embedded files) in a frame. Nothing is fetched
// from elsewhere. The help page holds no script of its own; being of the
// page's origin, its keys can be heard here, so that Escape pressed inside
// the frame closes the dialog as well.

import { t } from '../i18n.js';
import { closeButton, isModalOpen, openModal } from './dialogs.js';
import { el } from './dom.js';

const helpPage = './help/index.html';

// Opens the help dialog; an open one stays as it is.
export function showHelpDialog() {
  if (isModalOpen('help')) return;
  const title = t('help.title');
  openModal('help', {
    label: title,
    cardClass: 'help-card',
    replace: false,
    build(card, close) {
      const frame = el('iframe', { class: 'help-frame', src: helpPage, title });
      // Keys typed inside the frame never reach the card's own handler.
      frame.addEventListener('load', () => {
        frame.contentDocument?.addEventListener('keydown', (event) => {
          if (event.key === 'Escape') close();
        });
      });
      card.append(el('h2', { class: 'modal-title', text: title }), frame, closeButton(close));
    },
  });
}
