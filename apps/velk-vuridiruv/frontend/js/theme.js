// The page's light and dark themes. The stored choice is read once at start;
// the header's toggle switches for this page only and stores nothing (the
// settings dialog stores the choice).

import * as host from './host.js';
import { otherTheme, resolveThemeMode, toggleGlyph } from './logic/theme.js';
import { state } from './state.js';
import { byId } from './views/dom.js';
import { renderDiagram } from './views/views.js';

function systemPrefersDark() {
  return Boolean(window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches);
}

export function currentTheme() {
  return document.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light';
}

// "light" or "dark" for a stored value; anything else follows the system.
export function resolveStoredTheme(stored) {
  return resolveThemeMode(stored, systemPrefersDark());
}

export function showToggleGlyph() {
  byId('themeToggle').textContent = toggleGlyph(currentTheme());
}

// Sets the theme. The diagram writes its category colours as literal values,
// so a shown flow is drawn again in the new set.
export function applyTheme(mode) {
  document.documentElement.setAttribute('data-theme', mode === 'dark' ? 'dark' : 'light');
  showToggleGlyph();
  if (state.currentFlowInfo) renderDiagram(state.currentFlowInfo, state.lastInst, state.liveActiveElementId);
}

export function toggleTheme() {
  applyTheme(otherTheme(currentTheme()));
}

// Start-up: the stored theme; a failure keeps the system's scheme that the
// page opened with.
export async function initTheme() {
  let stored;
  try {
    stored = await host.invoke('get_theme', {});
  } catch {
    return;
  }
  applyTheme(resolveStoredTheme(stored));
}
