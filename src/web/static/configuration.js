// The configuration as a file, in the page: save the device's, compare it
// with a file, restore one (the plan first, then per-item results), and the
// offline dataset (open a file, save it). The server checks everything; this
// module shows and asks.

const TEXT = {
  en: { save: 'Save configuration', compare: 'Compare with file', restore: 'Restore from file', dataset: 'Offline dataset',
        open: 'Open configuration file', saveOffline: 'Save', equal: 'The device holds the file’s values.',
        device: 'Device', file: 'File', variable: 'Value', menu: 'Menu', refused: 'Refused; nothing was written', plan: 'Restore: the plan',
        nothing: 'The device holds the file’s values: nothing to write.', write: 'Write', cancel: 'Cancel', close: 'Close',
        changed: 'The device changed since the plan was shown; here is the plan again.', results: 'Restore: results',
        complete: 'Every value was written and read back.', incomplete: 'The restore stopped; the device keeps what was not written.',
        notJson: 'The file is not JSON', fromDevice: 'read from the device', fromFile: 'from', edited: 'edited (not in the file)',
        notRead: 'not read', opened: 'Opened', kept: n => `${n} value(s) differ but only the device sets them; they are kept.`,
        result: { written: 'written', refused: 'refused', differs: 'read back different', 'not confirmed': 'not confirmed', 'not sent': 'not sent' } },
  fr: { save: 'Enregistrer la configuration', compare: 'Comparer avec un fichier', restore: 'Restaurer depuis un fichier',
        dataset: 'Jeu de données hors ligne', open: 'Ouvrir un fichier de configuration', saveOffline: 'Enregistrer',
        equal: 'L’appareil contient les valeurs du fichier.', device: 'Appareil', file: 'Fichier', variable: 'Valeur', menu: 'Menu',
        refused: 'Refusé ; rien n’a été écrit', plan: 'Restauration : le plan',
        nothing: 'L’appareil contient les valeurs du fichier : rien à écrire.', write: 'Écrire', cancel: 'Annuler', close: 'Fermer',
        changed: 'L’appareil a changé depuis l’affichage du plan ; voici le plan à nouveau.', results: 'Restauration : résultats',
        complete: 'Toutes les valeurs ont été écrites et relues.', incomplete: 'La restauration s’est arrêtée ; l’appareil garde ce qui n’a pas été écrit.',
        notJson: 'Le fichier n’est pas du JSON', fromDevice: 'lu dans l’appareil', fromFile: 'de', edited: 'modifié (pas dans le fichier)',
        notRead: 'non lu', opened: 'Ouvert', kept: n => `${n} valeur(s) diffèrent mais seul l’appareil les fixe ; elles sont gardées.`,
        result: { written: 'écrit', refused: 'refusé', differs: 'relu différent', 'not confirmed': 'non confirmé', 'not sent': 'non envoyé' } },
  de: { save: 'Konfiguration speichern', compare: 'Mit Datei vergleichen', restore: 'Aus Datei wiederherstellen',
        dataset: 'Offline-Datensatz', open: 'Konfigurationsdatei öffnen', saveOffline: 'Speichern',
        equal: 'Das Gerät enthält die Werte der Datei.', device: 'Gerät', file: 'Datei', variable: 'Wert', menu: 'Menü',
        refused: 'Abgelehnt; nichts wurde geschrieben', plan: 'Wiederherstellen: der Plan',
        nothing: 'Das Gerät enthält die Werte der Datei: nichts zu schreiben.', write: 'Schreiben', cancel: 'Abbrechen', close: 'Schließen',
        changed: 'Das Gerät hat sich seit der Anzeige des Plans geändert; hier ist der Plan erneut.', results: 'Wiederherstellen: Ergebnisse',
        complete: 'Alle Werte wurden geschrieben und zurückgelesen.', incomplete: 'Die Wiederherstellung wurde beendet; das Gerät behält, was nicht geschrieben wurde.',
        notJson: 'Die Datei ist kein JSON', fromDevice: 'vom Gerät gelesen', fromFile: 'aus', edited: 'geändert (nicht in der Datei)',
        notRead: 'nicht gelesen', opened: 'Geöffnet', kept: n => `${n} Wert(e) weichen ab, werden aber nur vom Gerät gesetzt; sie bleiben.`,
        result: { written: 'geschrieben', refused: 'abgelehnt', differs: 'anders zurückgelesen', 'not confirmed': 'nicht bestätigt', 'not sent': 'nicht gesendet' } },
};

