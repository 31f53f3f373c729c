// veltrano-web: overview of the units, history charts and the event log, in one page
// with hash routes (#/, #/chart/SERIAL?sensors=1,2, #/events, #/report/SERIAL, #/changes/SERIAL). Every text that comes
// from the server is put in as text, never parsed as markup: names are typed at the
// units and in other terminals.

import { Chart, formatNumber, formatter, localMs, utcFromLocal } from './chart.js';

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const NAME_MAX = 40;
const EVENTS_PAGE_SIZE = 50;

const app = {
  overview: null,
  timeZone: 'Europe/Athens',
  view: null,
  overviewWaiters: [],
};

// ---- small helpers ------------------------------------------------------------

// An element with attributes and children; strings become text nodes.
function h(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === null || v === undefined || v === false) continue;
    if (k === 'class') node.className = v;
    else if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
    else node.setAttribute(k, v === true ? '' : String(v));
  }
  for (const c of children.flat(Infinity)) {
    if (c === null || c === undefined || c === false) continue;
    node.append(c);
  }
  return node;
}

class ApiError extends Error {
  constructor(message, status, body) {
    super(message);
    this.status = status;
    this.body = body;
  }
}

async function api(path, options = {}) {
  let res;
  try {
    res = await fetch(path, { cache: 'no-store', ...options });
  } catch (e) {
    if (e.name === 'AbortError') throw e;
    throw new ApiError('Δεν υπάρχει σύνδεση με το πρόγραμμα της σελίδας.', 0);
  }
  let body = null;
  try {
    body = await res.json();
  } catch {
    body = null;
  }
  if (!res.ok) {
    throw new ApiError(typeof body?.error === 'string' ? body.error : `Σφάλμα ${res.status}`, res.status, body);
  }
  return body;
}

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

function fmtDateTime(ms) {
  return formatter(app.timeZone, 'dateTime').format(ms);
}

function fmtIso(iso) {
  if (!iso) return '—';
  const ms = Date.parse(iso);
  return Number.isNaN(ms) ? iso : fmtDateTime(ms);
}

function reading(value, unit) {
  if (value === null || value === undefined) return '—';
  return unit ? `${formatNumber(value)} ${unit}` : formatNumber(value);
}

// The value of a datetime-local or date input for an instant, in the site's zone.
function localInputValue(ms, withTime) {
  const iso = new Date(localMs(ms, app.timeZone)).toISOString();
  return withTime ? iso.slice(0, 16) : iso.slice(0, 10);
}

// An instant from a datetime-local or date input's value, read in the site's zone.
function instantOfInput(value) {
  if (!value) return null;
  const local = Date.parse(value.length === 10 ? `${value}T00:00:00Z` : `${value}:00Z`);
  return Number.isNaN(local) ? null : utcFromLocal(local, app.timeZone);
}

function unitBySerial(serial) {
  return app.overview?.units.find((u) => u.serial === serial) ?? null;
}

function unitTitle(u) {
  return u.name.trim() || `Μονάδα ${u.serial}`;
}

function sensorTitle(s) {
  return s.name.trim() || `Αισθητήρας ${s.number}`;
}

function mainsTitle(m) {
  return m.name.trim() || `Τάση ${m.number}`;
}

function portText(u) {
  return `COM${u.port}`;
}

// ---- overview data and live updates -----------------------------------------------

let refreshTimer = null;
let refreshing = null;
let refreshAgain = false;

async function loadOverview() {
  if (refreshing) {
    refreshAgain = true;
    return refreshing;
  }
  refreshing = (async () => {
    try {
      do {
        refreshAgain = false;
        const ov = await api('/api/overview');
        app.overview = ov;
        app.timeZone = ov.timeZone || app.timeZone;
        showBanner();
        app.view?.overviewChanged?.(ov);
        for (const resolve of app.overviewWaiters.splice(0)) resolve(ov);
      } while (refreshAgain);
    } catch (e) {
      showBanner(e.message);
    } finally {
      refreshing = null;
    }
  })();
  return refreshing;
}

function overviewReady() {
  if (app.overview) return Promise.resolve(app.overview);
  return new Promise((resolve) => { app.overviewWaiters.push(resolve); });
}

// Changes come in bursts while the server polls: one read for each burst.
function scheduleRefresh() {
  clearTimeout(refreshTimer);
  refreshTimer = setTimeout(loadOverview, 250);
}

function startLive() {
  const live = document.getElementById('live');
  const show = (ok) => {
    live.className = `live ${ok ? 'live-on' : 'live-off'}`;
    live.textContent = ok ? '● Ζωντανή ενημέρωση' : '○ Χωρίς ζωντανή ενημέρωση — νέα προσπάθεια…';
  };
  const source = new EventSource('/api/live');
  let wasOpen = false;
  source.addEventListener('open', () => {
    show(true);
    // Whatever changed while the connection was down.
    if (wasOpen) scheduleRefresh();
    wasOpen = true;
  });
  source.addEventListener('error', () => show(false));
  source.addEventListener('change', scheduleRefresh);
}

function showBanner(problem) {
  const banner = document.getElementById('banner');
  banner.hidden = false;
  if (problem) {
    banner.className = 'banner banner-bad';
    banner.textContent = `Η επισκόπηση δεν ενημερώθηκε: ${problem}`;
    return;
  }
  const server = app.overview.server ?? {};
  if (server.alive === true) {
    banner.className = 'banner banner-ok';
    banner.textContent = 'Ο διακομιστής εξυπηρετεί τη βάση δεδομένων.';
  } else if (server.alive === false) {
    banner.className = 'banner banner-bad';
    banner.textContent = server.since
      ? `⚠ Κανένας διακομιστής δεν εξυπηρετεί τη βάση δεδομένων από ${fmtIso(server.since)}. Οι τιμές δεν ενημερώνονται.`
      : '⚠ Κανένας διακομιστής δεν εξυπηρετεί τη βάση δεδομένων. Οι τιμές δεν ενημερώνονται.';
  } else {
    banner.className = 'banner banner-unknown';
    banner.textContent = 'Αναμονή απάντησης από τον διακομιστή…';
  }
}

// ---- requests to a unit -------------------------------------------------------------

const dialog = document.getElementById('dialog');
let dialogAbort = null;

dialog.addEventListener('close', () => {
  dialogAbort?.abort();
  dialogAbort = null;
  dialog.replaceChildren();
});

