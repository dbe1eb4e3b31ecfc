// Explorer benchmark: the time the browser takes to show the root menu, a
// full menu page, and an applied edit on the page, against the same HTTP
// requests made without a browser. Prints medians and their ratios.
//   node tests/web/bench.mjs [ROUNDS]
import { launchBrowser, missing, openExplorer, startServer } from './harness.mjs';

const rounds = Math.max(3, Math.min(200, Number(process.argv[2]) || 25));
const why = missing();
if (why) { console.log(`skipped: ${why}`); process.exit(0); }

const median = xs => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const ms = x => `${x.toFixed(2)} ms`;

const server = await startServer({ manu_meas_value_pv: 1.234 });
const browser = await launchBrowser();
try {
  const page = await openExplorer(browser, server.url);
  const headers = { Authorization: `Bearer ${server.token}` };
  const post = (path, body) => fetch(server.base + path, {
    method: 'POST', headers: { ...headers, 'Content-Type': 'application/json', 'X-Client': 'bench' }, body: JSON.stringify(body),
  }).then(r => r.json());
  const getJson = path => fetch(server.base + path, { headers }).then(r => r.json());

  // The largest menu of the online tree.
  const tree = await getJson('/api/tree');
  const all = [];
  const walk = (n, trail) => { all.push([...trail, n.name]); n.children.forEach(c => walk(c, [...trail, n.name])); };
  walk(tree.online, []);
  let full = null, size = -1;
  for (const path of all) {
    const v = await getJson(`/api/menus/${path.at(-1)}`);
    if (v.entries.length > size) { size = v.entries.length; full = path; }
  }

  async function show(hash) {
    return page.evaluate(async h => {
      const t0 = performance.now();
      location.hash = h;
      while (document.body.dataset.view !== `${h}|en`) await new Promise(r => requestAnimationFrame(r));
      return performance.now() - t0;
    }, hash);
  }
  async function plain(name) {
    const t0 = performance.now();
    await getJson(`/api/menus/${name}?lang=en`);
    return performance.now() - t0;
  }

  const results = {};
  for (const [label, hash] of [['root menu', 'root_menu'], [`full menu (${full.at(-1)}, ${size} entries)`, full.join('/')]]) {
    const b = [], p = [];
    for (let i = 0; i < rounds; ++i) {
      await show('methods');
      b.push(await show(hash));
      p.push(await plain(hash.split('/').at(-1)));
    }
    results[label] = { browser: median(b), http: median(p) };
  }

  // An applied edit: the unit of the measured value, which changes how the
  // measured value is shown; timed until the page shows it.
  await show('root_menu/matrix_menu/group_setup1_menu');
  const b = [], p = [];
  for (let i = 0; i < rounds; ++i) {
    // The browser goes to ppb (shown "1"), the plain requests back to mg/l.
    const unit = 2, want = '1';
    b.push(await page.evaluate(async ([u, w]) => {
      const t0 = performance.now();
      const sel = document.querySelector('#in-manu_meas_value_unit');
      sel.value = String(u);
      sel.dispatchEvent(new Event('change'));
      while (!document.querySelector('[data-name="manu_meas_value_unit"].pending')) await new Promise(r => setTimeout(r, 0));
      document.querySelector('#apply').click();
      while (document.querySelector('#out-manu_meas_value_pv')?.textContent !== w) await new Promise(r => setTimeout(r, 0));
      return performance.now() - t0;
    }, [unit, want]));
    const t0 = performance.now();
    await post('/api/edits', { name: 'manu_meas_value_unit', value: 0 });
    await post('/api/apply', {});
    await getJson('/api/menus/group_setup1_menu?lang=en');
    p.push(performance.now() - t0);
  }
  results['applied edit to updated page'] = { browser: median(b), http: median(p) };

  console.log(`explorer benchmark: median of ${rounds} rounds (browser: headless chromium; http: the same requests from node)`);
  for (const [k, v] of Object.entries(results))
    console.log(`  ${k.padEnd(44)} browser ${ms(v.browser).padStart(10)}   http ${ms(v.http).padStart(10)}   ratio ${(v.browser / v.http).toFixed(1)}x`);
} finally {
  await browser.close();
  await server.stop();
}