let ctx = null;
const tx = key => (TEXT[ctx.state.lang] || TEXT.en)[key] ?? TEXT.en[key];

// Where a shown value comes from, in words: the device (and when), the
// offline dataset's file, an edit, or why it was not read.
export function sourceText(source, lang) {
  if (!source) return '';
  const x = TEXT[lang] || TEXT.en;
  if (source.kind === 'device') return `${x.fromDevice}${source.at ? ' ' + source.at : ''}`;
  if (source.kind === 'file') return `${x.fromFile} ${source.from}`;
  if (source.kind === 'edited') return x.edited;
  if (source.kind === 'not read') return `${x.notRead}${source.why ? ': ' + source.why : ''}`;
  return '';
}

// The menus of the offline tree show and edit the dataset.
export function offlinePath(path) { return path[0] === 'offline_root_menu'; }

// A file the person picks, parsed as JSON; null when none or not JSON.
function pickFile(id, then) {
  const input = ctx.el('input', { type: 'file', id, accept: '.json,application/json', hidden: true });
  input.addEventListener('change', async () => {
    const f = input.files[0];
    input.value = '';
    if (!f) return;
    let file;
    try { file = JSON.parse(await f.text()); } catch { ctx.notice(tx('notJson'), true); return; }
    then(file, f.name);
  });
  return input;
}

function dialog(title, ...body) {
  const { el, $ } = ctx;
  let dlg = $('config-dialog');
  if (!dlg) {
    dlg = el('dialog', { id: 'config-dialog', 'aria-labelledby': 'config-title' },
             el('h2', { id: 'config-title' }), el('div', { id: 'config-body' }), el('div', { class: 'buttons', id: 'config-buttons' }));
    document.body.append(dlg);
  }
  $('config-title').textContent = title;
  $('config-body').replaceChildren(...body);
  $('config-buttons').replaceChildren(el('button', { type: 'button', text: tx('close'), onclick: () => dlg.close() }));
  if (!dlg.open) dlg.showModal();
  return $('config-buttons');
}

function table(id, head, rows) {
  const { el } = ctx;
  return el('table', { id, class: 'config-table' },
    el('thead', {}, el('tr', {}, ...head.map(h => el('th', { scope: 'col', text: h })))),
    el('tbody', {}, ...rows.map(r => el('tr', { 'data-name': r.name }, ...r.cells.map((c, i) =>
      i === 0 ? el('th', { scope: 'row' }, el('bdi', { text: c })) : el('td', {}, el('bdi', { text: c })))))));
}

async function compare(file) {
  const r = await ctx.api(`/api/configuration/compare?lang=${ctx.state.lang}`, { file });
  if (!r.ok) { dialog(tx('compare'), ctx.el('p', { class: 'error', role: 'alert', text: r.data?.error ?? `HTTP ${r.status}` })); return; }
  if (r.data.equal) { dialog(tx('compare'), ctx.el('p', { id: 'compare-equal', text: tx('equal') })); return; }
  dialog(tx('compare'), table('compare-table', [tx('variable'), tx('menu'), tx('device'), tx('file')],
    r.data.differences.map(d => ({ name: d.name, cells: [d.label, d.menu, d.device, d.file] }))));
}

