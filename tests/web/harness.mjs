// Starts `qxr500 serve` on an ephemeral 127.0.0.1 port and Debian's chromium
// with a fresh profile, for the explorer's browser tests and benchmark.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const repo = resolve(here, '../..');
export const tool = process.env.QXR500 || join(repo, 'build/qxr500');
export const chromiumPath = process.env.QXR_CHROMIUM || '/usr/bin/chromium';

export const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// Why the browser tests cannot run here, or null.
export function missing() {
  if (!existsSync(tool)) return `no qxr500 at ${tool}`;
  if (!existsSync(chromiumPath)) return `no chromium at ${chromiumPath}`;
  return null;
}

// The explorer on an ephemeral port; resolves once it printed its address.
// `extra`: more arguments of `serve` (a --link, --abandon-after); `listen`
// replaces the ephemeral --listen (null: none, the default port).
export async function startServer(values = {}, device = null, { extra = [], listen = '127.0.0.1:0' } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'qxr500-web-'));
  const args = ['serve', '--no-browser', ...(listen ? ['--listen', listen] : []), ...extra];
  writeFileSync(join(dir, 'values.json'), JSON.stringify(values));
  args.push('--values', join(dir, 'values.json'));
  if (device) {
    writeFileSync(join(dir, 'device.json'), JSON.stringify(device));
    args.push('--device', join(dir, 'device.json'));
  }
  const proc = spawn(tool, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', d => { stderr += d; });
  const url = await new Promise((ok, fail) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error(`qxr500 serve printed no address in 20 s: ${stderr}`)), 20000);
    proc.stdout.on('data', d => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) { clearTimeout(timer); ok(out.slice(0, nl).trim()); }
    });
    proc.on('exit', code => { clearTimeout(timer); fail(new Error(`qxr500 serve exited ${code}: ${stderr}`)); });
  });
  const u = new URL(url);
  const stop = async () => {
    if (proc.exitCode !== null) return proc.exitCode;
    const exited = new Promise(ok => proc.on('exit', (code, sig) => ok(code ?? sig)));
    proc.kill('SIGTERM');
    const timer = setTimeout(() => proc.kill('SIGKILL'), 10000);
    const code = await exited;
    clearTimeout(timer);
    rmSync(dir, { recursive: true, force: true });
    return code;
  };
  return { url, base: u.origin, token: u.searchParams.get('token'), port: Number(u.port), proc, stop };
}

export async function launchBrowser() {
  const { chromium } = await import('playwright-core');
  const profile = mkdtempSync(join(tmpdir(), 'qxr500-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1280, height: 860 },
    acceptDownloads: true,
    timeout: 30000,
  });
  context.setDefaultTimeout(15000);
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A new page of the browser at `url`, once the explorer is ready.
export async function openExplorer(browser, url) {
  const page = await browser.context.newPage();
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
  return page;
}

// Moves the page to the view `hash` names and waits until it shows it.
export async function openView(page, hash) {
  await page.evaluate(h => { location.hash = h; }, hash);
  await page.waitForFunction(h => document.body.dataset.view === `${h}|${document.querySelector('#lang').value}`, hash);
}

// `qxr500 device` on an ephemeral HART-IP port, with a capture; resolves with
// its link URL once it named its listener.
export async function startDevice(device = null) {
  const dir = mkdtempSync(join(tmpdir(), 'qxr500-dev-'));
  const args = ['device', '--hart-ip', '127.0.0.1:0', '--capture', join(dir, 'device.pcapng')];
  if (device) {
    writeFileSync(join(dir, 'device.json'), JSON.stringify(device));
    args.push('--device', join(dir, 'device.json'));
  }
  const proc = spawn(tool, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const link = await new Promise((ok, fail) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error('qxr500 device named no listener in 20 s')), 20000);
    proc.stdout.on('data', d => {
      out += d;
      const m = out.match(/hart-ip tcp (\S+)/);
      if (m) { clearTimeout(timer); ok(`hart-ip://${m[1]}`); }
    });
    proc.on('exit', code => { clearTimeout(timer); fail(new Error(`qxr500 device exited ${code}`)); });
  });
  const stop = async () => {
    if (proc.exitCode === null) {
      const exited = new Promise(ok => proc.on('exit', ok));
      proc.kill('SIGTERM');
      await exited;
    }
    rmSync(dir, { recursive: true, force: true });
  };
  return { link, capture: join(dir, 'device.pcapng'), proc, stop };
}

// `qxr500 ARGS...`: its exit status and output.
export function runTool(args, timeoutMs = 20000) {
  return new Promise(ok => {
    const proc = spawn(tool, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '', stderr = '';
    proc.stdout.on('data', d => { stdout += d; });
    proc.stderr.on('data', d => { stderr += d; });
    const timer = setTimeout(() => proc.kill('SIGKILL'), timeoutMs);
    proc.on('exit', (code, sig) => { clearTimeout(timer); ok({ code: code ?? sig, stdout, stderr }); });
  });
}
