// The explorer online in a real headless Chromium, against `qxr500 device`
// over HART-IP on loopback: the device's own values on the Device data page
// and in the process view, a change another master makes in the device shown
// after the device reports its configuration changed (no reload), and the
// offline tree still showing the --values file. One browser session.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, missing, openExplorer, openView, startServer, tool } from './harness.mjs';

const skip = missing();
// What the device holds, and what the host's values file says: the online
// tree must show the first, the offline tree the second.
const DEVICE = { parameters: { tag: 'CL-ONL1', descriptor: 'INLET CHLORINE', manu_meas_value_pv: 0.42 } };
const VALUES = { tag: 'HOSTTAG', descriptor: 'FROM VALUES FILE' };

// `qxr500 device` on an ephemeral port; resolves with its TCP port.
async function startDevice(config) {
  const dir = mkdtempSync(join(tmpdir(), 'qxr500-device-'));
  writeFileSync(join(dir, 'device.json'), JSON.stringify(config));
  const proc = spawn(tool, ['device', '--hart-ip', '127.0.0.1:0', '--device', join(dir, 'device.json'), '--for', '300'],
                     { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', d => { stderr += d; });
  const port = await new Promise((ok, fail) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error(`qxr500 device printed no address in 20 s: ${stderr}`)), 20000);
    proc.stdout.on('data', d => {
      out += d;
      const m = out.match(/hart-ip tcp 127\.0\.0\.1:(\d+)/);
      if (m) { clearTimeout(timer); ok(Number(m[1])); }
    });
    proc.on('exit', code => { clearTimeout(timer); fail(new Error(`qxr500 device exited ${code}: ${stderr}`)); });
  });
  const stop = async () => {
    if (proc.exitCode === null) {
      const exited = new Promise(ok => proc.on('exit', ok));
      proc.kill('SIGTERM');
      const timer = setTimeout(() => proc.kill('SIGKILL'), 10000);
      await exited;
      clearTimeout(timer);
    }
    rmSync(dir, { recursive: true, force: true });
  };
  return { port, stop };
}

// ---- another master: HART-IP version 1 by hand ----

const check = bytes => bytes.reduce((c, b) => c ^ b, 0);

// Packed ASCII: four 6-bit characters in three bytes, space-filled.
function packAscii(text, chars) {
  const out = [];
  const padded = text.toUpperCase().padEnd(chars, ' ');
  for (let g = 0; g < chars; g += 4) {
    let bits = 0;
    for (let k = 0; k < 4; k++) bits = (bits << 6) | (padded.charCodeAt(g + k) & 0x3f);
    out.push((bits >> 16) & 0xff, (bits >> 8) & 0xff, bits & 0xff);
  }
  return out;
}

function frame(address, command, data) {
  const f = [address.length === 5 ? 0x82 : 0x02, ...address, command, data.length, ...data];
  return [...f, check(f)];
}

// One HART-IP session over TCP: initiate, then token-passing PDUs, each
// answered before the next is sent.
async function otherMaster(port) {
  const socket = net.connect(port, '127.0.0.1');
  await new Promise((ok, fail) => { socket.once('connect', ok); socket.once('error', fail); });
  let buffer = Buffer.alloc(0);
  const waiting = [];
  socket.on('data', d => {
    buffer = Buffer.concat([buffer, d]);
    while (buffer.length >= 8 && buffer.length >= buffer.readUInt16BE(6)) {
      const n = buffer.readUInt16BE(6);
      const message = buffer.subarray(0, n);
      buffer = buffer.subarray(n);
      waiting.shift()?.(message);
    }
  });
  let sequence = 0;
  const call = (id, body) => new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error(`no answer to HART-IP message ${id}`)), 5000);
    waiting.push(m => { clearTimeout(timer); ok(m); });
    const header = Buffer.alloc(8);
    header.writeUInt8(1, 0);                       // version 1
    header.writeUInt8(0, 1);                       // request
    header.writeUInt8(id, 2);
    header.writeUInt16BE(++sequence, 4);
    header.writeUInt16BE(8 + body.length, 6);
    socket.write(Buffer.concat([header, Buffer.from(body)]));
  });
  await call(0, [1, 0, 0, 0xea, 0x60]);            // session initiate: primary master, 60 s
  const pdu = async bytes => {
    const reply = [...(await call(3, bytes)).subarray(8)];
    const at = (reply[0] & 0x80) ? 6 : 2;          // the command byte, after the delimiter and the address
    const count = reply[at + 1];
    return { responseCode: reply[at + 2], deviceStatus: reply[at + 3], data: reply.slice(at + 4, at + 2 + count) };
  };
  const identity = await pdu(frame([0x80], 0, []));
  const address = [0x80 | (identity.data[1] & 0x3f), identity.data[2], ...identity.data.slice(9, 12)];
  return {
    request: (command, data) => pdu(frame(address, command, data)),
    close: () => new Promise(ok => { socket.end(); socket.once('close', ok); setTimeout(ok, 2000); }),
  };
}

