// The about card: the logo, the product's name and version as the native
// side reports them, the legal lines and the slot for a tagline. It never
// opens twice; Escape closes it from anywhere on the page (the keyboard
// handler), the close button and a click beside the card close it too.

import * as host from '../host.js';
import { t } from '../i18n.js';
import { closeButton, isModalOpen, openModal } from './dialogs.js';
import { el } from './dom.js';

const fallbackName = 'VELK Reader';
const fallbackVersion = '–';
const logoPath = 'assets/duvo-technology-logo.svg';
const legalLines = [
  '© DUVO Technology. All rights reserved.',
  'Licensed to the holder of this installation.',
];
const taglineSlot = '[Tagline / Wording — Brand-Entscheidung]';

async function textOr(command, fallback) {
  try {
    const answer = await host.invoke(command, {});
    return typeof answer === 'string' && answer !== '' ? answer : fallback;
  } catch {
    return fallback;
  }
}

// Set while the name and version are asked for, so that a second menu event
// in that moment opens no second card.
let opening = false;

export async function doAbout() {
  if (opening || isModalOpen('about')) return;
  opening = true;
  let version;
  let name;
  try {
    version = await textOr('get_app_version', fallbackVersion);
    name = await textOr('get_app_name', fallbackName);
  } finally {
    opening = false;
  }
  openModal('about', {
    label: t('about.aria', name),
    cardClass: 'about-card',
    replace: false,
    build(card, close) {
      card.append(
        el('img', { class: 'about-logo', src: logoPath, alt: 'DUVO Technology' }),
        el('div', { class: 'about-name', text: name }),
        el('div', { class: 'about-version', text: t('about.version', version) }),
        el('div', { class: 'about-legal' }, legalLines.map((line) => el('p', { text: line }))),
        el('div', { class: 'about-tagline', text: taglineSlot }),
        closeButton(close),
      );
    },
  });
}