function openDialog(title, body, submitLabel, onSubmit) {
  dialogAbort?.abort();
  dialogAbort = new AbortController();
  const { signal } = dialogAbort;
  const status = h('p', { class: 'request-status', role: 'status', 'aria-live': 'polite' });
  const submit = h('button', { type: 'submit', class: 'primary' }, submitLabel);
  const close = h('button', { type: 'button', onclick: () => dialog.close() }, 'Κλείσιμο');
  const form = h('form', { method: 'dialog', class: 'dialog-form' },
    h('h2', {}, title), body, status, h('div', { class: 'dialog-buttons' }, submit, close));
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    submit.disabled = true;
    try {
      await onSubmit({ status, signal });
    } catch (err) {
      if (err.name !== 'AbortError') setStatus(status, 'bad', err.message);
    } finally {
      submit.disabled = false;
    }
  });
  dialog.replaceChildren(form);
  dialog.showModal();
  form.querySelector('input, select')?.focus();
}

function setStatus(node, kind, ...text) {
  node.className = `request-status status-${kind}`;
  node.replaceChildren(...text);
}

// Queues the request, then follows it every second until the server has served it.
async function sendRequest(body, status, signal) {
  setStatus(status, 'wait', 'Αποστολή…');
  const { id } = await api('/api/requests', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    signal,
  });
  while (!signal.aborted) {
    const r = await api(`/api/requests/${encodeURIComponent(id)}`, { signal });
    if (r.completed) {
      setStatus(status, r.reply === 1 ? 'ok' : 'bad', r.replyText);
      scheduleRefresh();
      return;
    }
    setStatus(status, 'wait', 'Σε αναμονή…',
      r.unitOnline ? '' : h('span', { class: 'offline-note' },
        ' Η μονάδα είναι εκτός σύνδεσης· το αίτημα θα σταλεί μόλις συνδεθεί.'));
    await sleep(1000);
  }
}

function nameProblem(name) {
  if ([...name].length > NAME_MAX) return `Το όνομα έχει περισσότερους από ${NAME_MAX} χαρακτήρες.`;
  if (name.includes(';')) return 'Το όνομα δεν μπορεί να περιέχει τον χαρακτήρα «;».';
  return null;
}

function renameDialog(unit, kind, number, current, what) {
  const input = h('input', { type: 'text', name: 'name', maxlength: NAME_MAX, required: true, autocomplete: 'off' });
  input.value = current;
  const body = h('div', { class: 'dialog-body' },
    h('p', { class: 'dialog-target' }, `${unitTitle(unit)} (${unit.serial})${what ? ` — ${what}` : ''}`),
    h('label', {}, 'Νέο όνομα', input),
    h('p', { class: 'hint' }, `Έως ${NAME_MAX} χαρακτήρες, χωρίς «;». Η αλλαγή γράφεται στη μονάδα από τον διακομιστή.`));
  openDialog('Μετονομασία', body, 'Αποστολή', async ({ status, signal }) => {
    const name = input.value.trim();
    const problem = nameProblem(name);
    if (problem) {
      setStatus(status, 'bad', problem);
      return;
    }
    const request = { serial: unit.serial, kind, name };
    if (number !== null) request.number = number;
    await sendRequest(request, status, signal);
  });
}

function commandDialog(unit) {
  const kindSelect = h('select', { name: 'kind' },
    h('option', { value: 'command' }, 'Εντολή (ψηφίο)'),
    h('option', { value: 'switch' }, 'Διακόπτης (ενεργοποίηση / απενεργοποίηση)'));
  const digit = h('select', { name: 'digit' },
    [...Array(10).keys()].map((d) => h('option', { value: d }, String(d))));
  const onOff = h('select', { name: 'on' },
    h('option', { value: '1' }, 'Ενεργοποίηση'),
    h('option', { value: '0' }, 'Απενεργοποίηση'));
  const digitLabel = h('label', {}, 'Ψηφίο εντολής', digit);
  const switchLabel = h('label', { hidden: true }, 'Ενέργεια', onOff);
  kindSelect.addEventListener('change', () => {
    digitLabel.hidden = kindSelect.value !== 'command';
    switchLabel.hidden = kindSelect.value !== 'switch';
  });
  const code = h('input', {
    type: 'password', name: 'code', maxlength: 8, required: true,
    autocomplete: 'off', inputmode: 'numeric', spellcheck: 'false',
  });
  const body = h('div', { class: 'dialog-body' },
    h('p', { class: 'dialog-target' }, `${unitTitle(unit)} (${unit.serial})`),
    h('label', {}, 'Είδος', kindSelect), digitLabel, switchLabel,
    h('label', {}, 'Κωδικός ασφαλείας της μονάδας', code),
    h('p', { class: 'hint' }, 'Ο κωδικός δεν εμφανίζεται και δεν κρατιέται στη σελίδα.'));
  openDialog('Εντολή προς τη μονάδα', body, 'Αποστολή', async ({ status, signal }) => {
    // The code leaves the page with this one request and nowhere else.
    const secret = code.value;
    code.value = '';
    if (secret.length < 1 || secret.length > 8) {
      setStatus(status, 'bad', 'Ο κωδικός ασφαλείας έχει 1 έως 8 χαρακτήρες.');
      return;
    }
    const request = kindSelect.value === 'command'
      ? { serial: unit.serial, kind: 'command', code: secret, digit: Number(digit.value) }
      : { serial: unit.serial, kind: 'switch', code: secret, on: onOff.value === '1' };
    await sendRequest(request, status, signal);
  });
}

// ---- overview -------------------------------------------------------------------------

const STATE_MARK = { inside: '✓', outside: '⚠', fault: '✕', unknown: '?' };

function limitsText(s) {
  const parts = [];
  if (s.minLimitUsed) parts.push(`κάτω ${formatNumber(s.minLimit)}`);
  if (s.maxLimitUsed) parts.push(`άνω ${formatNumber(s.maxLimit)}`);
  if (!parts.length) return '—';
  return `${parts.join(' · ')}${s.unit ? ` ${s.unit}` : ''}`;
}

function iconButton(label, text, onclick) {
  return h('button', { type: 'button', class: 'icon-button', title: label, 'aria-label': label, onclick }, text);
}

function chartHref(serial, sensors) {
  return `#/chart/${encodeURIComponent(serial)}?sensors=${sensors.join(',')}`;
}

function sensorRow(u, s) {
  const state = ['inside', 'outside', 'fault'].includes(s.state) ? s.state : 'unknown';
  return h('tr', { class: `sensor state-${state}`, 'data-sensor': s.number },
    h('td', { class: 'num' }, String(s.number)),
    h('td', { class: 'sensor-name' },
      h('a', { href: chartHref(u.serial, [s.number]), title: 'Ιστορικό' }, sensorTitle(s)),
      iconButton('Μετονομασία αισθητήρα', '✎', () => renameDialog(u, 'sensor-name', s.number, s.name, `αισθητήρας ${s.number}`)),
      h('span', { class: 'type' }, s.typeText)),
    h('td', { class: 'value', 'data-value': s.value ?? '' }, reading(s.value, s.unit)),
    h('td', { class: 'limits' }, limitsText(s)),
    h('td', { class: 'state' },
      h('span', { class: `badge badge-${state}` }, `${STATE_MARK[state]} ${s.stateText}`),
      s.notPowered ? h('span', { class: 'badge badge-fault' }, 'Χωρίς τροφοδοσία') : null));
}

