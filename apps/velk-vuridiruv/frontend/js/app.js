// Start-up of the page: wires the fixed controls, the native menu's events
// and the keyboard, then reads what the page shows first, one step after the
// other. The root element gets data-ready when start-up has finished.

import { MENU_ACTIONS, registerAction, runAction } from './actions.js';
import { doOpen, handleFileDrop, loadFlow, openPendingFile, refreshFlowList, resetToStart } from './flows.js';
import * as host from './host.js';
import { installKeyboard } from './keyboard.js';
import { initLanguage, setLanguage } from './language.js';
import { installReorder } from './reorder.js';
import { installRun } from './run.js';
import { installSaving } from './save.js';
import { installStepRun } from './step_run.js';
import { installSettings } from './settings.js';
import { state } from './state.js';
import { initTheme, showToggleGlyph, toggleTheme } from './theme.js';
import { anyModalOpen, showRecordLostDialog } from './views/dialogs.js';
import { byId } from './views/dom.js';
import { handArrowsOnAfterChoice } from './views/header_choice.js';
import { resetFlow } from './views/panes.js';
import { onFlowChosen } from './views/picker.js';
import { renderStatusBar } from './views/status_bar.js';
import { installViews } from './views/views.js';

const fallbackName = 'VELK Reader';

function registerShellActions() {
  registerAction('open', doOpen);
  registerAction('closeFlow', resetToStart);
  registerAction('resetRun', resetFlow);
}

function wireControls() {
  byId('themeToggle').addEventListener('click', toggleTheme);
  byId('langSwitch').addEventListener('change', (event) => setLanguage(event.target.value));
  byId('runBtn').addEventListener('click', () => runAction('run'));
  byId('stepRunBtn').addEventListener('click', () => runAction('stepRun'));
  onFlowChosen((path) => loadFlow(path));
  handArrowsOnAfterChoice(byId('flowSelect'));
  handArrowsOnAfterChoice(byId('langSwitch'));
  installViews();
}

// Menu items that open a dialog of their own; every other item acts on the
// page and waits while a dialog is open, as the page's own keys do.
const DIALOG_MENU_ACTIONS = new Set(['settings', 'about', 'help']);

// The menu's events are subscribed on their own, without waiting for the
// rest of the start.
function listenToMenu() {
  for (const [event, action] of Object.entries(MENU_ACTIONS)) {
    const onEvent = () => {
      if (anyModalOpen() && !DIALOG_MENU_ACTIONS.has(action)) return;
      runAction(action);
    };
    host.listen(event, onEvent).catch((error) => console.warn(`listen ${event}:`, error));
  }
}

// Events of runs: each is handled by the view that registers its action.
function listenToRuns() {
  const subscriptions = [
    host.listen('step-active', (payload) => runAction('stepActive', payload)),
    host.listen('step-done', (payload) => runAction('stepDone', payload)),
    host.listen('flow-completed', (payload, rawJson) => runAction('flowCompleted', payload, rawJson)),
    host.listen('trace-write-failed', () => showRecordLostDialog()),
  ];
  return Promise.all(subscriptions.map((s) => s.catch((error) => console.warn('listen:', error))));
}

async function showAppName() {
  let name = fallbackName;
  try {
    const answer = await host.invoke('get_app_name', {});
    if (typeof answer === 'string' && answer !== '') name = answer;
  } catch {
    name = fallbackName;
  }
  document.title = name;
  byId('appTitle').textContent = name;
}

async function showAppVersion() {
  try {
    const version = await host.invoke('get_app_version', {});
    byId('appVersion').textContent = typeof version === 'string' ? version : '';
  } catch {
    // No version text then.
  }
}

async function showDevMode() {
  try {
    state.currentDevMode = (await host.invoke('get_dev_mode_state', {})) === true;
  } catch {
    state.currentDevMode = false;
  }
  byId('devBadge').hidden = !state.currentDevMode;
}

async function init() {
  await initLanguage();
  await initTheme();
  await showAppName();
  await showAppVersion();
  await showDevMode();
  renderStatusBar(null, false);
  await refreshFlowList();
  await listenToRuns();
  await openPendingFile();
  await host.onFileDrop(handleFileDrop).catch((error) => console.warn('file drop:', error));
}

showToggleGlyph();
registerShellActions();
installSaving();
installRun();
installReorder();
installStepRun();
installSettings();
wireControls();
listenToMenu();
installKeyboard();
init().finally(() => document.documentElement.setAttribute('data-ready', 'true'));
