// The page's frame in a real browser: languages, themes, the header's start
// texts and the modal card of the tool-error dialog.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, patienceMs, withSession } from './harness.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// Every static text of the markup: key, where it goes, German, English.
const STATIC_TEXTS = [
  ['header.devBadge.title', 'title', 'DEV_MODE aktiv', 'DEV_MODE active'],
  ['header.flowSelect', 'text', 'Flow wählen…', 'Select flow…'],
  ['header.langSwitch.title', 'title', 'Sprache / Language', 'Sprache / Language'],
  ['header.themeToggle.title', 'title', 'Theme wechseln', 'Toggle theme'],
  ['header.stepRun', 'text', 'Step-Run starten', 'Start step-run'],
  ['header.stepRun.title', 'title', 'Element für Element durchsteppen', 'Step through element by element'],
  ['header.run', 'text', 'Flow ausführen', 'Run flow'],
  ['trail.tab.trail', 'text', 'Trail', 'Trail'],
  ['trail.tab.history', 'text', 'Run-Liste', 'Run list'],
  ['trail.empty', 'text', 'Noch kein Trail', 'No trail yet'],
  ['history.empty.noSpace', 'text', 'Kein Space für diesen Flow — erst nach einem Run verfügbar.',
    'No space for this flow — available only after a run.'],
  ['pane.diagram', 'text', 'Diagramm', 'Diagram'],
  ['zoom.out.title', 'title', 'Verkleinern', 'Zoom out'],
  ['zoom.reset.title', 'title', 'Auf 100 % zurücksetzen', 'Reset to 100 %'],
  ['zoom.in.title', 'title', 'Vergrößern', 'Zoom in'],
  ['stepnav.prev.title', 'title', 'Zurück (←)', 'Back (←)'],
  ['stepnav.next.title', 'title', 'Vor (→)', 'Next (→)'],
  ['stepnav.end.title', 'title', 'Weiter bis Ende (Strg+→)', 'Run to end (Ctrl+→)'],
  ['stepnav.edit', 'text', '✎ Input', '✎ Input'],
  ['stepnav.edit.title', 'title', 'Input ändern (Strg+E)', 'Edit input (Ctrl+E)'],
  ['stepnav.reset', 'text', '↺ Reset', '↺ Reset'],
  ['stepnav.reset.title', 'title', 'Reset / Cancel (Strg+R)', 'Reset / Cancel (Ctrl+R)'],
  ['stepnav.close.title', 'title', 'Step-Ansicht schließen', 'Close step view'],
  ['diagram.empty.pick', 'text', 'Wähle einen Flow aus dem Picker.', 'Pick a flow from the selector.'],
  ['context.title', 'text', 'Kontext', 'Context'],
  ['await.input.placeholder', 'placeholder', 'Antwort eingeben…', 'Enter answer…'],
  ['await.answer', 'text', 'Antworten', 'Answer'],
  ['await.select', 'text', 'Auswählen', 'Select'],
];

const bindingAttribute = { text: 'data-i18n', title: 'data-i18n-title', placeholder: 'data-i18n-ph' };

// What the page shows for each static text: [key, where, [values of every
// element bound to it]].
function shownStaticTexts(page) {
  return page.evaluate((rows) => rows.map(([key, where, attribute]) => {
    const nodes = [...document.querySelectorAll(`[${attribute}="${key}"]`)];
    const values = nodes.map((node) => (where === 'text' ? node.textContent : node.getAttribute(where)));
    return [key, where, values];
  }), STATIC_TEXTS.map(([key, where]) => [key, where, bindingAttribute[where]]));
}

function assertStaticTexts(shown, column) {
  STATIC_TEXTS.forEach(([key, where, ...texts], i) => {
    const [, , values] = shown[i];
    assert.ok(values.length > 0, `${key} (${where}) is bound in the markup`);
    for (const value of values) assert.equal(value, texts[column], `${key} (${where})`);
  });
}