// A mains input in the words of a sensor's states: bad stands out, nothing read is grey.
function mainsState(m) {
  if (m.bad) return 'outside';
  return m.powered === null && m.fault === null ? 'unknown' : 'inside';
}

function unitProblems(u) {
  const problems = [];
  if (u.online !== 1) problems.push(u.onlineText);
  if (u.faults.length) problems.push(`Βλάβες: ${u.faults.length}`);
  const bad = u.sensors.filter((s) => s.state === 'outside' || s.state === 'fault' || s.notPowered);
  if (bad.length === 1) problems.push(`${sensorTitle(bad[0])}: ${bad[0].stateText}`);
  else if (bad.length > 1) problems.push(`${bad.length} αισθητήρες εκτός κανονικής κατάστασης`);
  for (const m of u.mains.filter((x) => x.used && x.bad)) problems.push(`${mainsTitle(m)}: ${m.text}`);
  if (u.inCall) problems.push('Η μονάδα καλεί');
  return problems;
}

function unitCard(u) {
  const problems = unitProblems(u);
  const onlineClass = u.online === 1 ? 'online' : u.online === 2 ? 'waiting' : 'offline';
  const mains = u.mains.filter((m) => m.used);
  return h('article', { class: `card unit${problems.length ? ' unit-problem' : ''}`, 'data-serial': u.serial },
    h('header', { class: 'unit-head' },
      h('div', { class: 'unit-title' },
        h('h2', { class: 'unit-name' }, unitTitle(u)),
        iconButton('Μετονομασία μονάδας', '✎', () => renameDialog(u, 'system-name', null, u.name, null))),
      h('span', { class: `badge badge-${onlineClass} online-state` },
        `${u.online === 1 ? '●' : '○'} ${u.onlineText}`)),
    h('dl', { class: 'unit-meta' },
      h('div', {}, h('dt', {}, 'Σειριακός'), h('dd', { class: 'serial' }, u.serial)),
      h('div', {}, h('dt', {}, 'Μοντέλο'), h('dd', {}, `${u.model} (έκδ. ${u.softver})`)),
      h('div', {}, h('dt', {}, 'Θύρα'), h('dd', { class: 'port' }, `${portText(u)} · ${u.baudrate} bps`)),
      h('div', {}, h('dt', {}, 'Ρολόι μονάδας'), h('dd', { class: 'clock' }, fmtIso(u.clock)))),
    problems.length
      ? h('ul', { class: 'problems', role: 'alert' }, problems.map((p) => h('li', {}, `⚠ ${p}`)))
      : h('p', { class: 'all-well' }, '✓ Όλα σε τάξη'),
    u.faults.length
      ? h('section', { class: 'faults' }, h('h3', {}, 'Βλάβες'),
        h('ul', {}, u.faults.map((f) => h('li', { 'data-type': f.type, 'data-number': f.number }, f.text))))
      : null,
    mains.length
      ? h('section', { class: 'mains' }, h('h3', {}, 'Τροφοδοσία'),
        h('ul', {}, mains.map((m) => h('li', { class: `mains-${mainsState(m)}`, 'data-mains': m.number },
          h('span', { class: 'mains-name' }, mainsTitle(m)),
          iconButton('Μετονομασία εισόδου τάσης', '✎', () => renameDialog(u, 'mains-name', m.number, m.name, `τάση ${m.number}`)),
          h('span', { class: `badge badge-${mainsState(m)}` }, `${STATE_MARK[mainsState(m)]} ${m.text}`)))))
      : null,
    u.sensors.length
      ? h('div', { class: 'table-wrap' }, h('table', { class: 'sensors' },
        h('thead', {}, h('tr', {},
          h('th', { class: 'num' }, 'Α/Α'), h('th', {}, 'Αισθητήρας'),
          h('th', { class: 'value' }, 'Τιμή'), h('th', {}, 'Όρια'), h('th', {}, 'Κατάσταση'))),
        h('tbody', {}, u.sensors.map((s) => sensorRow(u, s)))))
      : h('p', { class: 'muted' }, 'Κανένας αισθητήρας σε χρήση.'),
    h('footer', { class: 'unit-actions' },
      u.sensors.length ? h('a', { class: 'button', href: chartHref(u.serial, u.sensors.map((s) => s.number)) }, 'Ιστορικό') : null,
      h('a', { class: 'button', href: `#/events?serial=${encodeURIComponent(u.serial)}` }, 'Συμβάντα'),
      u.sensors.length ? h('a', { class: 'button', href: `#/report/${encodeURIComponent(u.serial)}` }, 'Αναφορά') : null,
      h('a', { class: 'button', href: `#/changes/${encodeURIComponent(u.serial)}` }, 'Αλλαγές'),
      h('button', { type: 'button', onclick: () => commandDialog(u) }, 'Εντολή…')));
}

function overviewView(root) {
  document.title = 'Επισκόπηση — VELTRANO';
  const summary = h('p', { class: 'summary' });
  const container = h('div', { class: 'cards' });
  const none = h('p', { class: 'muted' }, 'Δεν υπάρχει καταχωρισμένη μονάδα σε χρήση.');
  // A card is made again only when its unit changed, and the others stay where they
  // are: the server writes every few seconds, mostly the same values, and a card made
  // anew would lose the pointer's hover and the keyboard's focus.
  let cards = new Map();
  const render = (ov) => {
    const units = ov.units;
    const online = units.filter((u) => u.online === 1).length;
    const troubled = units.filter((u) => unitProblems(u).length).length;
    summary.replaceChildren(`Μονάδες: ${units.length} · σε σύνδεση: ${online}`,
      troubled ? h('span', { class: 'summary-bad' }, ` · με προβλήματα: ${troubled}`) : '',
      h('span', { class: 'generated' }, ` · ενημέρωση ${fmtIso(ov.generated)}`));
    const next = new Map();
    const nodes = units.map((u) => {
      const json = JSON.stringify(u);
      const old = cards.get(u.serial);
      const node = old?.json === json ? old.node : unitCard(u);
      next.set(u.serial, { json, node });
      return node;
    });
    const keep = new Set(nodes);
    for (const child of [...container.children]) if (!keep.has(child)) child.remove();
    nodes.forEach((node, i) => {
      if (container.children[i] !== node) container.insertBefore(node, container.children[i] ?? null);
    });
    cards = next;
    none.hidden = units.length > 0;
    if (!root.contains(container)) {
      root.replaceChildren(h('div', { class: 'page-head' }, h('h1', {}, 'Επισκόπηση'), summary), none, container);
    }
  };
  if (app.overview) render(app.overview);
  else root.replaceChildren(h('p', { class: 'loading' }, 'Φόρτωση…'));
  return { overviewChanged: render };
}

