// The page's own texts in German and English, apart from the native tables
// (menu labels and error templates). Both languages hold the same keys; a
// text fills its numbered places "{0}", "{1}" … with the arguments of a
// lookup. No DOM here: the relabelling of the markup lives in i18n.js.

export const TEXTS = Object.freeze({
  de: Object.freeze({
    // Header
    'header.devBadge.title': 'DEV_MODE aktiv',
    'header.flowSelect': 'Flow wählen…',
    'header.langSwitch.title': 'Sprache / Language',
    'header.themeToggle.title': 'Theme wechseln',
    'header.stepRun': 'Step-Run starten',
    'header.stepRun.title': 'Element für Element durchsteppen',
    'header.run': 'Flow ausführen',
    // Trail and run list
    'trail.tab.trail': 'Trail',
    'trail.tab.history': 'Run-Liste',
    'trail.empty': 'Noch kein Trail',
    'history.empty.noSpace': 'Kein Space für diesen Flow — erst nach einem Run verfügbar.',
    'history.empty.noRuns': 'Noch keine Runs für diesen Flow.',
    // Diagram pane
    'pane.diagram': 'Diagramm',
    'zoom.out.title': 'Verkleinern',
    'zoom.reset.title': 'Auf 100 % zurücksetzen',
    'zoom.in.title': 'Vergrößern',
    'diagram.empty.pick': 'Wähle einen Flow aus dem Picker.',
    'diagram.empty.noSteps': 'Flow hat keine Steps.',
    'diagram.loading': 'Flow wird geladen…',
    'diagram.loadError': 'Fehler beim Laden.',
    // Step navigation
    'stepnav.prev.title': 'Zurück (←)',
    'stepnav.next.title': 'Vor (→)',
    'stepnav.end.title': 'Weiter bis Ende (Strg+→)',
    'stepnav.edit': '✎ Input',
    'stepnav.edit.title': 'Input ändern (Strg+E)',
    'stepnav.reset': '↺ Reset',
    'stepnav.reset.title': 'Reset / Cancel (Strg+R)',
    'stepnav.close.title': 'Step-Ansicht schließen',
    // Context pane
    'context.title': 'Kontext',
    'context.title.static': 'Definition (statisch)',
    'context.title.run': 'Kontext (Lauf)',
    'context.title.live': 'Laufender Kontext',
    'context.static.hint': 'Element wählen (Klick oder „Vor ›“)…',
    'context.steprun.hint': 'Noch nichts ausgeführt — „Vor ›“ (→) führt das markierte Element aus.',
    'context.empty': 'Kontext ist leer',
    'value.true': 'ja',
    'value.false': 'nein',
    'ref.open.error': 'Ref konnte nicht geöffnet werden: {0}',
    // Definition view
    'def.kind': 'Art',
    'def.title': 'Titel',
    'def.description': 'Beschreibung',
    'def.reads': 'Liest',
    'def.writes': 'Schreibt',
    'def.entry': 'Eingangs-Kontrakt',
    'def.exit': 'Ausgangs-Kontrakt',
    'param.request': 'Frage',
    'param.key': 'Schlüssel',
    'param.value': 'Wert',
    'param.condition': 'Bedingung',
    // Await
    'await.input.placeholder': 'Antwort eingeben…',
    'await.answer': 'Antworten',
    'await.select': 'Auswählen',
    'await.banner': 'Flow pausiert — wartet auf Eingabe',
    'steprun.confirm': 'Bestätigen (→)',
    // Status bar
    'status.completed': 'abgeschlossen',
    'status.awaiting': 'wartet',
    'status.failed': 'fehlgeschlagen',
    'status.reset': '↺ Reset',
    // Dialogs
    'common.close': 'Schließen',
    'toolerror.title': 'Ausführung fehlgeschlagen',
    'toolerror.note': 'Kein Prozess-Ergebnis — der Aufruf selbst ist fehlgeschlagen.',
    'trace.writeError': 'Der Nachweis für diesen Lauf konnte nicht geschrieben werden. Dieser Lauf hinterlässt keinen Nachweis.',
    'trace.writeError.title': 'Nachweis nicht geschrieben',
    'trace.writeError.note': 'Der Lauf läuft weiter — aber er hinterlässt keinen Nachweis.',
    'run.notStarted.title': 'Lauf nicht gestartet',
    'resume.failed.title': 'Lauf kann nicht fortgesetzt werden',
    'resume.failed.body': 'Der Lauf wartet weiterhin. Beheben Sie das Problem und antworten Sie erneut. Der bisherige Nachweis bleibt erhalten.',
    'resume.failed.note': 'Der Nachweis konnte nicht fortgeschrieben werden.',
    'result.title': 'Ergebnis',
    'result.ok': 'Prozess abgeschlossen',
    'result.err': 'Prozess fehlgeschlagen: {0}',
    'result.empty': 'Kein Ergebnis-Context.',
    'result.uncurated': 'Dieser Prozess deklariert kein Ergebnis — angezeigt wird der vollständige Kontext.',
    // Saving
    'reorder.dirty': 'ungespeichert',
    'reveal.error': 'Reveal-Fehler: {0}',
    // Settings, about, help
    'settings.title': 'Einstellungen',
    'settings.flowsDir': 'Flows-Verzeichnis',
    'settings.change': 'Ändern …',
    'settings.default': 'Standard',
    'settings.ok': 'OK',
    'settings.cancel': 'Abbrechen',
    'settings.envHint': 'Überschrieben durch VELK_FLOWS_DIR (nur lesbar).',
    'settings.stepDelay': 'Ausführungs-Tempo (ms)',
    'settings.stepDelay.hint': 'Pause zwischen den Prozess-Schritten beim Ausführen. 0 = ohne Pause (Schritte laufen sofort durch).',
    'settings.theme': 'Design',
    'settings.theme.system': 'System',
    'settings.theme.light': 'Hell',
    'settings.theme.dark': 'Dunkel',
    'about.aria': 'Über {0}',
    'about.version': 'Version {0}',
    'help.title': 'VELK Reader — Handbuch',
  }),
  en: Object.freeze({
    // Header
    'header.devBadge.title': 'DEV_MODE active',
    'header.flowSelect': 'Select flow…',
    'header.langSwitch.title': 'Sprache / Language',
    'header.themeToggle.title': 'Toggle theme',
    'header.stepRun': 'Start step-run',
    'header.stepRun.title': 'Step through element by element',
    'header.run': 'Run flow',
    // Trail and run list
    'trail.tab.trail': 'Trail',
    'trail.tab.history': 'Run list',
    'trail.empty': 'No trail yet',
    'history.empty.noSpace': 'No space for this flow — available only after a run.',
    'history.empty.noRuns': 'No runs for this flow yet.',
    // Diagram pane
    'pane.diagram': 'Diagram',
    'zoom.out.title': 'Zoom out',
    'zoom.reset.title': 'Reset to 100 %',
    'zoom.in.title': 'Zoom in',
    'diagram.empty.pick': 'Pick a flow from the selector.',
    'diagram.empty.noSteps': 'Flow has no steps.',
    'diagram.loading': 'Loading flow…',
    'diagram.loadError': 'Error while loading.',
    // Step navigation
    'stepnav.prev.title': 'Back (←)',
    'stepnav.next.title': 'Next (→)',
    'stepnav.end.title': 'Run to end (Ctrl+→)',
    'stepnav.edit': '✎ Input',
    'stepnav.edit.title': 'Edit input (Ctrl+E)',
    'stepnav.reset': '↺ Reset',
    'stepnav.reset.title': 'Reset / Cancel (Ctrl+R)',
    'stepnav.close.title': 'Close step view',
    // Context pane
    'context.title': 'Context',
    'context.title.static': 'Definition (static)',
    'context.title.run': 'Context (run)',
    'context.title.live': 'Live context',
    'context.static.hint': "Select an element (click or 'Next ›')…",
    'context.steprun.hint': "Nothing executed yet — 'Next ›' (→) runs the marked element.",
    'context.empty': 'Context is empty',
    'value.true': 'yes',
    'value.false': 'no',
    'ref.open.error': 'Could not open ref: {0}',
    // Definition view
    'def.kind': 'Kind',
    'def.title': 'Title',
    'def.description': 'Description',
    'def.reads': 'Reads',
    'def.writes': 'Writes',
    'def.entry': 'Entry contract',
    'def.exit': 'Exit contract',
    'param.request': 'Prompt',
    'param.key': 'Key',
    'param.value': 'Value',
    'param.condition': 'Condition',
    // Await
    'await.input.placeholder': 'Enter answer…',
    'await.answer': 'Answer',
    'await.select': 'Select',
    'await.banner': 'Flow paused — waiting for input',
    'steprun.confirm': 'Confirm (→)',
    // Status bar
    'status.completed': 'completed',
    'status.awaiting': 'awaiting',
    'status.failed': 'failed',
    'status.reset': '↺ Reset',
    // Dialogs
    'common.close': 'Close',
    'toolerror.title': 'Execution failed',
    'toolerror.note': 'No process result — the call itself failed.',
    'trace.writeError': 'The record for this run could not be written. This run leaves no record.',
    'trace.writeError.title': 'Record not written',
    'trace.writeError.note': 'The run continues — but it leaves no record.',
    'run.notStarted.title': 'Run not started',
    'resume.failed.title': 'Run cannot be resumed',
    'resume.failed.body': 'The run is still waiting. Fix the problem and answer again. The record so far is preserved.',
    'resume.failed.note': 'The record could not be continued.',
    'result.title': 'Result',
    'result.ok': 'Process completed',
    'result.err': 'Process failed: {0}',
    'result.empty': 'No result context.',
    'result.uncurated': 'uncurated · no `exit` declared',
    // Saving
    'reorder.dirty': 'unsaved',
    'reveal.error': 'Reveal error: {0}',
    // Settings, about, help
    'settings.title': 'Settings',
    'settings.flowsDir': 'Flows directory',
    'settings.change': 'Change …',
    'settings.default': 'Default',
    'settings.ok': 'OK',
    'settings.cancel': 'Cancel',
    'settings.envHint': 'Overridden by VELK_FLOWS_DIR (read-only).',
    'settings.stepDelay': 'Run speed (ms)',
    'settings.stepDelay.hint': 'Delay between process steps during a run. 0 = no pause (steps run instantly).',
    'settings.theme': 'Theme',
    'settings.theme.system': 'System',
    'settings.theme.light': 'Light',
    'settings.theme.dark': 'Dark',
    'about.aria': 'About {0}',
    'about.version': 'Version {0}',
    'help.title': 'VELK Reader — Handbook',
  }),
});

