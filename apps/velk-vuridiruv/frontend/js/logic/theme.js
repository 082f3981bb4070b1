// Light and dark: which one a stored theme choice means, and the toggle's
// glyph. The system's preference is passed in, so this stays free of the DOM.

// "light" and "dark" as they are; anything else ("system", null, an unknown
// word) follows the system's preference at this moment.
export function resolveThemeMode(stored, systemPrefersDark) {
  if (stored === 'light' || stored === 'dark') return stored;
  return systemPrefersDark ? 'dark' : 'light';
}

// The toggle shows where a click leads: a sun while dark, a moon while light.
export function toggleGlyph(mode) {
  return mode === 'dark' ? '☀' : '☾';
}

export function otherTheme(mode) {
  return mode === 'dark' ? 'light' : 'dark';
}