// ---- chart ------------------------------------------------------------------------------

const PERIODS = [
  { label: '24 ώρες', ms: DAY },
  { label: '7 ημέρες', ms: 7 * DAY },
  { label: '30 ημέρες', ms: 30 * DAY },
  { label: '1 έτος', ms: 365 * DAY },
];

function chartView(root, serial, params) {
  document.title = 'Ιστορικό — VELTRANO';
  let sensors = (params.get('sensors') ?? '').split(',').map(Number).filter((n) => Number.isInteger(n) && n > 0);
  const now = Date.now();
  let period = {
    from: Number(params.get('from')) || now - DAY,
    to: Number(params.get('to')) || now,
  };
  const zooms = [];
  let fetchAbort = null;
  let chart = null;
  let lastWidth = 0;

  const title = h('h1', {}, 'Ιστορικό');
  const picker = h('fieldset', { class: 'sensor-pick' });
  const periodButtons = PERIODS.map((p) => h('button', {
    type: 'button', class: 'period', 'data-ms': p.ms,
    onclick: () => { zooms.length = 0; setPeriod({ from: Date.now() - p.ms, to: Date.now() }); },
  }, p.label));
  const fromInput = h('input', { type: 'datetime-local', name: 'from' });
  const toInput = h('input', { type: 'datetime-local', name: 'to' });
  const rangeError = h('span', { class: 'form-error', role: 'alert' });
  const rangeForm = h('form', { class: 'range' },
    h('label', {}, 'Από', fromInput), h('label', {}, 'Έως', toInput),
    h('button', { type: 'submit' }, 'Εμφάνιση'), rangeError);
  rangeForm.addEventListener('submit', (e) => {
    e.preventDefault();
    const from = instantOfInput(fromInput.value);
    const to = instantOfInput(toInput.value);
    if (from === null || to === null || from >= to) {
      rangeError.textContent = 'Η αρχή της περιόδου πρέπει να είναι πριν από το τέλος της.';
      return;
    }
    zooms.length = 0;
    setPeriod({ from, to });
  });
  const back = h('button', {
    type: 'button', class: 'back', disabled: true,
    onclick: () => { if (zooms.length) setPeriod(zooms.pop()); },
  }, '← Πίσω');
  const rawNote = h('span', { class: 'raw-note', hidden: true }, 'ακατέργαστα δεδομένα');
  const shown = h('p', { class: 'shown-period' });
  const box = h('div', { class: 'chart-box' });
  const message = h('p', { class: 'chart-message', role: 'status' });
  const legend = h('ul', { class: 'legend' });
  const formatSelect = h('select', { name: 'format' },
    h('option', { value: 'semicolon' }, 'ερωτηματικό (;) και υποδιαστολή κόμμα'),
    h('option', { value: 'comma' }, 'κόμμα (,) και υποδιαστολή τελεία'));
  const exportLinks = h('span', { class: 'export-links' });
  formatSelect.addEventListener('change', () => updateExport());

  root.replaceChildren(h('section', { class: 'chart-view' },
    h('div', { class: 'page-head' }, h('a', { href: '#/', class: 'crumb' }, '← Επισκόπηση'), title),
    picker,
    h('div', { class: 'toolbar' },
      h('div', { class: 'periods', role: 'group', 'aria-label': 'Περίοδος' }, periodButtons),
      rangeForm, back, rawNote),
    shown, message, box, legend,
    h('div', { class: 'export' }, h('strong', {}, 'Εξαγωγή CSV'),
      h('label', {}, 'Διαχωριστικό', formatSelect), exportLinks)));

  function unit() {
    return unitBySerial(serial);
  }

  function writeHash() {
    const hash = `#/chart/${encodeURIComponent(serial)}?sensors=${sensors.join(',')}&from=${period.from}&to=${period.to}`;
    history.replaceState(null, '', hash);
  }

  function renderHead() {
    const u = unit();
    if (!u) {
      title.textContent = `Ιστορικό — ${serial}`;
      picker.replaceChildren(h('p', { class: 'form-error' }, 'Η μονάδα δεν βρέθηκε στις μονάδες σε χρήση.'));
      return;
    }
    title.replaceChildren(`Ιστορικό — ${unitTitle(u)} `, h('span', { class: 'serial' }, u.serial));
    if (!sensors.length) sensors = u.sensors.map((s) => s.number);
    picker.replaceChildren(h('legend', {}, 'Αισθητήρες'), ...u.sensors.map((s) => {
      const box = h('input', { type: 'checkbox', value: s.number, checked: sensors.includes(s.number) });
      box.addEventListener('change', () => {
        const picked = [...picker.querySelectorAll('input:checked')].map((i) => Number(i.value));
        if (!picked.length) {
          box.checked = true;
          return;
        }
        sensors = picked;
        load();
      });
      return h('label', { class: `pick c${(s.number - 1) % 10}` }, box, h('span', { class: 'swatch' }), sensorTitle(s));
    }));
  }

  function setPeriod(p) {
    period = p;
    load();
  }

  function updateExport() {
    const u = unit();
    const base = `serial=${encodeURIComponent(serial)}&from=${period.from}&to=${period.to}&format=${formatSelect.value}`;
    const links = sensors.map((n) => {
      const s = u?.sensors.find((x) => x.number === n);
      return h('a', { href: `/export/records.csv?${base}&sensor=${n}`, download: true, 'data-sensor': n },
        s ? sensorTitle(s) : `Αισθητήρας ${n}`);
    });
    if (u && u.sensors.length > 1) {
      links.push(h('a', { href: `/export/records.csv?${base}&sensor=all`, download: true, 'data-sensor': 'all' },
        'Όλοι οι αισθητήρες'));
    }
    exportLinks.replaceChildren(...links);
  }

  async function load() {
    fetchAbort?.abort();
    fetchAbort = new AbortController();
    const { signal } = fetchAbort;
    writeHash();
    back.disabled = zooms.length === 0;
    fromInput.value = localInputValue(period.from, true);
    toInput.value = localInputValue(period.to, true);
    rangeError.textContent = '';
    for (const b of periodButtons) b.classList.toggle('active', Math.abs(period.to - period.from - Number(b.dataset.ms)) < MINUTE && !zooms.length);
    shown.textContent = `${fmtDateTime(period.from)} — ${fmtDateTime(period.to)}`;
    updateExport();
    if (!chart) {
      chart = new Chart(box, {
        timeZone: app.timeZone,
        onZoom: (from, to) => { zooms.push(period); setPeriod({ from, to }); },
      });
    }
    lastWidth = chart.plotWidth;
    box.classList.add('loading');
    message.textContent = '';
    try {
      const q = `serial=${encodeURIComponent(serial)}&sensors=${sensors.join(',')}&from=${period.from}&to=${period.to}&width=${Math.max(100, lastWidth)}`;
      const data = await api(`/api/chart?${q}`, { signal });
      chart.draw(data);
      rawNote.hidden = !data.raw;
      legend.replaceChildren(...data.series.map((s) => h('li', { class: `c${(s.sensor - 1) % 10}`, 'data-sensor': s.sensor },
        h('span', { class: 'swatch' }), `${s.name.trim() || `Αισθητήρας ${s.sensor}`}`,
        h('span', { class: 'muted' }, [
          s.unit ? ` (${s.unit})` : '',
          s.limits?.min !== null && s.limits?.min !== undefined ? ` · κάτω όριο ${formatNumber(s.limits.min)}` : '',
          s.limits?.max !== null && s.limits?.max !== undefined ? ` · άνω όριο ${formatNumber(s.limits.max)}` : '',
        ].join('')))));
      if (data.span) {
        message.textContent = `Μετρήσεις στη βάση από ${fmtDateTime(data.span.from)} έως ${fmtDateTime(data.span.to)}. Σύρετε πάνω στο διάγραμμα για μεγέθυνση.`;
      } else {
        message.textContent = 'Δεν υπάρχουν μετρήσεις για αυτούς τους αισθητήρες.';
      }
    } catch (e) {
      if (e.name === 'AbortError') return;
      // Nothing of an earlier period may stay drawn under the message.
      chart.draw({ from: period.from, to: period.to, raw: false, span: null, series: [] });
      rawNote.hidden = true;
      legend.replaceChildren();
      message.textContent = e.message;
      // A period without records is no fault: the answer says where records are.
      message.className = e.body && 'span' in e.body ? 'chart-message' : 'chart-message form-error';
      return;
    } finally {
      if (!signal.aborted) box.classList.remove('loading');
    }
    message.className = 'chart-message';
  }

  // A wider or narrower plot asks for as many columns as it now has.
  let resizeTimer = null;
  const resize = new ResizeObserver(() => {
    if (!chart?.data) return;
    chart.draw(chart.data);
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => { if (chart.plotWidth !== lastWidth) load(); }, 300);
  });
  resize.observe(box);

  overviewReady().then(() => {
    if (app.view !== view) return;
    renderHead();
    load();
  });

  const view = {
    overviewChanged: () => { renderHead(); updateExport(); },
    leave: () => {
      fetchAbort?.abort();
      resize.disconnect();
      clearTimeout(resizeTimer);
      chart?.destroy();
    },
  };
  return view;
}

