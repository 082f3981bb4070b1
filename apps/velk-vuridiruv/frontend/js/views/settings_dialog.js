// The settings dialog: the base folder of the flows, the pause between the
// steps of a run and the theme, all kept in the configuration file. OK reads
// the configuration once more, so that what changed meanwhile (the window's
// geometry, the language) survives, and stores the whole record. A store
// that fails is shown in the tool-error dialog: nobody should believe that
// settings were kept when they were not.

import { refreshFlowList } from '../flows.js';
import * as host from '../host.js';
import { t } from '../i18n.js';
import { THEME_CHOICES, initialSettings, settingsToSave, shownDirectory } from '../logic/settings_model.js';
import { applyTheme, resolveStoredTheme } from '../theme.js';
import { closeModal, openModal, showToolErrorDialog } from './dialogs.js';
import { el } from './dom.js';

async function answerOrNull(command) {
  try {
    return await host.invoke(command, {});
  } catch (error) {
    console.warn(`${command} failed:`, error);
    return null;
  }
}

// A section under its label; the label names its field when it has one.
function section(labelText, labelFor, children) {
  const label = labelFor
    ? el('label', { class: 'settings-label', for: labelFor, text: labelText })
    : el('div', { class: 'settings-label', text: labelText });
  return el('section', { class: 'settings-section' }, [label, ...children]);
}

// Stores what the dialog holds; a failure text, or null when it was stored.
async function store(settings, fields) {
  let cfg;
  try {
    const fresh = await host.invoke('get_config', {});
    cfg = settingsToSave(fresh, settings, fields);
    await host.invoke('save_config', { cfg });
  } catch (error) {
    console.warn('settings not stored:', error);
    return String(error);
  }
  applyTheme(resolveStoredTheme(cfg.theme));
  // The flows folder may have moved.
  if (settings.override === null) await refreshFlowList();
  return null;
}

function buildCard(card, close, settings) {
  const overridden = settings.override !== null;

  const dirBox = el('div', { id: 'settingsFlowsDir', class: 'settings-dir', text: shownDirectory(settings) });
  const changeBtn = el('button', { type: 'button', id: 'settingsChangeDir', class: 'btn', text: t('settings.change') });
  const defaultBtn = el('button', { type: 'button', id: 'settingsDefaultDir', class: 'btn', text: t('settings.default') });
  changeBtn.disabled = overridden;
  defaultBtn.disabled = overridden;
  const showDir = () => {
    dirBox.textContent = shownDirectory(settings);
  };
  changeBtn.addEventListener('click', async () => {
    let chosen;
    try {
      // The picker starts at the folder the dialog shows now.
      chosen = await host.pickFolderDialog({ defaultPath: shownDirectory(settings) });
    } catch (error) {
      console.warn('folder picker failed:', error);
      return;
    }
    if (typeof chosen !== 'string' || chosen === '') return;
    settings.pendingDir = chosen;
    showDir();
  });
  defaultBtn.addEventListener('click', () => {
    settings.pendingDir = null;
    showDir();
  });

  const delayField = el('input', {
    type: 'number',
    id: 'settingsStepDelay',
    class: 'settings-delay',
    min: '0',
    step: '50',
    value: String(settings.delay),
  });
  const themeSelect = el(
    'select',
    { id: 'settingsTheme', class: 'settings-theme' },
    THEME_CHOICES.map((choice) => el('option', { value: choice, text: t(`settings.theme.${choice}`) })),
  );
  themeSelect.value = settings.theme;

  const cancelBtn = el('button', { type: 'button', id: 'settingsCancel', class: 'btn', text: t('settings.cancel') });
  const okBtn = el('button', { type: 'button', id: 'settingsOk', class: 'btn btn-primary', text: t('settings.ok') });
  cancelBtn.addEventListener('click', close);

  let confirming = false;
  const confirm = async () => {
    if (confirming) return;
    confirming = true;
    okBtn.disabled = true;
    const failure = await store(settings, { delayText: delayField.value, theme: themeSelect.value });
    close();
    if (failure !== null) showToolErrorDialog(failure);
  };
  okBtn.addEventListener('click', confirm);
  // Enter in the delay field confirms, as in any form.
  delayField.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    confirm();
  });

  card.append(
    el('h2', { class: 'modal-title', text: t('settings.title') }),
    section(t('settings.flowsDir'), null, [
      dirBox,
      el('div', { class: 'settings-row' }, [changeBtn, defaultBtn]),
      overridden ? el('p', { id: 'settingsEnvHint', class: 'settings-hint', text: t('settings.envHint') }) : null,
    ]),
    section(t('settings.stepDelay'), 'settingsStepDelay', [
      delayField,
      el('p', { class: 'settings-hint', text: t('settings.stepDelay.hint') }),
    ]),
    section(t('settings.theme'), 'settingsTheme', [themeSelect]),
    el('div', { class: 'modal-actions' }, [cancelBtn, okBtn]),
  );
  return delayField;
}

// Opens the settings dialog, replacing an open one.
export async function showSettingsDialog() {
  closeModal('settings');
  const info = await answerOrNull('get_flows_dir_info');
  const config = await answerOrNull('get_config');
  const settings = initialSettings(info, config);
  let delayField = null;
  const opened = openModal('settings', {
    label: t('settings.title'),
    cardClass: 'settings-card',
    build(card, close) {
      delayField = buildCard(card, close, settings);
    },
  });
  if (opened && delayField) {
    delayField.focus();
    delayField.select();
  }
}
