// The settings dialog in a real browser against the real bridge: what it
// shows, what OK writes into the configuration file, what it leaves alone,
// and what the user sees when the file cannot be written.

import assert from 'node:assert/strict';
import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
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

const dialog = '[data-dialog="settings"]';
const tinyFlow = (id) => `flow t.${id} 0.1.0\n\nset a = 1\n  label "A"\n`;

// Opens the dialog through the native menu, as the menu item or Ctrl+, does.
async function openSettings(session) {
  await session.bridge.chooseMenuItem('settings');
  await session.page.waitForSelector(dialog);
}

async function confirm(session) {
  await session.page.click('#settingsOk');
  await session.page.waitForSelector(dialog, { state: 'detached' });
}

async function storedConfig(session) {
  return JSON.parse(await session.readConfig());
}

function writeConfig(session, config) {
  return writeFile(session.configPath, JSON.stringify(config));
}

function flowNames(session) {
  return session.page.$$eval('#flowSelect option', (options) => options.map((o) => o.textContent));
}

describe('settings', () => {
  test('with VELK_FLOWS_DIR the folder is shown read-only and OK keeps the stored base folder', async () => {
    const hostile = JSON.parse(await readFile(path.join(fixturesDir, 'hostile', 'app-texts.json'), 'utf8'));
    const options = { config: { lang: 'de', flowsBaseDir: '/srv/velk-base', run: { stepDelayMs: 250 } } };
    await withSession(browser, options, async (session) => {
      await openSettings(session);
      const { page } = session;
      assert.ok(await page.getByRole('dialog', { name: 'Einstellungen' }).isVisible());
      assert.equal(await page.textContent('#settingsFlowsDir'), session.flowsDir);
      assert.equal(await page.isDisabled('#settingsChangeDir'), true);
      assert.equal(await page.isDisabled('#settingsDefaultDir'), true);
      assert.equal(await page.textContent('#settingsEnvHint'), 'Überschrieben durch VELK_FLOWS_DIR (nur lesbar).');
      assert.equal(await page.inputValue('#settingsStepDelay'), '250');

      const listsBefore = (await session.invocations('list_flows')).length;
      await page.fill('#settingsStepDelay', '0');
      await confirm(session);
      const stored = await storedConfig(session);
      assert.equal(stored.flowsBaseDir, '/srv/velk-base');
      assert.equal(stored.run.stepDelayMs, 0);
      assert.equal((await session.invocations('list_flows')).length, listsBefore, 'the selector is not refilled');
    });

    // A hostile folder name, answered for the bridge so that no such folder
    // is made anywhere.
    const answers = ({ tmp }) => ({
      get_flows_dir_info: {
        value: { base: tmp, default_base: tmp, is_default: true, env_override: path.join(tmp, hostile.folder) },
      },
    });
    await withSession(browser, { config: { lang: 'en' }, answers }, async (session) => {
      await openSettings(session);
      assert.equal(await session.page.textContent('#settingsFlowsDir'), path.join(session.tmp, hostile.folder));
      assert.equal(await session.page.textContent('#settingsEnvHint'), 'Overridden by VELK_FLOWS_DIR (read-only).');
      assert.equal(await session.page.evaluate(() => window.__pwned), undefined);
    });
  });

  test('the delay field: what each text stores', async () => {
    // [typed, stored]: the delay shown at opening is 250.
    const cases = [
      ['', 250],
      ['-5', 250],
      ['0', 0],
      ['12.7', 12],
      ['1e300', 250],
      ['9007199254740991', 9007199254740991],
    ];
    await withSession(browser, { config: { lang: 'de' } }, async (session) => {
      for (const [typed, expected] of cases) {
        await writeConfig(session, { lang: 'de', run: { stepDelayMs: 250 } });
        await openSettings(session);
        assert.equal(await session.page.inputValue('#settingsStepDelay'), '250', `opening before ${typed}`);
        await session.page.fill('#settingsStepDelay', typed);
        await confirm(session);
        const stored = await storedConfig(session);
        assert.equal(stored.run.stepDelayMs, expected, JSON.stringify(typed));
        assert.equal(stored.lang, 'de', 'the rest of the record survives');
      }
    });
  });

  test('the theme is stored and applied at once; "System" stores null and follows the system', async () => {
    // [chosen, stored, applied]; the browser prefers dark, the page starts light.
    const cases = [
      ['system', null, 'dark'],
      ['light', 'light', 'light'],
      ['dark', 'dark', 'dark'],
    ];
    await withSession(browser, { config: { lang: 'en', theme: 'light' }, colorScheme: 'dark' }, async (session) => {
      const { page } = session;
      assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
      let shown = 'light';
      for (const [chosen, stored, applied] of cases) {
        await openSettings(session);
        assert.equal(await page.inputValue('#settingsTheme'), shown, `shown before ${chosen}`);
        await page.selectOption('#settingsTheme', chosen);
        await confirm(session);
        assert.equal((await storedConfig(session)).theme, stored, chosen);
        assert.equal(await page.getAttribute('html', 'data-theme'), applied, chosen);
        assert.equal(await page.textContent('#themeToggle'), applied === 'dark' ? '☀' : '☾');
        shown = chosen;
      }
    });
  });

  test('when "get_config" fails at opening the dialog shows 800 and "System"', async () => {
    const options = { config: { lang: 'en', run: { stepDelayMs: 250 }, theme: 'dark' }, answers: { get_config: { error: 'no config' } } };
    await withSession(browser, options, async (session) => {
      await openSettings(session);
      assert.equal(await session.page.inputValue('#settingsStepDelay'), '800');
      assert.equal(await session.page.inputValue('#settingsTheme'), 'system');
      assert.equal(await session.page.$eval('#settingsTheme', (s) => s.selectedOptions[0].textContent), 'System');
    });
  });

  test('Cancel, Escape and a click beside the card store nothing, also after a folder was picked', async () => {
    await withSession(browser, { config: { lang: 'de', run: { stepDelayMs: 250 } }, env: { VELK_FLOWS_DIR: '' } }, async (session) => {
      const { page } = session;
      const before = await session.readConfig();
      const ways = {
        cancel: () => page.click('#settingsCancel'),
        escape: () => page.keyboard.press('Escape'),
        backdrop: () => page.mouse.click(5, 5),
      };
      for (const [way, dismiss] of Object.entries(ways)) {
        await openSettings(session);
        await session.queueDialogAnswer('pickFolder', path.join(session.tmp, 'picked'));
        await page.click('#settingsChangeDir');
        await page.waitForFunction(() => document.getElementById('settingsFlowsDir').textContent.endsWith('picked'));
        await page.fill('#settingsStepDelay', '50');
        await page.selectOption('#settingsTheme', 'dark');
        await page.focus('#settingsStepDelay');
        await dismiss();
        await page.waitForSelector(dialog, { state: 'detached' });
        assert.equal(await session.readConfig(), before, way);
      }
      assert.equal((await session.invocations('save_config')).length, 0);
      assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
    });
  });

  test('"Change …" and "Standard" choose the base folder, and the selector lists that folder\'s flows', async () => {
    // Without VELK_FLOWS_DIR the flows live in "Flows" below the base folder.
    await withSession(browser, { config: { lang: 'de' }, env: { VELK_FLOWS_DIR: '' } }, async (session) => {
      const { page } = session;
      const defaultBase = path.join(session.home, 'Documents', 'VELK');
      const other = path.join(session.tmp, 'other');
      await mkdir(path.join(other, 'Flows'), { recursive: true });
      await writeFile(path.join(other, 'Flows', 'elsewhere.velm'), tinyFlow('elsewhere'));
      await mkdir(path.join(defaultBase, 'Flows'), { recursive: true });
      await writeFile(path.join(defaultBase, 'Flows', 'mine.velm'), tinyFlow('mine'));
      assert.ok(!(await flowNames(session)).includes('mine'), 'the selector was filled before the file came');

      await openSettings(session);
      assert.equal(await page.textContent('#settingsFlowsDir'), defaultBase);
      assert.equal(await page.$('#settingsEnvHint'), null);
      await session.queueDialogAnswer('pickFolder', other);
      await page.click('#settingsChangeDir');
      await page.waitForFunction((dir) => document.getElementById('settingsFlowsDir').textContent === dir, other);
      await confirm(session);
      assert.equal((await storedConfig(session)).flowsBaseDir, other);
      let names = await flowNames(session);
      assert.ok(names.includes('elsewhere') && !names.includes('mine'), names.join(', '));

      await openSettings(session);
      assert.equal(await page.textContent('#settingsFlowsDir'), other);
      // The picker opens where the base folder is now.
      await page.click('#settingsChangeDir');
      const picks = await page.evaluate(() => window.__velkTest.dialogCalls.filter((c) => c.kind === 'pickFolder'));
      assert.deepEqual(picks.map((c) => c.options.defaultPath), [defaultBase, other]);
      await page.click('#settingsDefaultDir');
      assert.equal(await page.textContent('#settingsFlowsDir'), defaultBase);
      await confirm(session);
      const stored = await storedConfig(session);
      assert.equal(stored.flowsBaseDir, null);
      assert.equal(stored.lang, 'de');
      names = await flowNames(session);
      assert.ok(names.includes('mine') && !names.includes('elsewhere'), names.join(', '));
    });
  });

  test('a configuration that cannot be written shows its error after OK', async () => {
    await withSession(browser, { config: { lang: 'de' } }, async (session) => {
      // A folder where the file should be: reading gives the defaults,
      // writing fails.
      await rm(session.configPath);
      await mkdir(session.configPath);
      const refused = await session.bridge.invoke('save_config', { cfg: {} });
      assert.equal(refused.ok, false);

      await openSettings(session);
      await session.page.fill('#settingsStepDelay', '100');
      await session.page.click('#settingsOk');
      await session.page.waitForSelector('[data-dialog="toolerror"]');
      assert.equal(await session.page.$(dialog), null, 'the settings dialog closed');
      assert.equal(await session.page.textContent('.tool-error-message'), refused.error);
      assert.match(refused.error, /\(os error \d+\)$/);
      assert.ok(await session.page.getByRole('dialog', { name: 'Ausführung fehlgeschlagen' }).isVisible());
    });
  });
});