// ---- events -------------------------------------------------------------------------------

const KINDS = [
  { value: 'all', label: 'όλα' },
  { value: 'unit', label: 'μονάδα' },
  { value: 'sensor', label: 'αισθητήρας' },
  { value: 'mains', label: 'τάση' },
];

function eventsView(root, params) {
  document.title = 'Συμβάντα — VELTRANO';
  const today = Date.now();
  const filter = {
    serial: params.get('serial') ?? '',
    kind: KINDS.some((k) => k.value === params.get('kind')) ? params.get('kind') : 'all',
    from: Number(params.get('from')) || null,
    to: Number(params.get('to')) || null,
    page: Math.max(1, Number(params.get('page')) || 1),
  };
  let fetchAbort = null;
  let shownRows = null;

  const unitSelect = h('select', { name: 'serial' });
  const kindSelect = h('select', { name: 'kind' }, KINDS.map((k) => h('option', { value: k.value }, k.label)));
  const fromInput = h('input', { type: 'date', name: 'from' });
  const toInput = h('input', { type: 'date', name: 'to' });
  const formError = h('span', { class: 'form-error', role: 'alert' });
  const form = h('form', { class: 'filters' },
    h('label', {}, 'Μονάδα', unitSelect), h('label', {}, 'Είδος', kindSelect),
    h('label', {}, 'Από', fromInput), h('label', {}, 'Έως', toInput),
    h('button', { type: 'submit', class: 'primary' }, 'Εμφάνιση'), formError);
  const info = h('p', { class: 'events-info', role: 'status' });
  const table = h('div', { class: 'table-wrap' });
  const prev = h('button', { type: 'button', class: 'prev', onclick: () => go(filter.page - 1) }, '‹ Προηγούμενη');
  const next = h('button', { type: 'button', class: 'next', onclick: () => go(filter.page + 1) }, 'Επόμενη ›');
  const pageText = h('span', { class: 'page-text' });
  const formatSelect = h('select', { name: 'format' },
    h('option', { value: 'semicolon' }, 'ερωτηματικό (;) και υποδιαστολή κόμμα'),
    h('option', { value: 'comma' }, 'κόμμα (,) και υποδιαστολή τελεία'));
  const csv = h('a', { class: 'button csv' }, 'Εξαγωγή CSV');
  formatSelect.addEventListener('change', () => updateCsv());

  root.replaceChildren(h('section', { class: 'events-view' },
    h('div', { class: 'page-head' }, h('h1', {}, 'Συμβάντα')),
    form, info, table,
    h('div', { class: 'pager' }, prev, pageText, next),
    h('div', { class: 'export' }, h('label', {}, 'Διαχωριστικό', formatSelect), csv)));

  form.addEventListener('submit', (e) => {
    e.preventDefault();
    const from = instantOfInput(fromInput.value);
    const toDay = instantOfInput(toInput.value);
    if (from === null || toDay === null) {
      formError.textContent = 'Συμπληρώστε την περίοδο.';
      return;
    }
    // The last day counts whole: up to the next midnight of the site.
    const to = utcFromLocal(localMs(toDay, app.timeZone) + DAY, app.timeZone);
    if (from >= to) {
      formError.textContent = 'Η αρχή της περιόδου πρέπει να είναι πριν από το τέλος της.';
      return;
    }
    formError.textContent = '';
    Object.assign(filter, { serial: unitSelect.value, kind: kindSelect.value, from, to, page: 1 });
    load();
  });

  function fillUnits() {
    const units = app.overview?.units ?? [];
    const chosen = filter.serial;
    unitSelect.replaceChildren(h('option', { value: '' }, 'Όλες οι μονάδες'),
      ...units.map((u) => h('option', { value: u.serial }, `${unitTitle(u)} (${u.serial})`)));
    unitSelect.value = chosen;
  }

  function query(extra) {
    const q = new URLSearchParams({ kind: filter.kind, from: filter.from, to: filter.to, ...extra });
    if (filter.serial) q.set('serial', filter.serial);
    return q.toString();
  }

  function updateCsv() {
    csv.setAttribute('href', `/export/events.csv?${query({ format: formatSelect.value })}`);
    csv.setAttribute('download', '');
  }

  function go(page) {
    filter.page = page;
    load();
  }

  // The first page is read again at every change of the database; mostly it is the same.
  function showRows(rows) {
    const json = JSON.stringify(rows);
    if (json === shownRows) return;
    shownRows = json;
    table.replaceChildren(rows.length ? h('table', { class: 'events' },
      h('thead', {}, h('tr', {},
        h('th', {}, 'Ημερομηνία και ώρα'), h('th', {}, 'Μονάδα'), h('th', {}, 'Πηγή'),
        h('th', {}, 'Συμβάν'), h('th', { class: 'value' }, 'Τιμή'))),
      h('tbody', {}, rows.map((e) => h('tr', { class: `event kind-${e.kind}` },
        h('td', { class: 'time' }, fmtIso(e.time)),
        h('td', {}, e.unitName.trim() || e.serial, h('span', { class: 'serial muted' }, ` ${e.serial}`)),
        h('td', {}, e.sourceName),
        h('td', { class: 'text' }, e.text),
        h('td', { class: 'value' }, reading(e.value, e.unit)))))) : '');
  }

  async function load() {
    fetchAbort?.abort();
    fetchAbort = new AbortController();
    const { signal } = fetchAbort;
    if (!filter.from || !filter.to) {
      filter.to = utcFromLocal(Math.floor(localMs(today, app.timeZone) / DAY) * DAY + DAY, app.timeZone);
      filter.from = filter.to - 30 * DAY;
    }
    unitSelect.value = filter.serial;
    kindSelect.value = filter.kind;
    fromInput.value = localInputValue(filter.from, false);
    toInput.value = localInputValue(filter.to - 1, false);
    history.replaceState(null, '', `#/events?${query({ page: filter.page })}`);
    updateCsv();
    try {
      const r = await api(`/api/events?${query({ page: filter.page, size: EVENTS_PAGE_SIZE })}`, { signal });
      const pages = Math.max(1, r.pages);
      filter.page = Math.min(r.page, pages);
      info.textContent = r.total === 0 ? 'Κανένα συμβάν με αυτά τα κριτήρια.' : `Συμβάντα: ${r.total}`;
      pageText.textContent = `Σελίδα ${filter.page} από ${pages}`;
      prev.disabled = filter.page <= 1;
      next.disabled = filter.page >= pages;
      showRows(r.rows);
    } catch (err) {
      if (err.name === 'AbortError') return;
      info.textContent = err.message;
      info.className = 'events-info form-error';
      return;
    }
    info.className = 'events-info';
  }

  overviewReady().then(() => {
    if (app.view !== view) return;
    fillUnits();
    load();
  });

  const view = {
    // New events arrive at the top: the first page follows them.
    overviewChanged: () => {
      fillUnits();
      if (filter.page === 1) load();
    },
    leave: () => fetchAbort?.abort(),
  };
  return view;
}

