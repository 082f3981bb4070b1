// Paths as the page sees them: texts from the native side, with "/" or "\"
// between their parts, never opened or checked against the disk here.

const flowExtension = /\.velm$/i;

// The part behind the last "/" or "\"; the empty text for null.
export function basename(path) {
  if (path === null || path === undefined) return '';
  const text = String(path);
  return text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
}

// A flow file by its name: a text ending in ".velm" in any letter case.
export function isFlowPath(path) {
  return typeof path === 'string' && flowExtension.test(path);
}

// The first flow file of a drop, or null when there is none.
export function firstFlowPath(paths) {
  if (!Array.isArray(paths)) return null;
  return paths.find(isFlowPath) ?? null;
}

// The name an outside file gets in the flow selector. A file handed over
// (drop, pending open) loses its extension in any letter case; one chosen in
// the file dialog only a lower-case ".velm", so "Y.VELM" keeps its capitals.
export function externalEntryName(path, { anyCase }) {
  const name = basename(path);
  if (anyCase) return name.replace(flowExtension, '');
  return name.endsWith('.velm') ? name.slice(0, -'.velm'.length) : name;
}
