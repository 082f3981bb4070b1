// The page's language: read from the configuration at start, switched by the
// header's selector at any time. A switch relabels the page at once and then
// tells the native side, which stores it and relabels the menu.

import * as host from './host.js';
import { applyStaticI18n } from './i18n.js';
import { pageLanguage } from './logic/texts.js';
import { state } from './state.js';
import { byId } from './views/dom.js';
import { renderStatusBar } from './views/status_bar.js';
import { relocalizeActiveView } from './views/views.js';

function takeLanguage(code) {
  state.LANG = pageLanguage(code);
  document.documentElement.setAttribute('lang', state.LANG);
  byId('langSwitch').value = state.LANG;
  applyStaticI18n();
}

export async function initLanguage() {
  let code = 'en';
  try {
    code = await host.invoke('get_lang', {});
  } catch {
    code = 'en';
  }
  takeLanguage(code);
}

export function setLanguage(code) {
  takeLanguage(code);
  const { flowStatus, showReset } = state.lastStatusBarArgs;
  renderStatusBar(flowStatus, showReset);
  relocalizeActiveView();
  host.invoke('set_lang', { lang: state.LANG }).catch(() => {});
}
