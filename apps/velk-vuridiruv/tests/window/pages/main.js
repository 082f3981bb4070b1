// Loads through an import, so the test sees that module scripts work over the scheme.
import { recorder } from './recorder.js';

window.__events = [];
window.__drops = [];
window.__record = recorder(window.__events);
window.__moduleLoaded = true;
window.__ready = true;
