// The explorer page: turns the server's view models into DOM, sends edits,
// applies them, and runs method dialogs. Every rule of the description stays
// on the server; this file only shows and asks.
import { installConfiguration, offlinePath, sourceText } from './configuration.js';

const CHROME = {
  en: { written: 'Written', differs: 'The device reads back another value', notConfirmed: 'Not confirmed', notSent: 'Not sent', cutsLink: 'These writes can cut the link to the device or change how it is reached. Apply them?', writeLog: 'Write log', print: 'Print', printed: 'Printed', otherEditing: 'Another page is editing; its edits are not shown here.', takeOver: 'Another page is editing. Take over? Its edits that were not applied are dropped.', lost: 'The connection to the server was lost; reconnecting…', done: 'The method has ended.', cancelled: 'The method was cancelled; its abort steps ran.', aborted: 'The method was aborted.', noAnswer: 'The method ended: the device did not answer.', saved: 'Saved values', other: 'This method was started in another browser; only it can answer.', language: 'Language', menus: 'Menus', online: 'Online', offline: 'Offline', simulated: 'SIMULATED', live: 'LIVE',
        link: 'Link', apply: 'Apply', revert: 'Revert', pending: n => `${n} edited value(s) not applied`,
        readOnly: 'read-only', help: 'Help', edited: 'edited', max: 'Above the maximum', min: 'Below the minimum',
        whole: 'A whole number is needed', ok: 'OK', cancel: 'Cancel', close: 'Close', abort: 'Abort method',
        download: 'Download transcript',
        seconds: s => `${s} s left`, ended: 'The method has ended.', failed: 'The method failed', final: 'Final values',
        value: 'Value', choose: 'Choose', applied: 'Applied', refused: 'Refused', running: 'A method is running',
        device: 'Device', methods: 'All methods', more: 'More menus', model: 'model', revisions: 'revisions', enter: 'Enter',
        process: 'Process variables' },
  fr: { written: 'Écrit', differs: 'L’appareil relit une autre valeur', notConfirmed: 'Non confirmé', notSent: 'Non envoyé', cutsLink: 'Ces écritures peuvent couper la liaison avec l’appareil ou changer la façon de le joindre. Les appliquer ?', writeLog: 'Journal des écritures', print: 'Imprimer', printed: 'Imprimé le', otherEditing: 'Une autre page est en cours de modification ; ses modifications ne sont pas affichées ici.', takeOver: 'Une autre page est en cours de modification. Prendre la main ? Ses modifications non appliquées seront abandonnées.', lost: 'La connexion au serveur est perdue ; reconnexion…', done: 'La méthode est terminée.', cancelled: 'La méthode a été annulée ; ses étapes d’interruption ont été exécutées.', aborted: 'La méthode a été interrompue.', noAnswer: 'La méthode s’est terminée : l’appareil n’a pas répondu.', saved: 'Valeurs enregistrées', other: 'Cette méthode a été lancée dans un autre navigateur ; seul celui-ci peut répondre.', language: 'Langue', menus: 'Menus', online: 'En ligne', offline: 'Hors ligne', simulated: 'SIMULÉ', live: 'EN DIRECT',
        link: 'Liaison', apply: 'Appliquer', revert: 'Annuler les modifications', pending: n => `${n} valeur(s) modifiée(s) non appliquée(s)`,
        readOnly: 'lecture seule', help: 'Aide', edited: 'modifié', max: 'Au-dessus du maximum', min: 'En dessous du minimum',
        whole: 'Un nombre entier est requis', ok: 'OK', cancel: 'Annuler', close: 'Fermer', abort: 'Interrompre la méthode',
        download: 'Télécharger le journal',
        seconds: s => `encore ${s} s`, ended: 'La méthode est terminée.', failed: 'La méthode a échoué', final: 'Valeurs finales',
        value: 'Valeur', choose: 'Choisir', applied: 'Appliqué', refused: 'Refusé', running: 'Une méthode est en cours',
        device: 'Appareil', methods: 'Toutes les méthodes', more: 'Autres menus', model: 'modèle', revisions: 'révisions', enter: 'Saisir' },
  de: { written: 'Geschrieben', differs: 'Das Gerät liest einen anderen Wert zurück', notConfirmed: 'Nicht bestätigt', notSent: 'Nicht gesendet', cutsLink: 'Diese Schreibvorgänge können die Verbindung zum Gerät trennen oder ändern, wie es erreicht wird. Übernehmen?', writeLog: 'Schreibprotokoll', print: 'Drucken', printed: 'Gedruckt', otherEditing: 'Eine andere Seite bearbeitet gerade; ihre Änderungen werden hier nicht gezeigt.', takeOver: 'Eine andere Seite bearbeitet gerade. Übernehmen? Ihre nicht übernommenen Änderungen werden verworfen.', lost: 'Die Verbindung zum Server ist unterbrochen; neuer Versuch…', done: 'Die Methode ist beendet.', cancelled: 'Die Methode wurde abgebrochen; ihre Abbruchschritte liefen.', aborted: 'Die Methode wurde abgebrochen.', noAnswer: 'Die Methode endete: Das Gerät hat nicht geantwortet.', saved: 'Gespeicherte Werte', other: 'Diese Methode wurde in einem anderen Browser gestartet; nur dieser kann antworten.', language: 'Sprache', menus: 'Menüs', online: 'Online', offline: 'Offline', simulated: 'SIMULIERT', live: 'LIVE',
        link: 'Verbindung', apply: 'Übernehmen', revert: 'Verwerfen', pending: n => `${n} geänderte(r) Wert(e) nicht übernommen`,
        readOnly: 'nur lesen', help: 'Hilfe', edited: 'geändert', max: 'Über dem Maximum', min: 'Unter dem Minimum',
        whole: 'Eine ganze Zahl ist nötig', ok: 'OK', cancel: 'Abbrechen', close: 'Schließen', abort: 'Methode abbrechen',
        download: 'Protokoll herunterladen',
        seconds: s => `noch ${s} s`, ended: 'Die Methode ist beendet.', failed: 'Die Methode ist fehlgeschlagen', final: 'Endwerte',
        value: 'Wert', choose: 'Wählen', applied: 'Übernommen', refused: 'Abgelehnt', running: 'Eine Methode läuft',
        device: 'Gerät', methods: 'Alle Methoden', more: 'Weitere Menüs', model: 'Modell', revisions: 'Revisionen', enter: 'Eingeben' },
};
const HTML_LANG = { en: 'en', fr: 'fr', de: 'de', kt: 'ja-Latn' };

