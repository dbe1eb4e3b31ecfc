// Writes, method runs and the server against `qxr500 device` over HART-IP
// with a capture: the device receives exactly the writes the page reports, a
// run
// belongs to the browser session (a reload shows it again), a run whose pages
// are all closed or whose server stops ends through its abort path (the loop
// test releases the output, as `qxr500 read` of the loop current shows), and
// two servers never share a port.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { launchBrowser, missing, openExplorer, runTool, startDevice, startServer } from './harness.mjs';

const skip = missing();
const ABANDON_AFTER = 2;  // seconds, --abandon-after
// The commands that write a device's settings.
const WRITES = new Set([6, 17, 18, 22, 34, 35, 44, 59, 109, 145]);

// The write commands in the capture, decoded by tshark: [command, response code] of each answered request.
function writesInCapture(file, port) {
  const out = execFileSync('tshark', ['-r', file, '-d', `tcp.port==${port},hart_ip`, '-Y', 'hart_ip',
                                      '-T', 'fields', '-e', 'hart_ip.message_type', '-e', 'hart_ip.pt.command',
                                      '-e', 'hart_ip.pt.response_code'], { encoding: 'utf8' });
  const replies = [];
  for (const line of out.trim().split('\n')) {
    const [type, command, code] = line.split('\t');
    if (type === '1' && WRITES.has(Number(command))) replies.push([Number(command), Number(code || 0)]);
  }
  return replies;
}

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
    // The first variable-array write is refused (response code 7).
    device = await startDevice({ responseCodes: { 145: [7] } });
    server = await startServer({}, null, { extra: ['--link', device.link, '--abandon-after', String(ABANDON_AFTER)] });
    browser = await launchBrowser();
  });

  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
    if (device) await device.stop();
  });

  test('apply reports each write as the device answered it, and the device got exactly those', async () => {
    const page = await openExplorer(browser, server.url);
    // The polling address is written as it is (0): the device stays where the other tests look for it.
    for (const [name, value] of [['manu_hold_time', 30], ['manu_damping_measure_value', 12], ['polling_address', 0]]) {
      const r = await page.evaluate(async e => (await fetch('/api/edits', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(e) })).status,
        { name, value });
      assert.equal(r, 200, name);
    }
    await page.evaluate(() => { location.hash = 'root_menu'; });
    await page.waitForSelector('#pending-bar:not([hidden])');
    // The polling address can cut the link: the page asks first.
    let asked = '';
    page.once('dialog', d => { asked = d.message(); d.accept(); });
    await page.click('#apply');
    await page.waitForFunction(() => document.querySelectorAll('#notice p').length >= 3);
    const notices = await page.$$eval('#notice p', ps => ps.map(p => ({ text: p.textContent, bad: p.className === 'bad' })));
    const written = notices.filter(n => !n.bad).map(n => n.text);
    const refused = notices.filter(n => n.bad).map(n => n.text);
    assert.equal(written.length, 2, JSON.stringify(notices));
    assert.equal(refused.length, 1, JSON.stringify(notices));
    assert.ok(!refused[0].includes('|'), 'the response text in the page language only');
    assert.ok(!notices.some(n => /manu_|polling_/.test(n.text)), 'notices use labels');
    assert.match(asked, /\S/);
    // The capture: the first parameter refused (145, code 7), the second and
    // the polling address (6) taken, no other write.
    const port = Number(device.link.split(':').at(-1));
    assert.deepEqual(writesInCapture(device.capture, port).sort(), [[145, 7], [145, 0], [6, 0]].sort());
    // The write log downloads with every try.
    const log = await page.evaluate(async () => (await fetch('/api/writes')).text());
    assert.equal(log.trim().split('\n').length, 4);
    await page.close();
  });

  test('a reload shows the running dialog again; a closed tab ends the run and releases the output', async () => {
    const page = await openExplorer(browser, server.url);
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
    const again = await openExplorer(browser, server.base + '/');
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
    const page = await openExplorer(browser, server.url);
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
