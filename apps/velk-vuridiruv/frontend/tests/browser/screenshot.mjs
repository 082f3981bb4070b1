// Pictures of the page for a person to look at, not a test:
//   node screenshot.mjs OUT_PREFIX [flow-name]
// writes OUT_PREFIX-light.png and OUT_PREFIX-dark.png of a fresh home, with
// the named demo flow chosen when one is given. Needs VELK_TEST_BRIDGE.

import { launchBrowser, withSession } from './harness.mjs';

const [prefix = '/tmp/velk-page', flowName] = process.argv.slice(2);
const browser = await launchBrowser();
try {
  for (const theme of ['light', 'dark']) {
    await withSession(browser, { config: { lang: 'en', theme } }, async ({ page }) => {
      if (flowName) {
        const option = page.locator('#flowSelect option', { hasText: new RegExp(`^${flowName}$`) });
        await page.selectOption('#flowSelect', await option.getAttribute('value'));
        await page.waitForSelector('#diagramFlowLabel:not([hidden])');
      }
      await page.screenshot({ path: `${prefix}-${theme}.png` });
    });
  }
} finally {
  await browser.close();
}