const state = {
  lang: localStorage.getItem('qxr500.lang') || 'en',
  path: [],            // menu names from the root to the open menu
  view: null,          // the open menu's view model
  tree: null,
  session: null,
  pending: [],
  lease: 'free',       // the edit lease: free, yours, or another page's
  run: null,
  yours: new Map(),   // run id -> whether this browser session started it
  shownRun: 0,
  editErrors: new Map(),  // variable -> why the page refused its edit; kept across re-renders
};
if (!CHROME[state.lang] && state.lang !== 'kt') state.lang = 'en';
const t = key => (CHROME[state.lang] || CHROME.en)[key] ?? CHROME.en[key];
const $ = id => document.getElementById(id);
// Why an edit was refused, shown under its row until the next edit of it:
// a view rendered again (an event, a refresh) shows it still.
function editError(name, text) {
  if (text) state.editErrors.set(name, text); else state.editErrors.delete(name);
  const err = $(`err-${name}`);
  if (err) err.textContent = text;
}

function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}

async function api(path, body) {
  const init = body === undefined ? {} : {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  };
  const r = await fetch(path, init);
  let data = null;
  try { data = await r.json(); } catch { data = null; }
  return { ok: r.ok, status: r.status, data };
}

function notice(text, bad = false) {
  const p = el('p', { class: bad ? 'bad' : '' , text });
  $('notice').append(p);
  setTimeout(() => p.remove(), 6000);
}

// ---- header and chrome ----

function renderChrome() {
  document.documentElement.lang = HTML_LANG[state.lang];
  $('lang').value = state.lang;
  $('lang-label').textContent = t('language');
  $('tree-title').textContent = t('menus');
  $('apply').textContent = t('apply');
  $('write-log').textContent = t('writeLog');
  $('revert').textContent = t('revert');
  const s = state.session;
  if (!s) return;
  $('device-name').textContent = `${s.manufacturer} ${s.deviceName}`.trim();
  const r = s.revisions;
  const rev = [r.universal, r.transmitter, r.software, r.hardware].map(x => x ?? '–').join('/');
  $('device-details').textContent = `${t('model')} ${s.model} · ${s.version} · ${t('revisions')} ${rev}` +
    (s.tag ? ` · ${s.tag}` : '');
  $('mode').textContent = s.mode === 'live' ? t('live') : t('simulated');
  $('mode').className = 'badge' + (s.mode === 'live' ? ' live' : '');
  $('link').textContent = `${t('link')}: ${s.link.url} (${s.link.state})`;
  renderBusy();
}