async function waitForStoredLang(session, lang) {
  for (const end = Date.now() + patienceMs; Date.now() < end; ) {
    const text = await session.readConfig();
    if (text !== null && JSON.parse(text).lang === lang) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`the configuration never held lang ${lang}: ${await session.readConfig()}`);
}

describe('language', () => {
  test('an English configuration shows English; switching to German relabels every static text and stores it', async () => {
    await withSession(browser, { config: { lang: 'en' } }, async (session) => {
      const { page } = session;
      assert.equal(await page.getAttribute('html', 'lang'), 'en');
      assert.equal(await page.inputValue('#langSwitch'), 'en');
      assertStaticTexts(await shownStaticTexts(page), 1);

      // The table covers every binding of the markup.
      const bound = await page.evaluate(() => [...document.querySelectorAll('[data-i18n],[data-i18n-title],[data-i18n-ph]')]
        .flatMap((node) => [node.dataset.i18n, node.dataset.i18nTitle, node.dataset.i18nPh].filter(Boolean)));
      assert.deepEqual([...new Set(bound)].sort(), [...new Set(STATIC_TEXTS.map(([key]) => key))].sort());

      await page.selectOption('#langSwitch', 'de');
      assert.equal(await page.getAttribute('html', 'lang'), 'de');
      assertStaticTexts(await shownStaticTexts(page), 0);
      await waitForStoredLang(session, 'de');
      assert.deepEqual((await session.invocations('set_lang')).map((i) => i.args), [{ lang: 'de' }]);

      await page.selectOption('#langSwitch', 'en');
      assertStaticTexts(await shownStaticTexts(page), 1);
      await waitForStoredLang(session, 'en');
    });
  });

  test('a language other than de and en, or none, gives English', async () => {
    for (const answer of [{ value: 'fr' }, { value: null }, { error: 'kaputt' }]) {
      await withSession(browser, { answers: { get_lang: answer } }, async ({ page }) => {
        assert.equal(await page.getAttribute('html', 'lang'), 'en', JSON.stringify(answer));
        assert.equal(await page.inputValue('#langSwitch'), 'en');
        assert.equal(await page.textContent('#runBtn'), 'Run flow');
        assert.equal(await page.innerText('#diagramSection'), 'Pick a flow from the selector.');
      });
    }
  });

  test('a German configuration shows German', async () => {
    await withSession(browser, { config: { lang: 'de' } }, async ({ page }) => {
      assert.equal(await page.getAttribute('html', 'lang'), 'de');
      assertStaticTexts(await shownStaticTexts(page), 0);
    });
  });
});

describe('theme', () => {
  test('a stored dark theme wins over a light system; the toggle switches without storing', async () => {
    await withSession(browser, { config: { lang: 'en', theme: 'dark' }, colorScheme: 'light' }, async (session) => {
      const { page } = session;
      const stored = await session.readConfig();
      assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
      assert.equal(await page.textContent('#themeToggle'), '☀');
      const darkBackground = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert.equal(darkBackground, 'rgb(15, 23, 42)');

      await page.click('#themeToggle');
      assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
      assert.equal(await page.textContent('#themeToggle'), '☾');
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(248, 250, 252)');
      assert.equal(await session.readConfig(), stored);
      assert.deepEqual(await session.invocations('save_config'), []);

      await page.click('#themeToggle');
      assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
      assert.equal(await session.readConfig(), stored);
    });
  });

  test('anything but light and dark follows the system', async () => {
    const cases = [
      [{ value: 'system' }, 'dark', 'dark'],
      [{ value: null }, 'dark', 'dark'],
      [{ value: 'sepia' }, 'dark', 'dark'],
      [{ value: 'system' }, 'light', 'light'],
      [{ value: 'light' }, 'dark', 'light'],
      // A failed answer keeps the scheme the page opened with.
      [{ error: 'kaputt' }, 'dark', 'dark'],
    ];
    for (const [answer, colorScheme, expected] of cases) {
      await withSession(browser, { answers: { get_theme: answer }, colorScheme }, async ({ page }) => {
        assert.equal(await page.getAttribute('html', 'data-theme'), expected, `${JSON.stringify(answer)} ${colorScheme}`);
      });
    }
  });
});

