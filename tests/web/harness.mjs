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
// `extra`: more arguments for `serve` (a --link, --refresh).
export async function startServer(values = {}, device = null, extra = []) {
  const dir = mkdtempSync(join(tmpdir(), 'qxr500-web-'));
  const args = ['serve', '--no-browser', '--listen', '127.0.0.1:0', ...extra];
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
