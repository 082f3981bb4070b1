// The page's one door to the native side. Only this module touches the
// object that the host injects (window.velkHost): the window's shell, or the
// HTTP stand-in of the browser tests. Every failure reaches the caller as a
// rejected promise with a text, never as an exception thrown on the spot.
// Values are 64-bit integers: one that a double cannot hold arrives from the
// host as JSON.rawJSON of its digits, which JSON.stringify writes back as it
// came and the value renderings show digit for digit.

const noHost = 'the page runs without its host';

function bridge() {
  const host = window.velkHost;
  return host && typeof host === 'object' ? host : null;
}

// Failures travel as texts: the command's own error text when the host gives
// one, the message of anything else.
function asText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

function call(reach) {
  const host = bridge();
  if (!host) return Promise.reject(noHost);
  return new Promise((resolve) => resolve(reach(host))).catch((error) => {
    throw asText(error);
  });
}

// A named command with its arguments ({} when there are none); the command's
// JSON answer, or its error text.
export function invoke(command, args) {
  return call((host) => host.invoke(command, args ?? {}));
}

// Subscribes `handler(payload, rawJson)` to an event; a promise of the
// function that ends the subscription.
export function listen(event, handler) {
  return call((host) => host.listen(event, handler));
}

// Subscribes `handler({paths})` to files dropped on the window.
export function onFileDrop(handler) {
  return call((host) => host.onFileDrop(handler));
}

// The file-open dialog for one file: a path, or null when cancelled.
export function openFileDialog(options) {
  return call((host) => host.dialog.openFile(options ?? {}));
}

// The folder picker: a path, or null when cancelled.
export function pickFolderDialog(options) {
  return call((host) => host.dialog.pickFolder(options ?? {}));
}

// The save dialog ({defaultPath, filters}): a path, or null when cancelled.
export function saveFileDialog(options) {
  return call((host) => host.dialog.saveFile(options ?? {}));
}

// The system's opener; each rejects with the opener's error text.
export function openPath(path) {
  return call((host) => host.opener.openPath(path));
}

export function openUrl(url) {
  return call((host) => host.opener.openUrl(url));
}

export function revealItem(path) {
  return call((host) => host.opener.revealItem(path));
}
