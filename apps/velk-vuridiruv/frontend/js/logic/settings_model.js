// What the settings dialog shows and what its OK stores, free of the DOM: the
// directory, delay and theme read from the native side's answers, the delay
// field's text read back as milliseconds, and the configuration record that
// OK writes.

// The delay shown when the configuration holds none.
export const DEFAULT_STEP_DELAY_MS = 800;

// The theme choices of the drop-down, in their order.
export const THEME_CHOICES = Object.freeze(['system', 'light', 'dark']);

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function textOr(value, fallback) {
  return typeof value === 'string' ? value : fallback;
}

// The dialog's starting point from "get_flows_dir_info" and "get_config"
// (null for an answer that failed):
//   override    the VELK_FLOWS_DIR value when it rules, else null
//   defaultBase the default base directory
//   pendingDir  the base directory that OK would store (null = the default)
//   delay       the delay shown at opening
//   theme       "system", "light" or "dark"
export function initialSettings(info, config) {
  const dirInfo = isObject(info) ? info : {};
  const cfg = isObject(config) ? config : {};
  const override = typeof dirInfo.env_override === 'string' ? dirInfo.env_override : null;
  const isDefault = dirInfo.is_default === undefined ? true : dirInfo.is_default === true;
  const base = textOr(dirInfo.base, '');
  const run = isObject(cfg.run) ? cfg.run : {};
  const delay = typeof run.stepDelayMs === 'number' ? run.stepDelayMs : DEFAULT_STEP_DELAY_MS;
  return {
    override,
    defaultBase: textOr(dirInfo.default_base, ''),
    pendingDir: isDefault ? null : base,
    delay,
    theme: themeChoice(cfg.theme),
  };
}

// The directory the dialog shows: the override when it rules, else the
// pending directory, else the default base.
export function shownDirectory(settings) {
  if (settings.override !== null) return settings.override;
  return settings.pendingDir ?? settings.defaultBase;
}

// The drop-down's entry for a stored theme, read as the native side reads it:
// "light" and "dark" in any letter case, anything else (none, "system", an
// unknown word, blanks around a word) is the system's choice.
export function themeChoice(stored) {
  const word = typeof stored === 'string' ? stored.replace(/[A-Z]/g, (c) => c.toLowerCase()) : null;
  return word === 'light' || word === 'dark' ? word : 'system';
}

// The stored theme for a choice: null lets the system decide.
export function storedTheme(choice) {
  return choice === 'light' || choice === 'dark' ? choice : null;
}

const wholeNumber = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;
const leadingInteger = /^[+-]?\d+/;

// The delay field's text as whole milliseconds, or null when it gives none
// that can be stored. The number field hands over a decimal number (with an
// exponent, too) or nothing; its whole part counts. Other text counts by its
// leading digits. Negative values and values beyond the safe integers (which
// would come back changed from the JSON round trip) give null.
export function parseStepDelay(text) {
  const trimmed = String(text ?? '').trim();
  let value = Number.NaN;
  if (wholeNumber.test(trimmed)) value = Math.trunc(Number(trimmed));
  else if (leadingInteger.test(trimmed)) value = Number.parseInt(trimmed, 10);
  if (!Number.isSafeInteger(value) || value < 0) return null;
  return value === 0 ? 0 : value;
}

// The record that OK stores: the configuration read just now (so members
// changed elsewhere survive), with the delay (or the one shown at opening
// when the field gives none), the theme and, unless VELK_FLOWS_DIR rules,
// the pending base directory.
export function settingsToSave(fresh, settings, { delayText, theme }) {
  const cfg = isObject(fresh) ? { ...fresh } : {};
  const run = isObject(cfg.run) ? { ...cfg.run } : {};
  run.stepDelayMs = parseStepDelay(delayText) ?? settings.delay;
  cfg.run = run;
  cfg.theme = storedTheme(theme);
  if (settings.override === null) cfg.flowsBaseDir = settings.pendingDir;
  return cfg;
}