function renderTree() {
  const body = $('tree-body');
  body.replaceChildren();
  if (!state.tree) return;
  const branch = (node, trail) => {
    const here = node.print ? ['print', node.name] : [...trail, node.name];
    const a = el('a', { href: '#' + here.join('/'), dir: 'auto', text: node.label });
    if (here.join('/') === state.path.join('/')) a.setAttribute('aria-current', 'page');
    const li = el('li', {}, a);
    if (node.children.length) li.append(el('ul', {}, ...node.children.map(c => branch(c, here))));
    return li;
  };
  // The two trees name themselves (Online, Offline); the process view sits under the online tree.
  body.append(el('ul', {}, branch(state.tree.online, [])),
              el('ul', {}, el('li', {}, el('a', { href: '#process', text: t('process') }))),
              el('ul', {}, branch(state.tree.offline, [])));
  if (state.tree.more?.length) {
    body.append(el('p', { class: 'root-title', text: t('more') }),
                el('ul', {}, ...state.tree.more.map(m => branch(m, []))));
  }
  const all = el('a', { href: '#methods', text: t('methods') });
  if (state.path.join('/') === 'methods') all.setAttribute('aria-current', 'page');
  body.append(el('p', { class: 'root-title', text: t('methods') }), el('ul', {}, el('li', {}, all)));
}

// ---- the open menu ----

function renderCrumbs(labels) {
  const ol = $('crumbs').querySelector('ol');
  ol.replaceChildren(...state.path.map((name, i) => {
    const label = labels[i] || name;
    if (i === state.path.length - 1) return el('li', {}, el('span', { 'aria-current': 'page', text: label }));
    return el('li', {}, el('a', { href: '#' + state.path.slice(0, i + 1).join('/'), text: label }));
  }));
}

function labelsOfPath() {
  // Labels from the tree where the path follows it; the open menu's own label otherwise.
  const labels = [];
  const roots = state.tree ? [state.tree.online, state.tree.offline, ...(state.tree.more || [])] : [];
  let node = roots.find(r => r.name === state.path[0]);
  for (const name of state.path) {
    if (node && node.name === name) {
      labels.push(node.label);
      const next = state.path[labels.length];
      node = node.children.find(c => c.name === next);
    } else {
      labels.push(name);
      node = null;
    }
  }
  if (state.view) labels[labels.length - 1] = state.view.label;
  return labels;
}

function keyOf(entry) { return `${entry.kind}:${entry.name}`; }

function buildEntry(entry) {
  if (entry.kind === 'menu') {
    const target = entry.print ? ['print', entry.name] : [...state.path, entry.name];
    return el('a', { class: 'entry-link', 'data-key': keyOf(entry), href: '#' + target.join('/'),
                     dir: 'auto', text: entry.label });
  }
  if (entry.kind === 'method') {
    return el('button', { type: 'button', class: 'method', 'data-key': keyOf(entry), 'data-method': entry.name,
                          text: entry.label, onclick: () => startMethod(entry) });
  }
  return buildVariable(entry);
}

function buildVariable(v) {
  const id = v.name;
  const row = el('div', { class: 'row' + (v.pending ? ' pending' : ''), 'data-key': keyOf(v), 'data-name': v.name });
  const editable = !v.readOnly;
  const labelCell = el('div', { class: 'name' });
  if (editable && v.edit.type !== 'bits') labelCell.append(el('label', { for: `in-${id}`, text: v.label }));
  else labelCell.append(el('span', { id: `lbl-${id}`, text: v.label }));
  if (v.help) {
    const toggle = el('button', { type: 'button', class: 'help-toggle', 'aria-expanded': 'false',
                                  'aria-controls': `help-${id}`, 'aria-label': `${t('help')}: ${v.label}`, text: '?' });
    toggle.addEventListener('click', () => {
      const help = row.querySelector('.help');
      help.hidden = !help.hidden;
      toggle.setAttribute('aria-expanded', String(!help.hidden));
    });
    labelCell.append(toggle);
  }
  const valueCell = el('div', {},
    el('output', { class: 'value', id: `out-${id}`, dir: 'auto', text: v.shown }),
    el('span', { class: 'unit', text: v.unit || '' }),
    el('span', { class: 'source', 'data-source': v.source?.kind ?? '', text: sourceText(v.source, state.lang) }));
  if (v.pending) valueCell.append(el('span', { class: 'edited' }, `${t('edited')}: `, el('bdi', { text: v.pending.shown })));
  const editCell = el('div', { class: 'edit' });
  if (!editable) editCell.append(el('span', { class: 'ro', text: t('readOnly') }));
  else editCell.append(buildControl(v));
  row.append(labelCell, valueCell, editCell);
  if (v.help) row.append(el('p', { class: 'help', id: `help-${id}`, dir: 'auto', hidden: true, text: v.help }));
  const err = el('p', { class: 'error', id: `err-${id}`, role: 'alert' });
  if (v.write) err.textContent = `${t(RESULT_TEXT[v.write.result] || 'notSent')}: ${v.write.error}`;
  if (state.editErrors.has(v.name)) err.textContent = state.editErrors.get(v.name);
  row.append(err);
  markBusy(row, state.session?.busy);
  return row;
}