// The language of the page for a code: "de" and "en" as they are, anything
// else (another language, null, a failed answer) English.
export function pageLanguage(code) {
  return code === 'de' || code === 'en' ? code : 'en';
}

// The text of `key` in `lang`, falling back to the English table and then
// to the key itself. Argument n replaces the first "{n}" of the template
// only; arguments are inserted as they are, so a "{1}" inside argument 0 is
// never filled by argument 1.
export function translate(lang, key, args = []) {
  const table = Object.hasOwn(TEXTS, lang) ? TEXTS[lang] : TEXTS.en;
  let template = key;
  if (Object.hasOwn(table, key)) template = table[key];
  else if (Object.hasOwn(TEXTS.en, key)) template = TEXTS.en[key];
  return fillPlaces(template, args);
}

function fillPlaces(template, args) {
  // Places are found in the template before anything is inserted.
  const places = [];
  args.forEach((arg, n) => {
    const marker = `{${n}}`;
    const at = template.indexOf(marker);
    if (at >= 0) places.push({ at, length: marker.length, text: String(arg) });
  });
  places.sort((a, b) => a.at - b.at);
  let out = '';
  let from = 0;
  for (const place of places) {
    out += template.slice(from, place.at) + place.text;
    from = place.at + place.length;
  }
  return out + template.slice(from);
}