// ---- inspection report ----------------------------------------------------------------

const DEFAULT_ENERGY = 83.144;

// A day's local date ("2026-10-25") moved by `days` (or, with months, by months).
function shiftDate(date, days, months = 0) {
  const d = new Date(`${date}T00:00:00Z`);
  d.setUTCMonth(d.getUTCMonth() + months, months ? 1 : d.getUTCDate());
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
}

function durationText(seconds) {
  const s = Math.round(seconds);
  const pad = (n) => String(n).padStart(2, '0');
  return `${Math.floor(s / 3600)}:${pad(Math.floor(s / 60) % 60)}:${pad(s % 60)}`;
}

function reportHref(serial, sensor, from, to, energy) {
  const e = energy && energy !== DEFAULT_ENERGY ? `&energy=${energy}` : '';
  return `#/report/${encodeURIComponent(serial)}?sensor=${sensor}&from=${from}&to=${to}${e}`;
}

function reportView(root, serial, params) {
  document.title = 'Αναφορά — VELTRANO';
  const today = localInputValue(Date.now(), false);
  const thisMonth = `${today.slice(0, 8)}01`;
  const PRESETS = [
    { label: 'Χθες', from: shiftDate(today, -1), to: today },
    { label: '7 ημέρες', from: shiftDate(today, -7), to: today },
    { label: 'Προηγούμενος μήνας', from: shiftDate(thisMonth, 0, -1), to: thisMonth },
    { label: 'Τρέχων μήνας', from: thisMonth, to: shiftDate(today, 1) },
  ];
  const query = {
    sensor: params.get('sensor') || 'all',
    from: Number(params.get('from')) || instantOfInput(PRESETS[2].from),
    to: Number(params.get('to')) || instantOfInput(PRESETS[2].to),
    energy: Number(params.get('energy')) || DEFAULT_ENERGY,
  };
  let fetchAbort = null;

  const title = h('h1', {}, 'Αναφορά');
  const sensorSelect = h('select', { name: 'sensor' });
  const fromInput = h('input', { type: 'date', name: 'from', required: true });
  const toInput = h('input', { type: 'date', name: 'to', required: true });
  const energyInput = h('input', { type: 'number', name: 'energy', min: 10, max: 300, step: 'any', required: true });
  const formError = h('span', { class: 'form-error', role: 'alert' });
  const form = h('form', { class: 'range report-form' },
    h('label', {}, 'Αισθητήρας', sensorSelect),
    h('label', {}, 'Από', fromInput), h('label', {}, 'Έως και', toInput),
    h('label', {}, 'Ενέργεια ενεργοποίησης (kJ/mol)', energyInput),
    h('button', { type: 'submit' }, 'Εμφάνιση'), formError);
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    const from = instantOfInput(fromInput.value);
    const to = toInput.value ? instantOfInput(shiftDate(toInput.value, 1)) : null;
    const energy = Number(energyInput.value);
    if (from === null || to === null || from >= to) {
      formError.textContent = 'Η αρχή της περιόδου πρέπει να είναι πριν από το τέλος της.';
      return;
    }
    if (!(energy >= 10 && energy <= 300)) {
      formError.textContent = 'Η ενέργεια ενεργοποίησης πρέπει να είναι από 10 έως 300 kJ/mol.';
      return;
    }
    go({ sensor: sensorSelect.value, from, to, energy });
  });
  const presets = PRESETS.map((p) => h('button', {
    type: 'button', class: 'period',
    onclick: () => go({ ...query, sensor: sensorSelect.value, from: instantOfInput(p.from), to: instantOfInput(p.to) }),
  }, p.label));
  const formatSelect = h('select', { name: 'format' },
    h('option', { value: 'semicolon' }, 'ερωτηματικό (;) και υποδιαστολή κόμμα'),
    h('option', { value: 'comma' }, 'κόμμα (,) και υποδιαστολή τελεία'));
  const csvLink = h('a', { class: 'button', download: true }, 'CSV');
  const pdfLink = h('a', { class: 'button', download: true }, 'PDF');
  formatSelect.addEventListener('change', () => updateLinks());
  const printButton = h('button', { type: 'button', onclick: () => window.print() }, 'Εκτύπωση');
  const printHead = h('div');
  const body = h('div', { class: 'report-body' });
  const message = h('p', { class: 'chart-message', role: 'status' });

  // On paper the header is the head of a table around the report: a printed table's
  // head comes again at the top of every page.
  root.replaceChildren(h('section', { class: 'report-view' },
    h('div', { class: 'page-head no-print' }, h('a', { href: '#/', class: 'crumb' }, '← Επισκόπηση'), title),
    h('div', { class: 'toolbar no-print' },
      h('div', { class: 'periods', role: 'group', 'aria-label': 'Περίοδος' }, presets), form),
    h('div', { class: 'export no-print' }, printButton, pdfLink, csvLink,
      h('label', {}, 'Διαχωριστικό CSV', formatSelect)),
    message,
    h('table', { class: 'print-frame' },
      h('thead', { class: 'print-head' }, h('tr', {}, h('td', {}, printHead))),
      h('tbody', {}, h('tr', {}, h('td', {}, body))))));

  function apiQuery() {
    return `serial=${encodeURIComponent(serial)}&sensor=${query.sensor}&from=${query.from}&to=${query.to}&energy=${query.energy}`;
  }

  function updateLinks() {
    pdfLink.href = `/export/report.pdf?${apiQuery()}`;
    csvLink.href = `/export/report.csv?${apiQuery()}&format=${formatSelect.value}`;
  }

  function go(q) {
    Object.assign(query, q);
    history.replaceState(null, '', reportHref(serial, query.sensor, query.from, query.to, query.energy));
    load();
  }

  function fillUnit() {
    const u = unitBySerial(serial);
    title.replaceChildren(u ? `Αναφορά — ${unitTitle(u)} ` : `Αναφορά — ${serial} `, h('span', { class: 'serial' }, serial));
    const picked = sensorSelect.value || query.sensor;
    sensorSelect.replaceChildren(h('option', { value: 'all' }, 'Όλοι οι αισθητήρες'),
      ...(u?.sensors ?? []).map((s) => h('option', { value: s.number }, sensorTitle(s))));
    sensorSelect.value = picked;
  }

  function fillForm() {
    fillUnit();
    sensorSelect.value = query.sensor;
    fromInput.value = localInputValue(query.from, false);
    toInput.value = localInputValue(query.to - 1, false);
    energyInput.value = query.energy;
  }

  function cell(text, cls) {
    return h('td', cls ? { class: cls } : {}, text);
  }

  function table(cls, head, rows) {
    return h('div', { class: 'table-wrap' }, h('table', { class: `report-table ${cls}` },
      h('thead', {}, h('tr', {}, head.map((t) => h('th', {}, t)))),
      h('tbody', {}, rows)));
  }

  function timeOf(iso) {
    return iso ? formatter(app.timeZone, 'time').format(Date.parse(iso)) : '';
  }

  function sensorSection(s) {
    const value = (v) => reading(v, s.unit);
    const extreme = (t) => (t ? `${value(t.value)} (${timeOf(t.time)})` : '—');
    const facts = [
      `Διάστημα καταγραφής: ${s.interval} s${s.intervalFromRecords ? ' (από τις καταγραφές)' : ''}`,
      `Καταγραφές: ${s.records} · λείπουν: ${s.missing} · κενά: ${s.gaps.length}`,
      `${s.contact ? 'Χρόνος ανοιχτή' : 'Χρόνος εκτός ορίων'}: ${durationText(s.secondsOutside)}`,
    ];
    if (!s.contact) facts.push(`Μέση κινητική θερμοκρασία περιόδου: ${value(s.mkt)}`);
    return h('section', { class: 'report-sensor', 'data-sensor': s.number },
      h('h2', {}, s.name, ' ', h('small', {}, `(${s.typeText})`)),
      h('ul', { class: 'report-facts' }, facts.map((f) => h('li', {}, f))),
      s.contact ? null : [h('h3', {}, 'Όρια σε ισχύ'),
        table('limits', ['Από', 'Ανώτατο', 'Κατώτατο'], s.limits.map((l) => h('tr', {},
          cell(fmtIso(l.from)), cell(l.high === null ? 'εκτός χρήσης' : value(l.high)),
          cell(l.low === null ? 'εκτός χρήσης' : value(l.low)))))],
      h('h3', {}, 'Ανά ημέρα'),
      table('days', ['Ημέρα', 'Ώρες', 'Ελάχιστη', 'Μέγιστη', 'Μέση', 'Καταγραφές', 'Λείπουν',
        s.contact ? 'Ανοιχτή' : 'Εκτός ορίων', 'ΜΚΘ'], s.days.map((d) => h('tr', { 'data-day': d.day },
        cell(formatter('UTC', 'date').format(Date.parse(`${d.day}T00:00:00Z`))),
        cell(d.hours === 24 ? '24' : `${formatNumber(d.hours, 0)} (αλλαγή ώρας)`, d.hours === 24 ? '' : 'dst'),
        cell(extreme(d.min)), cell(extreme(d.max)), cell(value(d.mean)),
        cell(String(d.records), 'num'), cell(String(d.missing), d.missing ? 'num warn' : 'num'),
        cell(durationText(d.secondsOutside), d.secondsOutside ? 'warn' : ''),
        cell(s.contact ? '—' : value(d.mkt))))),
      h('h3', {}, s.contact ? 'Ανοίγματα' : 'Εκτροπές'),
      s.excursions.length
        ? table('excursions', ['Αρχή', 'Τέλος', 'Διάρκεια', 'Ακραία τιμή', 'Πλευρά'], s.excursions.map((e) => h('tr', { 'data-side': e.side },
          cell(fmtIso(e.start)), cell(fmtIso(e.end)), cell(durationText(e.seconds)),
          cell(value(e.extreme)), cell(e.sideText))))
        : h('p', { class: 'muted' }, 'Καμία.'),
      h('h3', {}, 'Κενά στις καταγραφές'),
      s.gaps.length
        ? table('gaps', ['Αρχή', 'Τέλος', 'Διάρκεια'], s.gaps.map((g) => h('tr', {},
          cell(fmtIso(g.start)), cell(fmtIso(g.end)), cell(durationText(g.seconds)))))
        : h('p', { class: 'muted' }, 'Κανένα.'));
  }

  async function load() {
    fetchAbort?.abort();
    fetchAbort = new AbortController();
    const { signal } = fetchAbort;
    fillForm();
    updateLinks();
    formError.textContent = '';
    message.textContent = 'Φόρτωση…';
    let r;
    try {
      r = await api(`/api/report?${apiQuery()}`, { signal });
    } catch (err) {
      if (err.name === 'AbortError') return;
      message.textContent = err.message;
      body.replaceChildren();
      return;
    }
    message.textContent = '';
    const last = Date.parse(r.to) - 1;
    printHead.replaceChildren(
      h('strong', {}, `Αναφορά καταγραφών · ${r.site} · ${r.unitName} (${r.serial})`),
      h('div', {}, `Αισθητήρες: ${r.sensors.map((s) => s.name).join(', ')}`),
      h('div', {}, `Περίοδος: ${fmtIso(r.from)} – ${fmtIso(r.to)} (${r.timeZone}) · Εκτύπωση: ${fmtIso(r.generated)}`));
    body.replaceChildren(
      h('p', { class: 'report-period' }, `Περίοδος: ${formatter(app.timeZone, 'date').format(Date.parse(r.from))} – ${formatter(app.timeZone, 'date').format(last)} · `,
        `Ενέργεια ενεργοποίησης για τη μέση κινητική θερμοκρασία (ΜΚΘ): ${formatNumber(r.activationEnergy, 3)} kJ/mol`),
      ...r.sensors.map(sensorSection),
      h('section', { class: 'report-limits' }, h('h2', {}, 'Τι δεν γνωρίζει η αναφορά'),
        h('ul', {}, r.limitations.map((t) => h('li', {}, t)))));
  }

  overviewReady().then(() => {
    if (app.view !== view) return;
    load();
  });
  const view = {
    overviewChanged: () => fillUnit(),
    leave: () => fetchAbort?.abort(),
  };
  return view;
}