function current(v) { return v.pending ? v.pending.value : v.value; }

function buildControl(v) {
  const id = `in-${v.name}`;
  const e = v.edit;
  const describedBy = `err-${v.name}`;
  if (e.type === 'select') {
    const s = el('select', { id, 'aria-describedby': describedBy },
      ...e.options.map(o => el('option', { value: String(o.value), text: o.text, selected: Number(current(v)) === o.value })));
    s.addEventListener('change', () => sendEdit(v, Number(s.value)));
    return s;
  }
  if (e.type === 'bits') {
    const cur = Number(current(v)) || 0;
    const fs = el('fieldset', { class: 'bits', 'aria-labelledby': `lbl-${v.name}` });
    for (const b of e.bits) {
      const box = el('input', { type: 'checkbox', 'data-mask': String(b.mask), checked: (cur & b.mask) !== 0 });
      box.addEventListener('change', () => {
        let n = 0;
        for (const c of fs.querySelectorAll('input')) if (c.checked) n |= Number(c.dataset.mask);
        sendEdit(v, n);
      });
      fs.append(el('label', {}, box, ' ' + b.text));
    }
    return fs;
  }
  if (e.type === 'number') {
    const value = current(v);
    const input = el('input', { id, type: 'number', inputmode: e.integer ? 'numeric' : 'decimal',
                                step: e.integer ? '1' : 'any', min: e.min, max: e.max, 'aria-describedby': describedBy });
    // The edit format shapes the starting text where it gives a number the field takes.
    const formatted = !v.pending && typeof e.edit === 'string' ? e.edit.trim() : '';
    input.value = formatted !== '' && !Number.isNaN(Number(formatted)) ? formatted
      : value === null || value === undefined || typeof value === 'object' ? '' : String(value);
    input.addEventListener('change', () => {
      editError(v.name, '');
      if (input.value.trim() === '' && !input.validity.badInput) return;
      if (input.validity.rangeOverflow) { editError(v.name, `${t('max')} ${e.max}`); return; }
      if (input.validity.rangeUnderflow) { editError(v.name, `${t('min')} ${e.min}`); return; }
      if (input.validity.stepMismatch || input.validity.badInput) { editError(v.name, t('whole')); return; }
      sendEdit(v, Number(input.value));
    });
    // The limits beside the field, before anything is entered.
    if (e.min === undefined && e.max === undefined) return input;
    const limits = el('span', { class: 'limits', id: `lim-${v.name}`, text: `${e.min ?? '…'} … ${e.max ?? '…'}` });
    input.setAttribute('aria-describedby', `lim-${v.name} ${describedBy}`);
    return el('span', { class: 'field' }, input, limits);
  }
  const input = el('input', { id, type: 'text', maxlength: e.maxLength, 'aria-describedby': describedBy });
  input.value = current(v) ?? '';
  input.addEventListener('change', () => sendEdit(v, input.value));
  return input;
}

async function sendEdit(v, value) {
  // The offline tree edits the dataset only: no lease, nothing to apply.
  if (offlinePath(state.path)) {
    const r = await api('/api/offline/edits', { name: v.name, value });
    editError(v.name, r.ok ? '' : r.data?.error ?? `HTTP ${r.status}`);
    if (r.ok) await reloadView();
    return;
  }
  let r = await api('/api/edits', { name: v.name, value });
  // Another page holds the edit lease: take it over only when the person says so.
  if (r.status === 409 && r.data?.lease === 'other' && window.confirm(t('takeOver')))
    r = await api('/api/edits', { name: v.name, value, takeOver: true });
  if (!r.ok) {
    editError(v.name, r.data?.error ?? `HTTP ${r.status}`);
    return;
  }
  editError(v.name, '');
  state.pending = r.data.pending;
  state.lease = r.data.lease;
  await reloadView();
}