describe('header', () => {
  test('name, version and no badge from the native side', async () => {
    await withSession(browser, { config: { lang: 'en' } }, async ({ page }) => {
      assert.equal(await page.title(), 'VELK Reader');
      assert.equal(await page.textContent('#appTitle'), 'VELK Reader');
      assert.equal(await page.textContent('#appVersion'), '1.1.24');
      assert.equal(await page.isVisible('#devBadge'), false);
      assert.equal(await page.isDisabled('#runBtn'), true);
      assert.equal(await page.isDisabled('#stepRunBtn'), true);
    });
  });

  test('failed name and version fall back; developer mode shows the badge', async () => {
    const options = {
      config: { lang: 'en' },
      env: { VELK_DEV_MODE: '1' },
      answers: { get_app_name: { error: 'x' }, get_app_version: { error: 'y' } },
    };
    await withSession(browser, options, async ({ page }) => {
      assert.equal(await page.title(), 'VELK Reader');
      assert.equal(await page.textContent('#appTitle'), 'VELK Reader');
      assert.equal(await page.textContent('#appVersion'), '');
      assert.equal(await page.isVisible('#devBadge'), true);
      assert.equal(await page.getAttribute('#devBadge', 'title'), 'DEV_MODE active');
    });
  });
});

describe('tool-error dialog', () => {
  const dialog = '.modal-backdrop[data-dialog="toolerror"]';

  test('the record-lost dialog: its texts, a click on the card keeps it, Escape and the backdrop close it', async () => {
    await withSession(browser, { config: { lang: 'en' } }, async (session) => {
      const { page } = session;
      await session.emit('trace-write-failed', null);
      const card = page.locator(`${dialog} [role="dialog"]`);
      assert.equal(await card.getAttribute('aria-label'), 'Record not written');
      assert.equal(await card.locator('.modal-title').textContent(), 'Record not written');
      assert.equal(await card.locator('.modal-note').textContent(), 'The run continues — but it leaves no record.');
      assert.equal(await card.locator('.tool-error-message').textContent(),
        'The record for this run could not be written. This run leaves no record.');
      assert.equal(await page.evaluate((sel) => document.activeElement.matches(sel), dialog), true);

      await card.locator('.modal-note').click();
      assert.equal(await page.locator(dialog).count(), 1);
      await page.keyboard.press('Escape');
      assert.equal(await page.locator(dialog).count(), 0);

      // A second dialog replaces the first.
      await session.emit('trace-write-failed', null);
      await session.emit('trace-write-failed', null);
      assert.equal(await page.locator('.modal-backdrop').count(), 1);
      await page.mouse.click(5, 5);
      assert.equal(await page.locator('.modal-backdrop').count(), 0);

      await session.emit('trace-write-failed', null);
      await card.getByRole('button', { name: 'Close' }).click();
      assert.equal(await page.locator('.modal-backdrop').count(), 0);
    });
  });

  test('German texts of the dialog', async () => {
    await withSession(browser, { config: { lang: 'de' } }, async (session) => {
      await session.emit('trace-write-failed', null);
      const card = session.page.locator(`${dialog} [role="dialog"]`);
      assert.equal(await card.getAttribute('aria-label'), 'Nachweis nicht geschrieben');
      assert.equal(await card.locator('.modal-note').textContent(),
        'Der Lauf läuft weiter — aber er hinterlässt keinen Nachweis.');
      assert.equal(await card.locator('.tool-error-message').textContent(),
        'Der Nachweis für diesen Lauf konnte nicht geschrieben werden. Dieser Lauf hinterlässt keinen Nachweis.');
      assert.equal(await card.getByRole('button').textContent(), 'Schließen');
    });
  });
});
