// The configuration as a file in the page, against `qxr500 device` over
// HART-IP with a capture: the offline dataset opened, edited and saved with
// no write reaching the device; "Save configuration" downloads what `backup`
// writes; "Compare with file" lists the differences by label with units;
// "Restore from file" refuses a file of another device before any write,
// shows the plan, writes it and reports each item.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, missing, openExplorer, openView, runTool, startDevice, startServer } from './harness.mjs';

const skip = missing();
const DEVICE = { parameters: { tag: 'BASIN 4', descriptor: 'NORTH INLET', meas_damping_value: 12.5 } };
const WRITES = new Set([6, 17, 18, 22, 34, 35, 44, 59, 109, 145]);

// The write requests in the capture, decoded by tshark: the command of each.
// Choosing which relay the device shows (command 145 on parameter 48, the
// relay selection) changes no setting: reading every relay does it, and sets
// the first choice back, so it is left out.
const RELAY_SELECTION = 48;
function writesInCapture(file, port) {
  const out = execFileSync('tshark', ['-r', file, '-d', `tcp.port==${port},hart_ip`, '-Y', 'hart_ip',
                                      '-T', 'fields', '-e', 'hart_ip.message_type', '-e', 'hart_ip.pt.command',
                                      '-e', 'hart_ip.pt.payload'],
                           { encoding: 'utf8' });
  const choosesRelay = (c, payload) => c === 145 && parseInt((payload ?? '').replaceAll(':', '').slice(0, 2), 16) === RELAY_SELECTION;
  return out.trim().split('\n').map(l => l.split('\t'))
    .filter(([type, c, payload]) => type === '0' && WRITES.has(Number(c)) && !choosesRelay(Number(c), payload))
    .map(([, c]) => Number(c));
}

async function pick(page, input, file) {
  await page.setInputFiles(`#${input}`, { name: 'picked.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(file)) });
}

async function download(page, link) {
  const [d] = await Promise.all([page.waitForEvent('download'), page.click(`#${link}`)]);
  return JSON.parse(readFileSync(await d.path(), 'utf8'));
}

describe('the configuration as a file in the explorer', { skip: skip ?? false }, () => {
  let device, server, browser, page, port, dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'qxr500-cfgweb-'));
    device = await startDevice(DEVICE);
    port = Number(device.link.split(':').at(-1));
    server = await startServer({}, null, { extra: ['--link', device.link, '--refresh', '0'] });
    browser = await launchBrowser();
    page = await openExplorer(browser, server.url);
  });

  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
    if (device) await device.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('save configuration downloads what backup writes', async () => {
    const saved = await download(page, 'save-config');
    const file = join(dir, 'backup.json');
    const r = await runTool(['backup', '--link', device.link, file]);
    assert.equal(r.code, 0, r.stderr);
    const backup = JSON.parse(readFileSync(file, 'utf8'));
    assert.deepEqual({ ...saved, taken: '' }, { ...backup, taken: '' });
  });

  test('the offline dataset is opened, edited and saved; the device gets no write', async () => {
    const file = await download(page, 'save-config');
    file.values.tag = 'OPENED';
    await openView(page, 'offline_root_menu/device_data');
    await pick(page, 'open-input', file);
    await page.waitForFunction(() => document.querySelector('#out-tag')?.textContent === 'OPENED');
    assert.match(await page.textContent('[data-name="tag"] .source'), /picked\.json/);
    await openView(page, 'offline_root_menu/matrix_menu/group_setup1_menu');
    await page.fill('#in-manu_damping_measure_value', '17');
    await page.press('#in-manu_damping_measure_value', 'Tab');
    await page.waitForFunction(() => document.querySelector('[data-name="manu_damping_measure_value"] .source')?.dataset.source === 'edited');
    assert.match(await page.textContent('#out-manu_damping_measure_value'), /^17/);
    const saved = await download(page, 'save-offline');
    assert.equal(saved.values.manu_damping_measure_value, 17);
    assert.equal(saved.values.tag, 'OPENED');
    assert.equal(saved.values.descriptor, 'NORTH INLET');
    assert.deepEqual(writesInCapture(device.capture, port), [], 'no write reached the device');
    await openView(page, 'root_menu/device_data');
    await page.waitForFunction(() => document.querySelector('#out-tag')?.textContent === 'BASIN 4');
  });

  test('compare with file lists the differences by label, with units', async () => {
    const file = await download(page, 'save-config');
    file.values.meas_damping_value = 20;
    file.values.manu_damping_measure_value = 20;
    await pick(page, 'compare-input', file);
    await page.waitForSelector('#compare-table tr[data-name="meas_damping_value"]');
    const rows = Object.fromEntries(await page.$$eval('#compare-table tbody tr',
      trs => trs.map(r => [r.dataset.name, [...r.children].map(c => c.textContent)])));
    assert.deepEqual(Object.keys(rows).sort(), ['manu_damping_measure_value', 'meas_damping_value'], JSON.stringify(rows));
    const [label, , device, fromFile] = rows.meas_damping_value;
    assert.doesNotMatch(label, /meas_damping_value/, 'the label, not the name');
    assert.match(device, /^12\.5\d* \S/, 'with the unit');
    assert.match(fromFile, /^20\.?\d* \S/);
    assert.match(rows.manu_damping_measure_value[1], /\S/, 'the menu that shows it');
    await page.click('#config-buttons button');
  });

  test('restore from file refuses another device, then writes the plan and reports each item', async () => {
    const file = await download(page, 'save-config');
    await pick(page, 'restore-input', { ...file, identity: { ...file.identity, device_type: 141 } });
    await page.waitForSelector('#restore-refused');
    await page.click('#config-buttons button');
    assert.deepEqual(writesInCapture(device.capture, port), [], 'a refused file writes nothing');

    file.values.tag = 'RESTORED';
    file.values.meas_damping_value = 20;
    await pick(page, 'restore-input', file);
    await page.waitForSelector('#restore-plan li');
    const plan = await page.$$eval('#restore-plan li', li => li.map(x => x.dataset.name));
    assert.deepEqual([...plan].sort(), ['meas_damping_value', 'tag'].sort());
    await page.click('#restore-write');
    await page.waitForSelector('#restore-outcome[data-complete="true"]');
    const results = await page.$$eval('#restore-results tbody tr', rows => rows.map(r => r.children[1].textContent));
    assert.deepEqual(results, ['written', 'written']);
    assert.equal(writesInCapture(device.capture, port).length, 2, 'one write for each item');
    await page.click('#config-buttons button');
    await openView(page, 'root_menu/device_data');
    await page.waitForFunction(() => document.querySelector('#out-tag')?.textContent === 'RESTORED');
  });
});