async function loadPending() {
  const r = await api('/api/pending');
  if (!r.ok) return;
  const before = state.pending.join(',');
  state.pending = r.data.pending;
  state.lease = r.data.lease;
  renderPending();
  if (before !== state.pending.join(',')) await reloadView();
}

function renderView() {
  const v = state.view;
  if (!v) return;
  $('menu-title').textContent = v.label;
  renderCrumbs(labelsOfPath());
  const box = $('entries');
  const old = new Map([...box.children].map(c => [c.dataset.key, c]));
  const wanted = [];
  for (const entry of v.entries) {
    const prev = old.get(keyOf(entry));
    // The row being edited keeps its control (and focus); only its value moves.
    if (prev && prev.contains(document.activeElement) && entry.kind === 'variable') {
      const out = prev.querySelector('output');
      if (out) out.textContent = entry.shown;
      prev.classList.toggle('pending', !!entry.pending);
      markBusy(prev, state.session?.busy);
      wanted.push(prev);
    } else {
      wanted.push(buildEntry(entry));
    }
  }
  for (const c of [...box.children]) if (!wanted.includes(c)) c.remove();
  wanted.forEach((node, i) => { if (box.children[i] !== node) box.insertBefore(node, box.children[i] || null); });
  renderPending();
  document.body.dataset.view = `${state.path.join('/')}|${state.lang}`;
}

function renderPending() {
  const bar = $('pending-bar');
  bar.hidden = state.pending.length === 0;
  $('pending-text').textContent = t('pending')(state.pending.length);
  $('lease-note').hidden = state.lease !== 'other';
  $('lease-note').textContent = t('otherEditing');
}

// A print menu: every value it names, in a table the browser prints.
async function renderPrint(name) {
  const asked = `${state.path.join('/')}|${state.lang}`;
  const r = await api(`/api/print/${encodeURIComponent(name)}?lang=${state.lang}`);
  if (`${state.path.join('/')}|${state.lang}` !== asked) return;
  if (!r.ok) { notice(r.data?.error ?? `HTTP ${r.status}`, true); return; }
  state.view = null;
  $('menu-title').textContent = r.data.label;
  renderCrumbs([r.data.label]);
  const table = el('table', { class: 'print-view' },
    el('caption', { text: `${r.data.label} · ${t('printed')} ${new Date().toLocaleString(HTML_LANG[state.lang])}` }),
    el('thead', {}, el('tr', {}, el('th', { scope: 'col', text: t('menus') }), el('th', { scope: 'col', text: '' }),
                       el('th', { scope: 'col', text: t('value') }))),
    el('tbody', {}, ...r.data.rows.map(x => el('tr', { 'data-name': x.name },
      el('td', {}, el('bdi', { text: x.menu })), el('th', { scope: 'row' }, el('bdi', { text: x.label })),
      el('td', {}, el('bdi', { text: x.shown }), x.unit ? ' ' + x.unit : '')))));
  const button = el('button', { type: 'button', class: 'primary print-button', text: t('print'), onclick: () => window.print() });
  $('entries').replaceChildren(button, table);
  document.body.dataset.view = `${state.path.join('/')}|${state.lang}`;
}

async function reloadView() {
  const name = state.path[state.path.length - 1];
  if (state.path[0] === 'print' && state.path.length === 2) return renderPrint(name);
  const asked = `${state.path.join('/')}|${state.lang}`;
  const top = state.path.length === 1;
  const r = name === 'methods' && top ? await api(`/api/methods?lang=${state.lang}`)
    : name === 'process' && top ? await api(`/api/process?lang=${state.lang}`)
    : await api(`/api${offlinePath(state.path) ? '/offline' : ''}/menus/${encodeURIComponent(name)}?lang=${state.lang}`);
  // A view that arrives after the person moved on (another menu, another
  // language) is dropped: the newer request renders.
  if (`${state.path.join('/')}|${state.lang}` !== asked) return;
  if (!r.ok) { notice(r.data?.error ?? `HTTP ${r.status}`, true); return; }
  // The process view: the device's live values, as the host shows them itself.
  state.view = name === 'process' && top ? { name, label: t('process'), entries: r.data.variables } : r.data;
  renderView();
  renderTree();
}

async function loadTree() {
  const r = await api(`/api/tree?lang=${state.lang}`);
  if (r.ok) state.tree = r.data;
  renderTree();
}

