// Method runs and the server against `qxr500 device` over HART-IP: a run
// belongs to the browser session (a reload shows it again), a run whose pages
// are all closed or whose server stops ends through its abort path (the loop
// test releases the output, as `qxr500 read` of the loop current shows), and
// two servers never share a port.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, missing, runTool, startDevice, startServer } from './harness.mjs';

const skip = missing();
const ABANDON_AFTER = 2;  // seconds, --abandon-after
// The loop current as the device gives it, and whether it is fixed (device status bit 0x08).
async function loopCurrent(link) {
  const r = await runTool(['read', '--link', link, '--json', 'meas_analog_value']);
  assert.equal(r.code, 0, r.stderr);
  const v = JSON.parse(r.stdout).meas_analog_value;
  return { mA: v.value, fixed: (v.deviceStatus & 0x08) !== 0 };
}

async function waitFor(what, check, ms) {
  const end = Date.now() + ms;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) assert.fail(`${what} within ${ms} ms`);
    await new Promise(ok => setTimeout(ok, 250));
  }
}

// Starts the loop test in `page` and fixes the output at 20 mA.
async function loopTestAt20mA(page) {
  await page.evaluate(() => { location.hash = 'methods'; });
  await page.click('button[data-method="loop_test"]');
  await page.waitForSelector('#method-dialog[open] #method-text:has-text("WARN")');
  await page.click('#method-buttons button.primary');
  await page.waitForSelector('#method-input input[type=radio]');
  await page.check('#method-input input[value="1"]');                                  // 20 mA
  await page.click('#method-buttons button.primary');
  await page.waitForSelector('#method-text:has-text("fixed at 20")');
}

describe('method runs and the server', { skip: skip ?? false }, () => {
  let device, server, browser;

  before(async () => {
    device = await startDevice();
    server = await startServer({}, null, { extra: ['--link', device.link, '--abandon-after', String(ABANDON_AFTER)] });
    browser = await launchBrowser();
  });

  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
    if (device) await device.stop();
  });

  test('a reload shows the running dialog again; a closed tab ends the run and releases the output', async () => {
    const page = await browser.context.newPage();
    await page.goto(server.url);
    await page.waitForSelector('body[data-ready="true"]');
    await loopTestAt20mA(page);
    assert.deepEqual(await loopCurrent(device.link), { mA: 20, fixed: true });

    // The run belongs to the browser session, not the tab.
    await page.reload();
    await page.waitForSelector('#method-dialog[open] #method-text:has-text("fixed at 20")');
    assert.equal(await page.isVisible('#method-observer'), false, 'this session answers');
    assert.equal(await page.isDisabled('#method-buttons button.primary'), false);
    // Nothing says who owns it.
    const current = await page.evaluate(async () => (await fetch('/api/runs/current')).json());
    assert.equal(current.owner, undefined);
    assert.equal(current.yours, true);

    // Every page of the session closed: within the stated time the run
    // ends through its abort path and the output is no longer fixed.
    const closedAt = Date.now();
    await page.close();
    await waitFor('the output released', async () => !(await loopCurrent(device.link)).fixed,
                  (ABANDON_AFTER + 15) * 1000);
    assert.ok(Date.now() - closedAt >= ABANDON_AFTER * 1000 - 500, 'not before the stated time');
    const again = await browser.context.newPage();
    await again.goto(server.base + '/');
    await again.waitForSelector('body[data-ready="true"]');
    const run = await again.evaluate(async () => (await fetch('/api/runs/current')).json());
    assert.equal(run.active, false);
    assert.equal(run.outcome, 'aborted');
    await again.close();
  });

  test('localhost and 127.0.0.1 are one origin', async () => {
    const page = await browser.context.newPage();
    await page.goto(server.url.replace('127.0.0.1', 'localhost'));
    await page.waitForSelector('body[data-ready="true"]');
    assert.match(await page.textContent('#menu-title'), /\S/);
    await page.close();
  });

  test('serve stopped with SIGTERM during a run: the abort path runs before it exits', async () => {
    const page = await browser.context.newPage();
    await page.goto(server.url);
    await page.waitForSelector('body[data-ready="true"]');
    await loopTestAt20mA(page);
    assert.equal((await loopCurrent(device.link)).fixed, true);
    assert.equal(await server.stop(), 0);
    server = null;
    assert.equal((await loopCurrent(device.link)).fixed, false, 'released before serve exited');
    await page.close();
  });

  test('two servers never share a port', async () => {
    const a = await startServer({}, null, { listen: null });
    const b = await startServer({}, null, { listen: null });
    try {
      assert.notEqual(a.port, b.port);
      const taken = await runTool(['serve', '--no-browser', '--listen', `127.0.0.1:${a.port}`]);
      assert.equal(taken.code, 2, 'a taken --listen is a usage error');
      assert.match(taken.stderr, /in use/);
    } finally {
      await a.stop();
      await b.stop();
    }
  });
});
