// The explorer in a real headless Chromium: navigation, edits refused and
// applied, the loop test through its dialog, a second window, a language
// switch, and an accessibility check of every view.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { launchBrowser, missing, openExplorer, openView, repo, startServer } from './harness.mjs';

const require = createRequire(import.meta.url);
const skip = missing();
// The device holds these (the online tree shows the device), and the offline
// tree shows the same from the values file.
const VALUES = { manu_meas_value_pv: 1.234, tag: 'CL-01' };

async function axeCheck(page, view) {
  const source = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  // The page's policy admits only its own scripts: evaluate the engine in place.
  await page.evaluate(source);
  const result = await page.evaluate(async () => await window.axe.run(document, { resultTypes: ['violations'] }));
  const serious = result.violations.filter(v => v.impact === 'serious' || v.impact === 'critical');
  assert.deepEqual(serious.map(v => `${v.id}: ${v.nodes.map(n => n.target.join(' ')).join(', ')}`), [],
                   `accessibility violations in the ${view} view`);
}

describe('explorer in the browser', { skip: skip ?? false }, () => {
  let server, browser, page;

  before(async () => {
    server = await startServer(VALUES, { parameters: VALUES });
    browser = await launchBrowser();
    page = await openExplorer(browser, server.url);
  });

  after(async () => {
    if (browser) await browser.close();
    if (server) assert.equal(await server.stop(), 0, 'serve ends with status 0 on SIGTERM');
  });

  test('the token became a cookie and left the address bar; the header names the device', async () => {
    assert.equal(new URL(page.url()).search, '');
    const cookies = await browser.context.cookies();
    const c = cookies.find(x => x.name === `qxr500_${server.port}`);
    assert.ok(c && c.httpOnly && c.sameSite === 'Strict');
    assert.match(await page.textContent('#device-name'), /\S/);
    assert.match(await page.textContent('#device-details'), /CL-01/);
    assert.equal(await page.textContent('#mode'), 'SIMULATED');
    await axeCheck(page, 'root menu');
  });

  test('navigates through the menu tree to a parameter, with breadcrumbs', async () => {
    await page.click('#entries a.entry-link[href="#root_menu/matrix_menu"]');
    await page.waitForSelector('#entries a[href="#root_menu/matrix_menu/group_setup1_menu"]');
    await page.click('#entries a[href="#root_menu/matrix_menu/group_setup1_menu"]');
    await page.waitForSelector('#in-manu_damping_measure_value');
    assert.equal(await page.textContent('#menu-title'), 'Setup 1');
    const crumbs = await page.$$eval('#crumbs li', li => li.map(x => x.textContent));
    assert.equal(crumbs.length, 3);
    assert.equal(crumbs[2], 'Setup 1');
    // Read-only entries show no control; the measured value is formatted by its display format.
    assert.equal(await page.textContent('#out-manu_meas_value_pv'), '1.23');
    assert.equal(await page.$('#in-manu_meas_value_pv'), null);
    // Items the server reports invalid are not shown.
    assert.equal(await page.$('[data-name="manu_op_meas_value"]'), null);
    // Help on demand.
    const help = '#help-manu_damping_measure_value';
    if (await page.$(help)) {
      assert.equal(await page.isVisible(help), false);
      await page.click('[data-name="manu_damping_measure_value"] .help-toggle');
      assert.equal(await page.isVisible(help), true);
    }
    await axeCheck(page, 'parameter menu');
  });

  test('an out-of-range edit is refused with its limit', async () => {
    await page.fill('#in-manu_damping_measure_value', '99');
    await page.press('#in-manu_damping_measure_value', 'Tab');
    await page.waitForFunction(() => document.querySelector('#err-manu_damping_measure_value').textContent !== '');
    assert.match(await page.textContent('#err-manu_damping_measure_value'), /60/);
    assert.equal(await page.isVisible('#pending-bar'), false, 'nothing was sent');
    // The server refuses it too, with the same limit.
    const r = await page.evaluate(async () => {
      const res = await fetch('/api/edits', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                               body: JSON.stringify({ name: 'manu_damping_measure_value', value: 99 }) });
      return { status: res.status, body: await res.json() };
    });
    assert.equal(r.status, 422);
    assert.equal(r.body.limit.max, 60);
  });

  test('an applied edit changes another item as shown, without a reload', async () => {
    await page.evaluate(() => { window.__sameDocument = true; });
    await page.selectOption('#in-manu_meas_value_unit', '2');
    await page.waitForSelector('[data-name="manu_meas_value_unit"].pending');
    assert.equal(await page.isVisible('#pending-bar'), true);
    assert.equal(await page.textContent('#out-manu_meas_value_pv'), '1.23', 'nothing changes before Apply');
    await axeCheck(page, 'pending edit');
    await page.click('#apply');
    await page.waitForFunction(() => document.querySelector('#out-manu_meas_value_pv')?.textContent === '1');
    assert.equal(await page.textContent('#out-manu_meas_value_unit'), 'ppb');
    assert.equal(await page.$('[data-name="manu_meas_value_unit"].pending'), null);
    assert.equal(await page.isVisible('#pending-bar'), false);
    assert.equal(await page.evaluate(() => window.__sameDocument), true, 'the page was not reloaded');
  });

  test('an edit can be reverted', async () => {
    await page.fill('#in-manu_damping_measure_value', '12');
    await page.press('#in-manu_damping_measure_value', 'Tab');
    await page.waitForSelector('[data-name="manu_damping_measure_value"].pending');
    mkdirSync(join(repo, 'build'), { recursive: true });
    await page.screenshot({ path: process.env.QXR_SCREENSHOT || join(repo, 'build/explorer.png') });
    await page.click('#revert');
    await page.waitForFunction(() => !document.querySelector('[data-name="manu_damping_measure_value"].pending'));
  });

  test('loop test runs through its dialog to the end; another browser sees it and cannot answer', async () => {
    await openView(page, 'methods');
    // Only the methods a person starts are offered.
    const offered = await page.$$eval('button[data-method]', b => b.map(x => x.dataset.method));
    assert.ok(offered.includes('loop_test'));
    assert.deepEqual(offered.filter(m => /^send_|^GlobalBehavior|^set__DDC/.test(m)), []);
    await page.click('button[data-method="loop_test"]');
    await page.waitForSelector('#method-dialog[open] #method-text:has-text("WARN")');
    await axeCheck(page, 'method dialog');

    // Another browser (its own session) sees the run and cannot answer.
    const otherBrowser = await launchBrowser();
    const other = await otherBrowser.context.newPage();
    await other.goto(server.url);
    await other.waitForSelector('#method-dialog[open]');
    assert.equal(await other.isVisible('#method-observer'), true);
    assert.equal(await other.isDisabled('#method-buttons button.primary'), true);
    // Nor can it answer through the API.
    const stolen = await other.evaluate(async () => {
      const run = await (await fetch('/api/runs/current')).json();
      const res = await fetch(`/api/runs/${run.id}/reply`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                                             body: JSON.stringify({ step: run.step.id, answer: 'ok' }) });
      return { status: res.status, owner: run.owner, yours: run.yours };
    });
    assert.deepEqual(stolen, { status: 403, owner: undefined, yours: false });

    await page.click('#method-buttons button.primary');                                  // acknowledge the warning
    await page.waitForSelector('#method-input input[type=radio]');
    assert.match(await page.textContent('#method-text'), /Choose analog output level/);
    await page.check('#method-input input[value="0"]');                                    // 4 mA
    await page.click('#method-buttons button.primary');
    await page.waitForSelector('#method-text:has-text("fixed at 4")');
    await other.waitForSelector('#method-text:has-text("fixed at 4")');
    await page.click('#method-buttons button.primary');
    await page.waitForSelector('#method-input input[value="3"]');
    await page.check('#method-input input[value="3"]');                                    // End
    await page.click('#method-buttons button.primary');
    await page.waitForSelector('.countdown');                                              // returning the output, 3 s
    await page.waitForSelector('#method-text:has-text("NOTE")', { timeout: 20000 });
    await page.click('#method-buttons button.primary');
    await page.waitForSelector('#method-text[data-outcome]');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#method-buttons a[download]')]);
    const lines = readFileSync(await download.path(), 'utf8').trim().split('\n').map(l => JSON.parse(l));
    assert.deepEqual(lines[0], { event: 'begin', method: 'loop_test', inAbort: false });
    assert.equal(lines.at(-1).event, 'final');
    assert.ok(lines.some(l => l.event === 'begin' && l.method === 'leave_fixed_current_mode'));
    assert.equal(await page.getAttribute('#method-text', 'data-outcome'), 'done');
    await page.click('#method-buttons button.primary');                                   // close
    await otherBrowser.close();
  });

  test('loop test cancelled at its choice runs its abort method', async () => {
    await page.click('button[data-method="loop_test"]');
    await page.waitForSelector('#method-dialog[open] #method-text:has-text("WARN")');
    await page.click('#method-buttons button.primary');
    await page.waitForSelector('#method-input input[type=radio]');
    await page.click('#method-buttons button:not(.primary)');                           // Cancel
    await page.waitForSelector('#method-text:has-text("NOTE")');
    await page.click('#method-buttons button.primary');
    await page.waitForSelector('#method-text[data-outcome]');
    const run = await page.evaluate(async () => (await fetch('/api/runs/current')).json());
    assert.equal(run.active, false);
    assert.equal(run.outcome, 'cancelled');
    assert.equal(await page.getAttribute('#method-text', 'data-outcome'), 'cancelled');
    await page.click('#method-buttons button.primary');
  });

  test('the language switches at any time', async () => {
    await openView(page, 'root_menu/matrix_menu/group_setup1_menu');
    await page.selectOption('#lang', 'de');
    await page.waitForFunction(() => document.documentElement.lang === 'de' &&
      document.querySelector('label[for="in-manu_damping_measure_value"]')?.textContent === 'Sign.Dämpfung');
    assert.equal(await page.textContent('#apply'), 'Übernehmen');
    await axeCheck(page, 'German');
    await page.selectOption('#lang', 'kt');
    await page.waitForFunction(() => document.documentElement.lang === 'ja-Latn');
    await openView(page, 'root_menu');
    assert.equal(await page.textContent('#menu-title'), 'onnrainn');
    await axeCheck(page, 'kt');
    await page.selectOption('#lang', 'fr');
    await page.waitForFunction(() => document.querySelector('#menu-title').textContent === 'Exploitation');
    await page.selectOption('#lang', 'en');
  });
});
