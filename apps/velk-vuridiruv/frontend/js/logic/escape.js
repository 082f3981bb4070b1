// Escaping for the few places where data goes into markup text (the diagram's
// SVG, fixed templates). Text set through textContent needs neither.

const htmlEntities = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#039;' };
const xmlEntities = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' };

// Page markup; null and undefined give the empty text.
export function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"']/g, (c) => htmlEntities[c]);
}

// SVG markup of the diagram.
export function escapeXml(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"']/g, (c) => xmlEntities[c]);
}