async function restorePlan(file, note = '') {
  const { el, api, state } = ctx;
  const r = await api(`/api/configuration/plan?lang=${state.lang}`, { file });
  if (!r.ok) {
    // A refusal before anything is sent names the variable; nothing was written.
    dialog(tx('restore'), el('p', { class: 'error', id: 'restore-refused', role: 'alert',
                                    text: `${tx('refused')}: ${r.data?.error ?? `HTTP ${r.status}`}` }));
    return;
  }
  const steps = r.data.steps;
  const body = [];
  if (note) body.push(el('p', { class: 'error', role: 'alert', text: note }));
  if (!steps.length) body.push(el('p', { id: 'restore-nothing', text: tx('nothing') }));
  else body.push(el('ol', { id: 'restore-plan' }, ...steps.map(s => el('li', { 'data-name': s.name },
    el('bdi', { text: s.label }), ': ', el('bdi', { text: s.device }), ' → ', el('bdi', { text: s.file })))));
  if (r.data.kept) body.push(el('p', { text: tx('kept')(r.data.kept) }));
  const buttons = dialog(tx('plan'), ...body);
  if (!steps.length) return;
  buttons.prepend(el('button', { type: 'button', class: 'primary', id: 'restore-write', text: tx('write'),
                                 onclick: () => restoreWrite(file, steps) }));
}

async function restoreWrite(file, steps) {
  const { el, api, state, t } = ctx;
  // Writes that can cut the link go only after their own confirmation.
  const risky = steps.filter(s => s.cutsLink);
  if (risky.length && !window.confirm(`${t('cutsLink')}\n${risky.map(s => s.label).join(', ')}`)) return;
  const r = await api(`/api/configuration/restore?lang=${state.lang}`,
                      { file, plan: steps.map(s => s.name), confirm: risky.map(s => s.name) });
  if (r.status === 409 && r.data?.plan) { await restorePlan(file, tx('changed')); return; }
  if (!r.ok) { dialog(tx('restore'), el('p', { class: 'error', role: 'alert', text: r.data?.error ?? `HTTP ${r.status}` })); return; }
  const result = x => tx('result')[x.result] ?? x.result;
  dialog(tx('results'),
    el('p', { id: 'restore-outcome', 'data-complete': String(r.data.complete), text: r.data.complete ? tx('complete') : tx('incomplete') }),
    table('restore-results', [tx('variable'), '', ''],
          r.data.items.map(x => ({ name: x.name, cells: [x.label, result(x), x.error ?? x.shown ?? ''] }))),
    ...r.data.notes.map(n => el('p', { text: n })));
  await ctx.reloadView();
}

async function openOffline(file, name) {
  const r = await ctx.api(`/api/offline/open?lang=${ctx.state.lang}`, { file, name });
  if (!r.ok) { ctx.notice(r.data?.error ?? `HTTP ${r.status}`, true); return; }
  ctx.notice(`${tx('opened')}: ${name}`);
  if (!offlinePath(ctx.state.path)) location.hash = 'offline_root_menu';
  else await ctx.reloadView();
}

function render() {
  const { el, $ } = ctx;
  const box = $('config-tools') || el('div', { id: 'config-tools' });
  box.replaceChildren(
    el('p', {}, el('a', { id: 'save-config', href: '/api/configuration', download: 'configuration.json', text: tx('save') })),
    el('p', {}, el('button', { type: 'button', id: 'compare-file', text: tx('compare'),
                               onclick: () => $('compare-input').click() }), pickFile('compare-input', compare)),
    el('p', {}, el('button', { type: 'button', id: 'restore-file', text: tx('restore'),
                               onclick: () => $('restore-input').click() }), pickFile('restore-input', f => restorePlan(f))),
    el('p', { class: 'root-title', text: tx('dataset') }),
    el('p', {}, el('button', { type: 'button', id: 'open-file', text: tx('open'),
                               onclick: () => $('open-input').click() }), pickFile('open-input', openOffline)),
    el('p', {}, el('a', { id: 'save-offline', href: '/api/offline/configuration', download: 'offline-configuration.json',
                          text: tx('saveOffline') })));
  if (!box.parentNode) $('write-log').parentNode.after(box);
}

// `context`: the page's helpers (api, el, $, state, t, notice, reloadView).
export function installConfiguration(context) {
  ctx = context;
  render();
  $lang().addEventListener('change', render);
}

function $lang() { return ctx.$('lang'); }
