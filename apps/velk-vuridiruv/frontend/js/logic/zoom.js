// The diagram's zoom factor: steps of a quarter between half and double size.

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 2.0;
export const ZOOM_STEP = 0.25;

// `factor` taken to the nearest hundredth and held between 0.5 and 2.0; a
// factor that is no finite number gives 1.
export function clampZoom(factor) {
  if (typeof factor !== 'number' || !Number.isFinite(factor)) return 1;
  const rounded = Math.round(factor * 100) / 100;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, rounded));
}

// The percentage button's text, e.g. "75 %".
export function zoomLabel(factor) {
  return `${Math.round(factor * 100)} %`;
}