describe('explorer online against qxr500 device', { skip: skip ?? false }, () => {
  let device, server, browser, page;

  before(async () => {
    device = await startDevice(DEVICE);
    server = await startServer(VALUES, null, { extra: ['--link', `hart-ip://127.0.0.1:${device.port}`, '--refresh', '1'] });
    browser = await launchBrowser();
    page = await openExplorer(browser, server.url);
  });

  after(async () => {
    if (browser) await browser.close();
    if (server) assert.equal(await server.stop(), 0, 'serve ends with status 0 on SIGTERM');
    if (device) await device.stop();
  });

  test('the online Device data page shows the device\'s tag and descriptor', async () => {
    await openView(page, 'root_menu/device_data');
    await page.waitForFunction(() => document.querySelector('#out-tag')?.textContent === 'CL-ONL1');
    assert.equal(await page.textContent('#out-descriptor'), 'INLET CHLORINE');
  });

  test('the process-variable view shows the device\'s PV with its unit', async () => {
    await openView(page, 'process');
    await page.waitForSelector('#out-manu_meas_value_pv');
    assert.equal(await page.textContent('#out-manu_meas_value_pv'), '0.42');
    assert.equal(await page.textContent('[data-name="manu_meas_value_pv"] .unit'), 'mg/l');
  });

  test('a tag another master writes shows up after the configuration-changed bit, with no reload', async () => {
    await openView(page, 'root_menu/device_data');
    await page.evaluate(() => { window.__sameDocument = true; });
    const other = await otherMaster(device.port);
    try {
      // Command 18: tag, descriptor, date (day, month, year - 1900).
      const r = await other.request(18, [...packAscii('CL-NEW', 8), ...packAscii('OUTLET CHLORINE', 16), 1, 6, 126]);
      assert.equal(r.responseCode, 0);
      assert.notEqual(r.deviceStatus & 0x40, 0, 'the device reports its configuration changed');
    } finally {
      await other.close();
    }
    await page.waitForFunction(() => document.querySelector('#out-tag')?.textContent === 'CL-NEW', null,
                               { timeout: 20000 });
    assert.equal(await page.textContent('#out-descriptor'), 'OUTLET CHLORINE');
    assert.equal(await page.evaluate(() => window.__sameDocument), true, 'the page was not reloaded');
  });

  test('the offline tree shows the --values file', async () => {
    await openView(page, 'offline_root_menu/device_data');
    await page.waitForFunction(() => document.querySelector('#out-tag')?.textContent === 'HOSTTAG', null, { timeout: 3000 });
    assert.equal(await page.textContent('#out-descriptor'), 'FROM VALUES FILE');
    assert.match(await page.textContent('[data-name="tag"] .source'), /values\.json/);
    // The online tree still shows the device's.
    await openView(page, 'root_menu/device_data');
    await page.waitForFunction(() => document.querySelector('#out-tag')?.textContent?.startsWith('CL-'));
  });
});
