import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { TEXTS, pageLanguage, translate } from '../../js/logic/texts.js';

const placeholderKeys = ['result.err', 'about.aria', 'about.version', 'reveal.error', 'ref.open.error'];

describe('text tables', () => {
  test('German and English hold the same 91 keys', () => {
    const de = Object.keys(TEXTS.de).sort();
    const en = Object.keys(TEXTS.en).sort();
    assert.equal(de.length, 91);
    assert.deepEqual(de, en);
  });

  test('only the five templates hold a place, each exactly one "{0}"', () => {
    for (const lang of ['de', 'en']) {
      for (const [key, text] of Object.entries(TEXTS[lang])) {
        const places = text.match(/\{\d+\}/g) ?? [];
        assert.deepEqual(places, placeholderKeys.includes(key) ? ['{0}'] : [], `${lang} ${key}`);
      }
    }
  });

  test('no text is empty or has blanks at its ends', () => {
    for (const lang of ['de', 'en']) {
      for (const [key, text] of Object.entries(TEXTS[lang])) {
        assert.ok(text.length > 0 && text === text.trim(), `${lang} ${key}`);
      }
    }
  });

  test("keys are named as on this system's keyboard: Strg in German, Ctrl in English", () => {
    const foreign = { de: /⌘|Ctrl|Cmd/, en: /⌘|Strg|Cmd/ };
    for (const lang of ['de', 'en']) {
      for (const [key, text] of Object.entries(TEXTS[lang])) assert.doesNotMatch(text, foreign[lang], `${lang} ${key}`);
    }
  });

  test('telling rows', () => {
    const rows = [
      ['result.err', 'Prozess fehlgeschlagen: {0}', 'Process failed: {0}'],
      ['about.version', 'Version {0}', 'Version {0}'],
      ['result.uncurated',
        'Dieser Prozess deklariert kein Ergebnis — angezeigt wird der vollständige Kontext.',
        'uncurated · no `exit` declared'],
      ['context.static.hint', 'Element wählen (Klick oder „Vor ›“)…', "Select an element (click or 'Next ›')…"],
      ['stepnav.end.title', 'Weiter bis Ende (Strg+→)', 'Run to end (Ctrl+→)'],
      ['stepnav.edit.title', 'Input ändern (Strg+E)', 'Edit input (Ctrl+E)'],
      ['stepnav.reset.title', 'Reset / Cancel (Strg+R)', 'Reset / Cancel (Ctrl+R)'],
      ['header.langSwitch.title', 'Sprache / Language', 'Sprache / Language'],
    ];
    for (const [key, de, en] of rows) {
      assert.equal(TEXTS.de[key], de, key);
      assert.equal(TEXTS.en[key], en, key);
    }
  });
});

describe('translate', () => {
  test('language choice and fallbacks', () => {
    const cases = [
      ['de', 'header.run', [], 'Flow ausführen'],
      ['en', 'header.run', [], 'Run flow'],
      ['fr', 'header.run', [], 'Run flow'],
      [undefined, 'header.run', [], 'Run flow'],
      ['de', 'no.such.key', [], 'no.such.key'],
      ['de', 'result.err', ['x'], 'Prozess fehlgeschlagen: x'],
      ['en', 'about.aria', ['VELK Reader'], 'About VELK Reader'],
      ['en', 'about.version', [7], 'Version 7'],
      // Not a table lookup on an inherited member.
      ['en', 'toString', [], 'toString'],
      ['constructor', 'header.run', [], 'Run flow'],
    ];
    for (const [lang, key, args, expected] of cases) {
      assert.equal(translate(lang, key, args), expected, `${lang} ${key}`);
    }
  });

  test('arguments are inserted as they are and fill only their own first place', () => {
    assert.equal(translate('en', 'result.err', ['{1}', 'late']), 'Process failed: {1}');
    assert.equal(translate('en', 'result.err', ['{0}']), 'Process failed: {0}');
    // A key that no table holds is its own template.
    assert.equal(translate('en', 'a {0} b {0} c {1}', ['x{1}', 'y']), 'a x{1} b {0} c y');
    assert.equal(translate('en', 'a {1} b {0}', ['x']), 'a {1} b x');
    assert.equal(translate('en', 'result.err', []), 'Process failed: {0}');
  });

  test('pageLanguage keeps de and en, everything else is English', () => {
    const cases = [['de', 'de'], ['en', 'en'], ['fr', 'en'], ['DE', 'en'], ['', 'en'], [null, 'en'], [undefined, 'en']];
    for (const [code, expected] of cases) assert.equal(pageLanguage(code), expected, String(code));
  });
});