// ---- history of changes ---------------------------------------------------------------

function changesView(root, serial, params) {
  document.title = 'Ιστορικό αλλαγών — VELTRANO';
  let page = Math.max(1, Number(params.get('page')) || 1);
  let fetchAbort = null;
  const title = h('h1', {}, 'Ιστορικό αλλαγών');
  const info = h('p', { class: 'events-info', role: 'status' });
  const list = h('div', { class: 'changes' });
  const prev = h('button', { type: 'button', onclick: () => go(page - 1) }, '‹ Προηγούμενη');
  const next = h('button', { type: 'button', onclick: () => go(page + 1) }, 'Επόμενη ›');
  const pageText = h('span', { class: 'page-text' });
  root.replaceChildren(h('section', { class: 'changes-view' },
    h('div', { class: 'page-head' }, h('a', { href: '#/', class: 'crumb' }, '← Επισκόπηση'), title),
    h('p', { class: 'muted' }, 'Κάθε εγγραφή ρυθμίσεων που έκανε ο διακομιστής στη μονάδα και κάθε αίτημα τερματικού που εκτέλεσε, όπως τα κατέγραψε τη στιγμή που έγιναν. Οι κωδικοί ασφαλείας δεν φαίνονται ποτέ.'),
    info, list, h('div', { class: 'pager' }, prev, pageText, next)));

  function go(p) {
    page = p;
    history.replaceState(null, '', `#/changes/${encodeURIComponent(serial)}?page=${page}`);
    load();
  }

  function entry(c) {
    const what = c.kind === 'settings'
      ? (c.fields.length
        ? h('table', { class: 'report-table change-fields' },
          h('thead', {}, h('tr', {}, h('th', {}, 'Ρύθμιση'), h('th', {}, 'Πριν'), h('th', {}, 'Μετά'))),
          h('tbody', {}, c.fields.map((f) => h('tr', { 'data-key': f.key },
            h('td', {}, f.label), h('td', {}, f.before), h('td', {}, f.after)))))
        : h('p', { class: 'muted' }, 'Καμία ρύθμιση δεν άλλαξε.'))
      : h('p', { class: 'request-text' }, c.request.text,
        c.request.replyText ? ` — ${c.request.replyText}` : '');
    return h('article', { class: `card change change-${c.outcome}`, 'data-id': c.id, 'data-kind': c.kind },
      h('header', { class: 'change-head' },
        h('strong', {}, c.kindText), ' · ', fmtIso(c.time), ' · ', h('span', { class: 'who' }, c.who),
        h('span', { class: `badge change-outcome badge-${c.outcome === 'done' ? 'online' : c.outcome === 'failed' ? 'offline' : 'waiting'}` }, c.outcomeText)),
      what);
  }

  async function load() {
    fetchAbort?.abort();
    fetchAbort = new AbortController();
    const u = unitBySerial(serial);
    title.replaceChildren(`Ιστορικό αλλαγών — ${u ? unitTitle(u) : serial} `, h('span', { class: 'serial' }, serial));
    let r;
    try {
      r = await api(`/api/changes?serial=${encodeURIComponent(serial)}&page=${page}`, { signal: fetchAbort.signal });
    } catch (err) {
      if (err.name === 'AbortError') return;
      info.textContent = err.message;
      info.className = 'events-info form-error';
      return;
    }
    info.className = 'events-info';
    info.textContent = `Αλλαγές: ${r.total}`;
    list.replaceChildren(...r.rows.map(entry));
    pageText.textContent = r.pages ? `Σελίδα ${r.page} από ${r.pages}` : '';
    prev.disabled = page <= 1;
    next.disabled = page >= r.pages;
  }

  overviewReady().then(() => {
    if (app.view !== view) return;
    load();
  });
  const view = {
    overviewChanged: () => { if (page === 1) load(); },
    leave: () => fetchAbort?.abort(),
  };
  return view;
}