function pathFromHash() {
  const names = decodeURIComponent(location.hash.slice(1)).split('/').filter(Boolean);
  return names.length ? names : ['root_menu'];
}

async function navigate() {
  state.path = pathFromHash();
  await reloadView();
  $('menu-title').focus({ preventScroll: true });
}

// ---- what the device is busy with ----
// Pages keep reading while the device takes its time: the header says what
// is in progress, and the rows being written are marked until the device
// confirms them.

const BUSY_TEXT = {
  en: { writing: 'Writing to the device', running: 'Method on the device', reading: 'Reading from the device', row: 'writing…' },
  fr: { writing: 'Écriture dans l’appareil', running: 'Méthode sur l’appareil', reading: 'Lecture de l’appareil', row: 'écriture…' },
  de: { writing: 'Schreiben ins Gerät', running: 'Methode auf dem Gerät', reading: 'Lesen aus dem Gerät', row: 'wird geschrieben…' },
};
const busyText = key => (BUSY_TEXT[state.lang] || BUSY_TEXT.en)[key];

function renderBusy() {
  const b = state.session?.busy ?? null;
  $('busy').hidden = !b;
  document.body.dataset.busy = b ? b.kind : '';
  const bar = $('busy-progress');
  if (b?.kind === 'writing') {
    $('busy-text').textContent = `${busyText('writing')}: ${b.done} / ${b.names.length}`;
    bar.max = b.names.length;
    bar.value = b.done;
  } else if (b) {
    $('busy-text').textContent = b.kind === 'running' ? `${busyText('running')}: ${b.label}` : `${busyText('reading')}…`;
    bar.removeAttribute('value');  // no end known: the bar only moves
  }
  for (const row of $('entries').querySelectorAll('.row[data-name]')) markBusy(row, b);
}

function markBusy(row, b) {
  const writing = b?.kind === 'writing' && b.names.includes(row.dataset.name);
  row.classList.toggle('busy', writing);
  if (writing) row.setAttribute('aria-busy', 'true'); else row.removeAttribute('aria-busy');
  let mark = row.querySelector('.busy-mark');
  if (writing && !mark) {
    mark = el('span', { class: 'busy-mark', text: busyText('row') });
    row.querySelector('.value')?.parentElement.append(mark);
  } else if (!writing && mark) {
    mark.remove();
  }
}

// ---- apply and revert ----

const RESULT_TEXT = { written: 'written', refused: 'refused', differs: 'differs', 'not confirmed': 'notConfirmed', 'not sent': 'notSent' };

async function applyEdits() {
  // One apply at a time from this page; the page stays usable meanwhile.
  $('apply').disabled = true;
  try { await applyOnce(); } finally { $('apply').disabled = false; }
}

async function applyOnce() {
  let r = await api(`/api/apply?lang=${state.lang}`, {});
  // Writes that can cut the link go only after the person said yes.
  if (r.status === 409 && r.data?.confirm) {
    const labels = r.data.confirm.map(c => c.label).join(', ');
    if (!window.confirm(`${t('cutsLink')}\n${labels}`)) return;
    r = await api(`/api/apply?lang=${state.lang}`, { confirm: r.data.confirm.map(c => c.name) });
  }
  if (!r.ok) { notice(r.data?.error ?? `HTTP ${r.status}`, true); return; }
  // Each item: written (with what the device holds now), or refused, not
  // confirmed, not sent, and why.
  for (const x of r.data.items) {
    const what = t(RESULT_TEXT[x.result] || 'notSent');
    const err = $(`err-${x.name}`);
    if (x.result === 'written') {
      editError(x.name, '');
      notice(`${what}: ${x.label} = ${x.shown}`);
    } else {
      if (err) err.textContent = `${what}: ${x.error ?? ''}`;
      notice(`${what}: ${x.label}: ${x.error ?? ''}`, true);
    }
  }
  await loadPending();
  await reloadView();
  for (const x of r.data.items) {
    const err = $(`err-${x.name}`);
    if (err && x.result !== 'written') err.textContent = `${t(RESULT_TEXT[x.result] || 'notSent')}: ${x.error ?? ''}`;
  }
}

async function revertEdits() {
  const r = await api('/api/revert', {});
  if (r.ok) { state.pending = r.data.pending; state.lease = r.data.lease; }
  await reloadView();
}

// ---- method dialogs ----

