// The about card and the help dialog in a real browser against the real
// bridge, opened through the native menu.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { fixturesDir, launchBrowser, withSession } from './harness.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const about = '[data-dialog="about"]';
const help = '[data-dialog="help"]';

describe('about', () => {
  test('name and version come from the native side, as text, with fallbacks', async () => {
    const hostile = JSON.parse(await readFile(path.join(fixturesDir, 'hostile', 'app-texts.json'), 'utf8'));
    // [answers, language, accessible label, name, version line]; null takes the bridge's.
    const cases = [
      [{}, 'de', null, null, null],
      [{ get_app_name: { value: hostile.name }, get_app_version: { value: hostile.version } }, 'en',
        `About ${hostile.name}`, hostile.name, `Version ${hostile.version}`],
      [{ get_app_name: { error: 'no name' }, get_app_version: { error: 'no version' } }, 'en',
        'About VELK Reader', 'VELK Reader', 'Version –'],
    ];
    for (const [answers, lang, label, name, versionLine] of cases) {
      await withSession(browser, { config: { lang }, answers }, async (session) => {
        const { page, bridge } = session;
        const realName = (await bridge.invoke('get_app_name')).value;
        const realVersion = (await bridge.invoke('get_app_version')).value;
        await bridge.chooseMenuItem('about');
        await page.waitForSelector(about);
        const expectedName = name ?? realName;
        assert.equal(await page.getAttribute(`${about} [role="dialog"]`, 'aria-label'), label ?? `Über ${realName}`);
        assert.equal(await page.textContent('.about-name'), expectedName);
        assert.equal(await page.textContent('.about-version'), versionLine ?? `Version ${realVersion}`);
        assert.equal(await page.textContent('.about-tagline'), '[Tagline / Wording — Brand-Entscheidung]');
        // The picture arrives after the card: it is judged once it loaded or failed.
        await page.waitForFunction(() => document.querySelector('.about-logo').complete);
        const logo = await page.$eval('.about-logo', (img) => ({ alt: img.alt, width: img.naturalWidth, src: img.src }));
        assert.equal(logo.alt, 'DUVO Technology');
        assert.ok(logo.width > 0, 'the logo loads from the embedded files');
        assert.equal(logo.src, `${bridge.url}/assets/duvo-technology-logo.svg`);
        assert.equal(await page.evaluate(() => window.__pwned), undefined);
      });
    }
  });

  test('a second "menu:about" does nothing; Escape closes the card from anywhere', async () => {
    await withSession(browser, { config: { lang: 'de' } }, async (session) => {
      const { page, bridge } = session;
      await bridge.chooseMenuItem('about');
      await page.waitForSelector(about);
      const calls = (await session.invocations('get_app_version')).length;
      await page.$eval(about, (node) => {
        node.dataset.first = 'yes';
      });
      await bridge.chooseMenuItem('about');
      // Menu events arrive in order: once the help dialog is there, the
      // second about event has been handled.
      await bridge.chooseMenuItem('help');
      await page.waitForSelector(help);
      assert.equal(await page.$$eval(about, (nodes) => nodes.map((n) => n.dataset.first).join()), 'yes');
      assert.equal((await session.invocations('get_app_version')).length, calls);

      await page.click(`${help} .modal-actions button`);
      await page.waitForSelector(help, { state: 'detached' });
      // The focus leaves the card for the header; Escape still closes it.
      await page.focus('#langSwitch');
      await page.keyboard.press('Escape');
      await page.waitForSelector(about, { state: 'detached' });
      assert.equal(await page.inputValue('#langSwitch'), 'de');
    });
  });
});