// ---- routing --------------------------------------------------------------------------------

function route() {
  const raw = location.hash.replace(/^#/, '') || '/';
  const q = raw.indexOf('?');
  const path = q < 0 ? raw : raw.slice(0, q);
  const params = new URLSearchParams(q < 0 ? '' : raw.slice(q + 1));
  const parts = path.split('/').filter(Boolean).map((p) => {
    try {
      return decodeURIComponent(p);
    } catch {
      return p;
    }
  });
  const root = document.getElementById('view');
  app.view?.leave?.();
  app.view = null;
  root.replaceChildren();
  let name = 'overview';
  if (parts.length === 0) {
    app.view = overviewView(root);
  } else if (parts[0] === 'chart' && parts.length === 2) {
    name = 'chart';
    app.view = chartView(root, parts[1], params);
  } else if (parts[0] === 'changes' && parts.length === 2) {
    name = 'changes';
    app.view = changesView(root, parts[1], params);
  } else if (parts[0] === 'report' && parts.length === 2) {
    name = 'report';
    app.view = reportView(root, parts[1], params);
  } else if (parts[0] === 'events' && parts.length === 1) {
    name = 'events';
    app.view = eventsView(root, params);
  } else {
    name = '';
    root.replaceChildren(h('p', { class: 'form-error' }, 'Η σελίδα δεν βρέθηκε. '),
      h('a', { href: '#/' }, 'Επισκόπηση'));
  }
  for (const a of document.querySelectorAll('[data-nav]')) {
    a.classList.toggle('current', a.dataset.nav === name);
    if (a.dataset.nav === name) a.setAttribute('aria-current', 'page');
    else a.removeAttribute('aria-current');
  }
}

window.addEventListener('hashchange', route);
route();
startLive();
loadOverview();
