// The settings, about and help dialogs, reached through the native menu.

import { registerAction } from './actions.js';
import { doAbout } from './views/about_dialog.js';
import { showHelpDialog } from './views/help_dialog.js';
import { showSettingsDialog } from './views/settings_dialog.js';

export function installSettings() {
  registerAction('settings', showSettingsDialog);
  registerAction('about', doAbout);
  registerAction('help', showHelpDialog);
}
