// Cutting a label to the width its box leaves, with an ellipsis.

export const ELLIPSIS = '…';

// `text` cut so that `measure(result) <= width`: the text itself when it fits,
// else its longest prefix (in code points, so no surrogate pair is split)
// followed by "…", or "…" alone when no prefix fits. An empty text or a
// width of 0 or less gives the text unchanged. `measure(text)` answers a
// width in the same units as `width`; it is called O(log length) times.
export function fitText(text, width, measure) {
  const value = text ?? '';
  if (value === '' || !(width > 0)) return value;
  if (measure(value) <= width) return value;
  const chars = Array.from(value);
  let low = 0;
  let high = chars.length;
  while (low < high) {
    const middle = Math.floor((low + high + 1) / 2);
    // The cut text is measured whole, so kerning at the ellipsis counts too.
    if (measure(chars.slice(0, middle).join('') + ELLIPSIS) <= width) low = middle;
    else high = middle - 1;
  }
  return chars.slice(0, low).join('') + ELLIPSIS;
}
