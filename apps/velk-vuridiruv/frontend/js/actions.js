// The page's actions by name, shared by the native menu's events, the
// keyboard and the buttons: each view registers what it offers, and a
// trigger for an action that nobody offers does nothing.

const actions = new Map();

export function registerAction(name, handler) {
  actions.set(name, handler);
}

export function hasAction(name) {
  return actions.has(name);
}

// Runs the action; a failure is reported on the console and goes no further,
// since no trigger could do anything about it.
export function runAction(name, ...args) {
  const handler = actions.get(name);
  if (!handler) return undefined;
  try {
    const result = handler(...args);
    if (result && typeof result.catch === 'function') {
      return result.catch((error) => console.warn(`action ${name} failed:`, error));
    }
    return result;
  } catch (error) {
    console.warn(`action ${name} failed:`, error);
    return undefined;
  }
}

// The native menu's items and the action each of their events runs.
export const MENU_ACTIONS = Object.freeze({
  'menu:open': 'open',
  'menu:save': 'save',
  'menu:save_as': 'saveAs',
  'menu:reveal': 'reveal',
  'menu:close_flow': 'closeFlow',
  'menu:settings': 'settings',
  'menu:about': 'about',
  'menu:help': 'help',
});