describe('help', () => {
  test('the embedded quick help opens on its German section, even on an English page', async () => {
    await withSession(browser, { config: { lang: 'en' } }, async (session) => {
      const { page, bridge } = session;
      const foreign = [];
      page.on('request', (request) => {
        if (!request.url().startsWith(bridge.url)) foreign.push(request.url());
      });
      await bridge.chooseMenuItem('help');
      await page.waitForSelector(help);
      const dialog = page.getByRole('dialog', { name: 'VELK Reader — Handbook' });
      assert.ok(await dialog.isVisible());
      const frameElement = page.locator('.help-frame');
      assert.equal(await frameElement.getAttribute('src'), './help/index.html');
      assert.equal(await frameElement.getAttribute('title'), 'VELK Reader — Handbook');
      assert.equal(await page.textContent(`${help} .modal-actions button`), 'Close');

      const frame = page.frameLocator('.help-frame');
      const german = frame.locator('#help-de h1');
      await german.waitFor();
      assert.equal(await german.textContent(), 'VELK Reader — Kurzhilfe');
      assert.equal(await frame.locator('#help-de .lead').textContent(), 'Schnelleinstieg. Ein ausführliches Handbuch folgt.');
      assert.equal(await frame.locator('#help-en').isVisible(), false);
      const helpFrame = page.frames().find((f) => f.url().endsWith('/help/index.html'));
      assert.equal(helpFrame.url(), `${bridge.url}/help/index.html`);
      assert.equal(await helpFrame.title(), 'VELK Reader — Hilfe');
      const headings = await frame.locator('#help-de h2').allTextContents();
      assert.deepEqual(headings, ['Erste Schritte', 'Oberfläche', 'Verweise (Refs) öffnen', 'Tastenkürzel']);

      await frame.locator('label[for="lang-en"]').click();
      assert.equal(await frame.locator('#help-de').isVisible(), false);
      assert.equal(await frame.locator('#help-en h1').textContent(), 'VELK Reader — Quick Help');
      assert.equal(await frame.locator('#help-en .lead').textContent(), 'Getting started. A full manual will follow.');
      assert.deepEqual(foreign, [], 'nothing is fetched from elsewhere');
    });
  });

  test('each section names the keys of this system in its own language', async () => {
    // [section, every key named in reading order, the shortcut table's rows]
    const sections = [
      ['#help-de',
        ['Strg + O', '←', '→', '→', '←', 'Strg + →', 'Strg + E', 'Strg + R', 'Esc', 'Strg + S', '⇧ Strg + S', 'Strg + ,'],
        [['Strg + O', 'Flow öffnen'], ['Strg + S', 'Speichern'], ['⇧ Strg + S', 'Speichern unter…'],
          ['Strg + W', 'Flow schließen'], ['Strg + ,', 'Einstellungen']]],
      ['#help-en',
        ['Ctrl + O', '←', '→', '→', '←', 'Ctrl + →', 'Ctrl + E', 'Ctrl + R', 'Esc', 'Ctrl + S', '⇧ Ctrl + S', 'Ctrl + ,'],
        [['Ctrl + O', 'Open flow'], ['Ctrl + S', 'Save'], ['⇧ Ctrl + S', 'Save as…'],
          ['Ctrl + W', 'Close flow'], ['Ctrl + ,', 'Settings']]],
    ];
    await withSession(browser, { config: { lang: 'de' } }, async (session) => {
      const { page, bridge } = session;
      await bridge.chooseMenuItem('help');
      await page.waitForSelector(help);
      const frame = page.frameLocator('.help-frame');
      await frame.locator('#help-de h1').waitFor();
      for (const [section, keys, table] of sections) {
        assert.deepEqual(await frame.locator(`${section} :is(p, li) kbd`).allTextContents(), keys, section);
        const rows = await frame.locator(`${section} tbody tr`).evaluateAll(
          (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
        assert.deepEqual(rows, table, section);
      }
    });
  });

  test('a second "menu:help" keeps the open dialog; Escape inside the frame closes it', async () => {
    await withSession(browser, { config: { lang: 'de' } }, async (session) => {
      const { page, bridge } = session;
      await bridge.chooseMenuItem('help');
      await page.waitForSelector(help);
      const frame = page.frameLocator('.help-frame');
      await frame.locator('label[for="lang-en"]').click();
      await bridge.chooseMenuItem('help');
      await bridge.chooseMenuItem('about');
      await page.waitForSelector(about);
      assert.equal(await page.locator(help).count(), 1);
      assert.ok(await frame.locator('#help-en').isVisible(), 'the same frame, still on its English section');
      await page.keyboard.press('Escape');
      await page.waitForSelector(about, { state: 'detached' });

      await frame.locator('label[for="lang-de"]').click();
      await page.keyboard.press('Escape');
      await page.waitForSelector(help, { state: 'detached' });
    });
  });
});
