// Runs before the first paint, ahead of the page's modules: the page opens in
// the system's colour scheme until the stored choice has been read.
document.documentElement.setAttribute(
  'data-theme',
  window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light',
);