async function startMethod(entry) {
  const r = await api(`/api/methods/${encodeURIComponent(entry.name)}/runs?lang=${state.lang}`, {});
  if (!r.ok) { notice(r.data?.error ?? `HTTP ${r.status}`, true); return; }
  state.yours.set(r.data.id, true);
  acceptRun(r.data);
}

// Run states come from the POST that started it and from events, in any
// order: an older state never replaces a newer one.
async function acceptRun(run) {
  if (state.run && state.run.id === run.id && run.version < state.run.version) return;
  // Whether this browser session started the run: asked once per run.
  if (!state.yours.has(run.id)) {
    const r = await api('/api/runs/current');
    if (r.ok && r.data) state.yours.set(r.data.id, !!r.data.yours);
  }
  if (state.run && state.run.id === run.id && run.version < state.run.version) return;
  state.run = run;
  renderRun();
}

function outcomeText(run) {
  const why = run.reason ? ` (${run.reason})` : '';
  if (run.outcome === 'done') return t('done');
  if (run.outcome === 'cancelled') return t('cancelled');
  if (run.outcome === 'aborted') return t('aborted') + why;
  if (run.outcome === 'no answer') return t('noAnswer');
  return `${t('failed')}${why}`;
}

let countdown = null;

function renderRun() {
  const run = state.run;
  const dlg = $('method-dialog');
  if (countdown) { clearInterval(countdown); countdown = null; }
  if (!run) { if (dlg.open) dlg.close(); return; }
  const mine = state.yours.get(run.id) === true;
  $('method-title').textContent = run.label || run.method;
  $('method-observer').hidden = mine;
  $('method-observer').textContent = t('other');
  $('method-messages').replaceChildren(...run.messages.map(m => el('li', { dir: 'auto', text: m })));
  const text = $('method-text'), input = $('method-input'), buttons = $('method-buttons'), fin = $('method-final');
  $('method-error').textContent = '';
  input.replaceChildren(); buttons.replaceChildren(); fin.replaceChildren(); text.textContent = '';
  const step = run.step;
  const answer = async a => {
    const r = await api(`/api/runs/${run.id}/reply`, { step: step.id, answer: a });
    if (!r.ok) $('method-error').textContent = r.data?.error ?? `HTTP ${r.status}`;
  };
  const cancel = el('button', { type: 'button', text: t('cancel'), disabled: !mine, onclick: () => answer('cancel') });
  if (run.active && step) {
    text.textContent = step.text;
    if (step.kind === 'acknowledge') {
      buttons.append(cancel, el('button', { type: 'button', class: 'primary', text: t('ok'), disabled: !mine, onclick: () => answer('ok') }));
    } else if (step.kind === 'delay') {
      let left = step.seconds;
      const c = el('p', { class: 'countdown', text: t('seconds')(left) });
      input.append(c);
      countdown = setInterval(() => {
        left = Math.max(0, left - 1);
        c.textContent = t('seconds')(left);
        if (left === 0) { clearInterval(countdown); countdown = null; }
      }, 1000);
      buttons.append(cancel);
    } else if (step.kind === 'select') {
      const opts = step.options;
      const fs = el('fieldset', { class: 'bits' }, el('legend', { text: t('choose') }));
      opts.forEach((o, i) => {
        fs.append(el('label', {}, el('input', { type: 'radio', name: 'choice', value: String(i), checked: i === 0, disabled: !mine }), ' ' + o));
      });
      input.append(fs);
      buttons.append(cancel, el('button', { type: 'button', class: 'primary', text: t('ok'), disabled: !mine, onclick: () => {
        const c = fs.querySelector('input:checked');
        answer({ choice: Number(c ? c.value : 0) });
      } }));
    } else if (step.kind === 'enter') {
      const field = el('input', { id: 'method-value', type: 'number', step: step.integer ? '1' : 'any',
                                  min: step.min, max: step.max, disabled: !mine });
      field.value = step.current ?? '';
      input.append(el('label', { for: 'method-value', text: t('value') + (step.min !== undefined || step.max !== undefined
        ? ` (${step.min ?? '…'} … ${step.max ?? '…'})` : '') }), field);
      buttons.append(cancel, el('button', { type: 'button', class: 'primary', text: t('ok'), disabled: !mine, onclick: () => {
        if (field.validity.rangeOverflow) { $('method-error').textContent = `${t('max')} ${step.max}`; return; }
        if (field.validity.rangeUnderflow) { $('method-error').textContent = `${t('min')} ${step.min}`; return; }
        if (field.value.trim() === '' || field.validity.badInput || field.validity.stepMismatch) {
          $('method-error').textContent = t('whole'); return;
        }
        answer({ value: Number(field.value) });
      } }));
    }
  } else if (run.active) {
    text.textContent = t('running') + '…';
    buttons.append(el('button', { type: 'button', text: t('abort'), disabled: !mine,
                                  onclick: () => api(`/api/runs/${run.id}/abort`, {}) }));
  } else {
    text.textContent = outcomeText(run);
    text.dataset.outcome = run.outcome;
    const dl = el('dl');
    for (const v of run.saved || [])
      dl.append(el('dt', {}, el('bdi', { text: v.label })), el('dd', {}, el('bdi', { text: v.shown }), v.unit ? ' ' + v.unit : ''));
    if ((run.saved || []).length) fin.append(el('h3', { text: t('saved') }));
    fin.append(dl);
    buttons.append(el('a', { href: `/api/runs/${run.id}/transcript`, download: `${run.method}.jsonl`, text: t('download') }),
                   el('button', { type: 'button', class: 'primary', text: t('close'), onclick: () => { state.run = null; renderRun(); } }));
  }
  if (!dlg.open) { if (mine) dlg.showModal(); else dlg.show(); }
  const focus = buttons.querySelector('button.primary:not([disabled])') || input.querySelector('input:not([disabled])');
  if (focus && mine) focus.focus();
}

