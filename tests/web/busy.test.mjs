// The page while the device takes its time: `qxr500 device` over HART-IP
// leaves every write unanswered, and the link waits 3 s for each
// answer. While the write goes on, the header says so, the row is marked,
// and the page keeps navigating and reading; afterwards the row keeps the
// device's value and says the write was not confirmed.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, missing, openExplorer, openView, startDevice, startServer } from './harness.mjs';

const skip = missing();
const SETUP = 'root_menu/matrix_menu/group_setup1_menu';
const ROW = '[data-name="manu_damping_measure_value"]';

describe('the page while the device is slow', { skip: skip ?? false }, () => {
  let device, server, browser, page;

  before(async () => {
    device = await startDevice({ silent: { 145: 1 } });
    server = await startServer({}, null, { extra: ['--link', `${device.link}?timeout_ms=3000&attempts=1`] });
    browser = await launchBrowser();
    page = await openExplorer(browser, server.url);
  });

  after(async () => {
    if (browser) await browser.close();
    if (server) assert.equal(await server.stop(), 0);
    if (device) await device.stop();
  });

  test('a slow write shows as in progress, the page stays usable, and no success is shown', async () => {
    await openView(page, SETUP);
    const before = await page.textContent('#out-manu_damping_measure_value');
    await page.fill('#in-manu_damping_measure_value', '12');
    await page.press('#in-manu_damping_measure_value', 'Tab');
    await page.waitForSelector(`${ROW}.pending`);
    const started = Date.now();
    await page.click('#apply');
    await page.waitForSelector('body[data-busy="writing"]');
    await page.waitForSelector(`${ROW}.busy[aria-busy="true"] .busy-mark`);
    assert.equal(await page.isVisible('#busy'), true);
    assert.match(await page.textContent('#busy-text'), /0 \/ 1/);

    // Navigating and reading go on while the device has not answered.
    const t0 = Date.now();
    await openView(page, 'root_menu');
    await openView(page, SETUP);
    const navigated = Date.now() - t0;
    assert.equal(await page.evaluate(() => document.body.dataset.busy), 'writing', 'still writing');
    assert.ok(navigated < 2500, `two views took ${navigated} ms while the device was busy`);
    await page.waitForSelector(`${ROW}.busy .busy-mark`);
    assert.equal(await page.textContent('#out-manu_damping_measure_value'), before, 'the device value until confirmed');

    // The write ends unconfirmed: the row keeps the device's value and says why.
    await page.waitForSelector('body[data-busy=""]', { timeout: 30000 });
    assert.ok(Date.now() - started >= 2500, 'the device took its time');
    assert.equal(await page.isVisible('#busy'), false);
    await page.waitForFunction(r => !document.querySelector(`${r} .busy-mark`), ROW);
    await page.waitForFunction(() => /Not confirmed/.test(document.querySelector('#err-manu_damping_measure_value').textContent));
    assert.equal(await page.textContent('#out-manu_damping_measure_value'), before);
  });
});