dialogEscape();
function dialogEscape() {
  // Escape means Cancel for the current step, never a silent close.
  $('method-dialog').addEventListener('cancel', ev => {
    ev.preventDefault();
    const run = state.run;
    if (run && run.active && run.step && state.yours.get(run.id) === true)
      api(`/api/runs/${run.id}/reply`, { step: run.step.id, answer: 'cancel' });
  });
}

// ---- live updates ----

// The event stream; a page that loses it says so and opens it again (the
// browser retries by itself only while the server answers).
let stream = null;
function connect() {
  if (stream) stream.close();
  const es = stream = new EventSource('/api/events');
  es.addEventListener('open', () => { $('stream-lost').hidden = true; });
  es.addEventListener('error', () => {
    $('stream-lost').textContent = t('lost');
    $('stream-lost').hidden = false;
    if (es.readyState === EventSource.CLOSED) setTimeout(() => { if (stream === es) connect(); }, 2000);
  });
  es.addEventListener('notice', ev => { const n = JSON.parse(ev.data); notice(n.error ?? n.text, !!n.error); });
  es.addEventListener('snapshot', async ev => {
    $('stream-lost').hidden = true;
    const s = JSON.parse(ev.data);
    state.session = s.session;
    state.pending = s.pending;
    state.lease = s.lease;
    renderChrome();
    if (s.run && (s.run.active || (state.run && state.run.id === s.run.id))) acceptRun(s.run);
    await reloadView();
  });
  es.addEventListener('session', ev => { state.session = JSON.parse(ev.data); renderChrome(); });
  es.addEventListener('pending', () => loadPending());
  es.addEventListener('busy', ev => {
    if (!state.session) return;
    state.session.busy = JSON.parse(ev.data);
    renderBusy();
  });
  es.addEventListener('changed', async ev => {
    const c = JSON.parse(ev.data);
    const names = new Set([...c.variables, ...c.methods, ...c.menus]);
    const shown = state.view ? state.view.entries.map(e => e.name) : [];
    if (names.has(state.path[state.path.length - 1]) || shown.some(n => names.has(n))) await reloadView();
    if (c.menus.length) await loadTree();
  });
  es.addEventListener('run', ev => {
    const run = JSON.parse(ev.data);
    // A finished run of another window is not shown again once closed here.
    if (!run.active && (!state.run || state.run.id !== run.id)) return;
    acceptRun(run);
  });
}

async function main() {
  $('lang').addEventListener('change', async () => {
    state.lang = $('lang').value;
    localStorage.setItem('qxr500.lang', state.lang);
    renderChrome();
    await loadTree();
    await reloadView();
    if (state.run) renderRun();
  });
  $('apply').addEventListener('click', applyEdits);
  $('revert').addEventListener('click', revertEdits);
  installConfiguration({ api, el, $, state, t, notice, reloadView });
  window.addEventListener('hashchange', navigate);
  state.path = pathFromHash();
  renderChrome();
  const s = await api('/api/session');
  if (s.ok) state.session = s.data;
  renderChrome();
  await loadTree();
  await reloadView();
  connect();
  document.body.dataset.ready = 'true';
}

main();
