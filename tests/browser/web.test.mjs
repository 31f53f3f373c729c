// veltrano-web in a real browser, over a real site: the pages show what the database
// holds, follow it without a reload, draw a one-sample spike at every zoom, export the
// rows the database has, queue requests that the running server serves, and never
// take a name for markup.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { onPostgres, siteZone, sourceDir, startBrowser, startSite, waitFor } from './harness.mjs';

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const SPIKE = { minutesAgo: 300, value: 85.3 };
// The first unit logged nothing for 45 minutes ten hours before the start.
const GAP = { minutesAgo: 600, minutes: 45 };
const HOSTILE_UNIT = '<script>alert("μονάδα")</script>';
const HOSTILE_SENSOR = '<img src=x onerror=alert(1)>';

// Two units on the simulator (the first logs every minute for a day, one sample of
// input 1 far above the rest, and a gap), eight more registered on ports that lead nowhere:
// ten units of twenty sensors at most, as a large site has.
const units = [
  { serial: 'A1000001', model: 'VELTRANO-1C', softver: '1.22', com: 1, baud: 115200, used: 4,
    name: 'Ψυκτικός θάλαμος 1', sim: ['interval=1', 'history=1', 'events=30', `spike=${SPIKE.minutesAgo}:${SPIKE.value}`,
      `gap=${GAP.minutesAgo}:${GAP.minutes}`] },
  { serial: 'B2000002', model: 'VELTRANO-2D', softver: '1.30', com: 2, baud: 57600, used: 3,
    name: 'Φαρμακείο', sim: ['interval=5', 'history=1', 'events=120'] },
  ...[3, 4, 5, 6, 7, 8, 9, 10].map((n) => ({
    serial: `C${3000000 + n}`, model: 'VELTRANO-1C', softver: '1.22', com: n, baud: 115200, used: 20,
    name: n === 10 ? HOSTILE_UNIT : `Αποθήκη ${n}`,
    sensorNames: n === 10 ? { 1: HOSTILE_SENSOR } : {},
  })),
];
const [unitA, unitB, unpolled, , offline] = units;
const hostile = units.at(-1);

const reading = new Intl.NumberFormat('el-GR', { minimumFractionDigits: 1, maximumFractionDigits: 2 });

// The wall clock of the site at an instant: "YYYY-MM-DD HH:MM:SS", as the database keeps it.
function siteClock(ms) {
  const p = {};
  const f = new Intl.DateTimeFormat('en-CA', { timeZone: siteZone, year: 'numeric', month: '2-digit',
    day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' });
  for (const part of f.formatToParts(ms)) p[part.type] = part.value;
  return `${p.year}-${p.month}-${p.day} ${p.hour}:${p.minute}:${p.second}`;
}

let site;
let browser;
let page;

function q(text) {
  return `'${text.replaceAll("'", "''")}'`;
}

// The text of a PDF, page by page, as poppler's pdftotext reads it.
function pdfPages(bytes) {
  const file = path.join(site.tmp, `report-${Date.now()}.pdf`);
  fs.writeFileSync(file, bytes);
  const run = spawnSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  assert.equal(run.status, 0, `pdftotext: ${run.stderr}`);
  return run.stdout.split('\f').filter((p) => p.trim());
}

function card(serial) {
  return page.locator(`article.unit[data-serial="${serial}"]`);
}

async function openOverview() {
  await page.goto(site.url);
  await page.locator('article.unit').first().waitFor();
}

// The chart as drawn: each series' points read back from the path through the axis
// scales that the SVG carries.
function drawnChart() {
  return page.evaluate(() => {
    const svg = document.querySelector('svg.chart');
    const d = svg.dataset;
    const [from, to, yMin, yMax] = [+d.from, +d.to, +d.yMin, +d.yMax];
    const [left, top, width, height] = [+d.plotLeft, +d.plotTop, +d.plotWidth, +d.plotHeight];
    const series = {};
    for (const p of svg.querySelectorAll('path.series')) {
      series[p.dataset.sensor] = [...p.getAttribute('d').matchAll(/[ML](-?[\d.]+) (-?[\d.]+)/g)].map((m) => ({
        t: from + ((+m[1] - left) / width) * (to - from),
        v: yMin + ((top + height - +m[2]) / height) * (yMax - yMin),
      }));
    }
    return { from, to, left, width, series };
  });
}

// Runs `act` and returns the chart data it made the page fetch, once drawn.
async function chartAfter(act) {
  const answer = page.waitForResponse((r) => r.url().includes('/api/chart?'));
  await act();
  const response = await answer;
  const data = await response.json();
  await page.waitForFunction((from) => document.querySelector('svg.chart')?.dataset.from === String(from)
    && !document.querySelector('.chart-box').classList.contains('loading'), data.from);
  return { data, url: new URL(response.url()) };
}

// Drags across the plot from instant a to instant b.
async function dragZoom(a, b) {
  const chart = await drawnChart();
  const box = await page.locator('svg.chart').boundingBox();
  const x = (t) => box.x + chart.left + ((t - chart.from) / (chart.to - chart.from)) * chart.width;
  const y = box.y + box.height / 2;
  return chartAfter(async () => {
    await page.mouse.move(x(a), y);
    await page.mouse.down();
    await page.mouse.move((x(a) + x(b)) / 2, y, { steps: 4 });
    await page.mouse.move(x(b), y, { steps: 4 });
    await page.mouse.up();
  });
}

function spikeDrawn(chart, sensor) {
  return chart.series[sensor].some((p) => Math.abs(p.v - SPIKE.value) < 0.01);
}

describe(`veltrano-web on ${onPostgres ? 'PostgreSQL' : 'the encrypted file'}`, () => {
  before(async () => {
    site = await startSite(units);
    browser = await startBrowser(site.tmp);
    page = browser.page;
  });

  after(async () => {
    await browser?.close();
    await site?.stop();
  });

  // How fast it paints is bench/web_paint.mjs's to measure, not a test's to time.
  test('the overview shows every unit and its readings as the database holds them', async () => {
    await page.goto(site.url);
    // Painted: all ten cards with all their sensor rows.
    await page.waitForFunction((n) => document.querySelectorAll('article.unit').length === n
      && document.querySelectorAll('tr.sensor').length > 150, units.length, { polling: 'raf' });
    await page.getByText('Ο διακομιστής εξυπηρετεί τη βάση δεδομένων.').waitFor();

    const rows = site.db.run(`SELECT SyI_Serialnumber, SyI_Systemname, SyI_Commport, SyI_Model, SyI_Online,
      SeI_Sensornumber, SeI_Sensorname, SeCC_Currvalue
      FROM Systems_Info INNER JOIN Sensors_Info ON SeI_SyI_Serialnumber = SyI_Serialnumber
      LEFT JOIN Sensors_Current_Condition ON SeCC_SyI_Serialnumber = SeI_SyI_Serialnumber
        AND SeCC_Sensornumber = SeI_Sensornumber
      WHERE SyI_Used = 1 AND SeI_Used = 1 ORDER BY SyI_Serialnumber, SeI_Sensornumber`);
    assert.equal(rows.length, units.reduce((n, u) => n + u.used, 0));
    const shown = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('article.unit')].map((c) => [
      c.dataset.serial, {
        name: c.querySelector('.unit-name').textContent,
        port: c.querySelector('.port').textContent,
        online: c.querySelector('.online-state').textContent,
        sensors: Object.fromEntries([...c.querySelectorAll('tr.sensor')].map((r) => [
          r.dataset.sensor, { name: r.querySelector('.sensor-name a').textContent, value: r.querySelector('td.value').textContent }])),
      }])));
    for (const [serial, name, com, , online, number, sensorName, value] of rows) {
      const c = shown[serial];
      assert.ok(c, `no card for ${serial}`);
      assert.equal(c.name, name);
      assert.match(c.port, new RegExp(`^COM${com} `));
      assert.match(c.online, online === '1' ? /Σε σύνδεση/ : /Εκτός σύνδεσης/);
      assert.equal(c.sensors[number].name, sensorName || `Αισθητήρας ${number}`);
      assert.equal(c.sensors[number].value, value === null ? '—' : `${reading.format(Number(value))} °C`, `${serial} sensor ${number}`);
    }
    for (const u of [unitA, unitB]) {
      assert.equal(Object.keys(shown[u.serial].sensors).length, u.used);
      assert.match(shown[u.serial].online, /Σε σύνδεση/);
    }
    // A unit off line stands out in words, not only in colour.
    await assert.doesNotReject(card(offline.serial).locator('.problems', { hasText: 'Εκτός σύνδεσης' }).waitFor());
  });

  test('a change written to the database appears without a reload', async () => {
    await openOverview();
    await page.evaluate(() => { window.notReloaded = true; });
    const s = q(unpolled.serial);
    site.db.run(`INSERT INTO Sensors_Current_Condition (SeCC_SyI_Serialnumber, SeCC_Sensornumber,
        SeCC_Currvalue, SeCC_Outofbounds, SeCC_Notpowered) VALUES (${s}, 2, 31.7, 1, 0);
      UPDATE Systems_Info SET SyI_Systemname = 'Αποθήκη φαρμάκων' WHERE SyI_Serialnumber = ${s};`);
    const row = card(unpolled.serial).locator('tr.sensor[data-sensor="2"]');
    await row.locator('td.value', { hasText: '31,7 °C' }).waitFor({ timeout: 5000 });
    await card(unpolled.serial).locator('.unit-name', { hasText: 'Αποθήκη φαρμάκων' }).waitFor({ timeout: 5000 });
    assert.match(await row.getAttribute('class'), /state-outside/);
    assert.match(await row.locator('td.state').textContent(), /Εκτός ορίων/);
    assert.match(await card(unpolled.serial).locator('.problems').textContent(), /Εκτός ορίων/);
    assert.equal(await page.evaluate(() => window.notReloaded), true);
  });

  test('names are shown as the text they are, never as markup', async () => {
    await openOverview();
    const c = card(hostile.serial);
    assert.equal(await c.locator('.unit-name').textContent(), HOSTILE_UNIT);
    assert.equal(await c.locator('tr.sensor[data-sensor="1"] .sensor-name a').textContent(), HOSTILE_SENSOR);
    await c.getByRole('button', { name: 'Μετονομασία αισθητήρα' }).first().click();
    assert.equal(await page.locator('dialog input[name="name"]').inputValue(), HOSTILE_SENSOR);
    assert.match(await page.locator('dialog .dialog-target').textContent(), /<script>alert\("μονάδα"\)<\/script>/);
    await page.getByRole('button', { name: 'Κλείσιμο' }).click();
    await page.goto(`${site.url}#/chart/${hostile.serial}?sensors=1,2`);
    await page.locator('.sensor-pick label', { hasText: HOSTILE_SENSOR }).waitFor();
    assert.match(await page.locator('h1').textContent(), /<script>/);
    // A name in a chart's series and export links, on a unit that has records.
    const renamed = `SeI_SyI_Serialnumber = ${q(unitA.serial)} AND SeI_Sensornumber = 3`;
    site.db.run(`UPDATE Sensors_Info SET SeI_Sensorname = ${q(HOSTILE_SENSOR)} WHERE ${renamed}`);
    try {
      await page.goto(`${site.url}#/chart/${unitA.serial}?sensors=3`);
      await page.locator('.legend li', { hasText: HOSTILE_SENSOR }).waitFor();
      await page.locator('.export-links a', { hasText: HOSTILE_SENSOR }).waitFor();
    } finally {
      site.db.run(`UPDATE Sensors_Info SET SeI_Sensorname = '' WHERE ${renamed}`);
    }
    // The only image is the header's icon; no script ran (an alert would be recorded).
    assert.equal(await page.locator('img').count(), 1);
    assert.deepEqual(browser.problems, []);
  });

  test('a chart keeps a one-sample spike at every zoom and goes back zoom by zoom', async () => {
    await page.setViewportSize({ width: 640, height: 900 });
    try {
      await page.goto(`${site.url}#/chart/${unitA.serial}?sensors=1,2`);
      await page.locator('svg.chart path.series').first().waitFor();
      const spikes = site.db.run(`SELECT Rec_Datetime FROM Records WHERE Rec_SyI_Serialnumber = ${q(unitA.serial)}
        AND Rec_SeI_Sensornumber = 1 AND Rec_Value > 80`);
      assert.equal(spikes.length, 1, 'the database holds one spike');

      const day = await chartAfter(() => page.getByRole('button', { name: '24 ώρες' }).click());
      const plotWidth = (await drawnChart()).width;
      assert.equal(Number(day.url.searchParams.get('width')), plotWidth, 'the chart asks for one column a pixel');
      assert.equal(day.data.raw, false, 'a day of one-minute samples on this plot is thinned');
      assert.ok(await page.getByText('ακατέργαστα δεδομένα').isHidden());
      assert.ok(spikeDrawn(await drawnChart(), 1), 'the spike in the 24 h chart');
      assert.ok(!spikeDrawn(await drawnChart(), 2), 'only input 1 has the spike');

      const week = await chartAfter(() => page.getByRole('button', { name: '7 ημέρες' }).click());
      assert.equal(week.data.raw, false);
      assert.ok(spikeDrawn(await drawnChart(), 1), 'the spike in the 7 day chart');

      // The spike's instant, as drawn at this zoom.
      const spike = (await drawnChart()).series[1].find((p) => Math.abs(p.v - SPIKE.value) < 0.01).t;
      const near = await dragZoom(spike - 3 * HOUR, spike + 3 * HOUR);
      assert.ok(near.data.to - near.data.from < 7 * HOUR && near.data.to - near.data.from > 5 * HOUR);
      assert.ok(spikeDrawn(await drawnChart(), 1), 'the spike zoomed in');
      const far = await dragZoom(spike - 4 * MINUTE, spike + 4 * MINUTE);
      assert.ok(far.data.to - far.data.from < 12 * MINUTE);
      assert.equal(far.data.raw, true);
      await page.getByText('ακατέργαστα δεδομένα').waitFor();
      assert.ok(spikeDrawn(await drawnChart(), 1), 'the spike zoomed far in');
      // Every sample of the few minutes is drawn, each where the database has it.
      const samples = far.data.series[0].points.filter((p) => p);
      assert.ok(samples.length >= 5 && samples.length <= 13, `${samples.length} samples`);
      assert.equal((await drawnChart()).series[1].length, samples.length);

      const back = await chartAfter(() => page.getByRole('button', { name: '← Πίσω' }).click());
      assert.deepEqual([back.data.from, back.data.to], [near.data.from, near.data.to]);
      const first = await chartAfter(() => page.getByRole('button', { name: '← Πίσω' }).click());
      assert.deepEqual([first.data.from, first.data.to], [week.data.from, week.data.to]);
      assert.ok(await page.getByRole('button', { name: '← Πίσω' }).isDisabled());
      // The limits in force are dashed lines at their values.
      const limits = await page.locator('svg.chart line.limit[data-sensor="1"]').evaluateAll((ls) => ls.map((l) => [l.dataset.limit, +l.dataset.value]));
      assert.deepEqual(limits.sort(), [['max', 30], ['min', 2]]);
    } finally {
      await page.setViewportSize({ width: 1400, height: 900 });
    }
  });

  test('a period is typed, drawn and labelled in the site\'s time across the autumn clock change', async () => {
    await page.goto(`${site.url}#/chart/${unitA.serial}?sensors=1`);
    await page.locator('svg.chart path.series').first().waitFor();
    // 04:00 summer time on 25 October 2026 is 03:00 winter time: this night has 11 hours.
    await page.fill('input[name="from"]', '2026-10-24T22:00');
    await page.fill('input[name="to"]', '2026-10-25T08:00');
    await page.getByRole('button', { name: 'Εμφάνιση' }).click();
    const from = Date.UTC(2026, 9, 24, 19, 0);
    const to = Date.UTC(2026, 9, 25, 6, 0);
    await page.waitForFunction((f) => document.querySelector('svg.chart')?.dataset.from === String(f), from);
    assert.equal((await drawnChart()).to, to);
    assert.equal(await page.locator('.shown-period').textContent(), '24/10/2026, 22:00:00 — 25/10/2026, 08:00:00');
    const labels = await page.locator('svg.chart text.x-label').evaluateAll((ls) => ls.map((l) => [+l.dataset.t, l.textContent]));
    assert.ok(labels.length >= 5, `${labels.length} labels`);
    const hour = new Intl.DateTimeFormat('el-GR', { timeZone: siteZone, hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
    for (const [t, text] of labels) assert.ok(text.startsWith(hour.format(t)), `${text} at ${new Date(t).toISOString()}`);
    assert.ok(labels.some(([t]) => t === Date.UTC(2026, 9, 25, 2, 0)), 'a tick at 04:00 winter time, 02:00 UTC');
    // No records then: the empty period is drawn, with the server's words.
    assert.equal(await page.locator('svg.chart path.series').count(), 0);
    assert.notEqual(await page.locator('.chart-message').textContent(), '');
  });

  test('a CSV export holds exactly the database\'s rows of the period shown', async () => {
    await page.goto(`${site.url}#/chart/${unitA.serial}?sensors=1`);
    await page.locator('svg.chart path.series').first().waitFor();
    // A period of whole minutes that ends well before the newest records, with the
    // spike in it; typed as the site's wall clock.
    const to = Math.floor((Date.now() - 20 * MINUTE) / MINUTE) * MINUTE;
    const from = to - 6 * HOUR;
    const shown = await chartAfter(async () => {
      await page.fill('input[name="from"]', siteClock(from).slice(0, 16).replace(' ', 'T'));
      await page.fill('input[name="to"]', siteClock(to).slice(0, 16).replace(' ', 'T'));
      await page.getByRole('button', { name: 'Εμφάνιση' }).click();
    });
    assert.deepEqual([shown.data.from, shown.data.to], [from, to]);

    const expected = site.db.run(`SELECT Rec_Datetime, Rec_Value FROM Records
      WHERE Rec_SyI_Serialnumber = ${q(unitA.serial)} AND Rec_SeI_Sensornumber = 1
      AND Rec_Datetime >= '${siteClock(from)}' AND Rec_Datetime <= '${siteClock(to)}'
      ORDER BY Rec_Datetime, Rec_SensRecSN`).map(([t, v]) => [t.slice(0, 19), Number(v)]);
    assert.ok(expected.length >= 6 * 60, `${expected.length} rows in the database`);
    assert.ok(expected.some(([, v]) => Math.abs(v - SPIKE.value) < 0.01));

    for (const [format, separator, decimal] of [['comma', ',', '.'], ['semicolon', ';', ',']]) {
      await page.selectOption('select[name="format"]', format);
      const href = await page.locator('.export-links a[data-sensor="1"]').getAttribute('href');
      const link = new URL(href, site.url);
      assert.equal(link.searchParams.get('from'), String(from));
      assert.equal(link.searchParams.get('to'), String(to));
      const response = await page.request.get(link.href);
      assert.equal(response.status(), 200);
      const body = (await response.body()).toString('utf8');
      assert.ok(body.startsWith('\ufeff'), 'a byte-order mark');
      const lines = body.slice(1).split(/\r?\n/).filter((l) => l);
      const got = lines.slice(1).map((l) => {
        const fields = l.split(separator);
        assert.equal(fields.length, 2, l);
        assert.match(fields[0], /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$/);
        assert.ok(!fields[1].includes(decimal === '.' ? ',' : '.'), `decimal mark of ${l}`);
        return [fields[0].slice(0, 19).replace('T', ' '), Number(fields[1].replace(',', '.'))];
      });
      assert.equal(got.length, expected.length, `${format}: rows`);
      got.forEach(([t, v], i) => {
        assert.equal(t, expected[i][0], `${format}: time of row ${i}`);
        assert.ok(Math.abs(v - expected[i][1]) < 0.001, `${format}: row ${i}: ${v} against ${expected[i][1]}`);
      });
    }
  });

  test('a rename queued from the page is served by the running server; a unit off line keeps it waiting', async () => {
    await openOverview();
    const replies = [];
    const collect = async (r) => {
      if (/\/api\/requests\/\d+$/.test(r.url())) replies.push(await r.json());
    };
    page.on('response', collect);
    try {
      await card(unitA.serial).locator('tr.sensor[data-sensor="2"]').getByRole('button', { name: 'Μετονομασία αισθητήρα' }).click();
      await page.fill('dialog input[name="name"]', 'Ψυγείο εμβολίων');
      await page.getByRole('button', { name: 'Αποστολή' }).click();
      const status = page.locator('dialog .request-status');
      await page.locator('dialog .request-status.status-ok').waitFor({ timeout: 20_000 });
      const last = replies.at(-1);
      assert.equal(last.completed, true);
      assert.equal(last.reply, 1);
      assert.equal(await status.textContent(), last.replyText);
      const [[reply, completed]] = site.db.run(`SELECT TrmReq_Requestreply, TrmReq_Requestcompleted
        FROM Terminal_Requests WHERE TrmReq_Id = ${Number(last.id)}`);
      assert.deepEqual([reply, completed], ['1', '1']);
      assert.deepEqual(site.db.run(`SELECT SeI_Sensorname FROM Sensors_Info WHERE SeI_SyI_Serialnumber = ${q(unitA.serial)}
        AND SeI_Sensornumber = 2`), [['Ψυγείο εμβολίων']]);
      await page.getByRole('button', { name: 'Κλείσιμο' }).click();
      await card(unitA.serial).locator('tr.sensor[data-sensor="2"] .sensor-name a', { hasText: 'Ψυγείο εμβολίων' }).waitFor({ timeout: 5000 });

      // The server kept it in the unit's history of changes, with its reply.
      await card(unitA.serial).getByRole('link', { name: 'Αλλαγές' }).click();
      const served = page.locator(`article.change[data-kind="request"]`, { hasText: '«Ψυγείο εμβολίων»' });
      await served.waitFor({ timeout: 5000 });
      assert.match(await served.textContent(), /Εκτελέστηκε/);
      assert.match(await served.locator('.who').textContent(), new RegExp(`terminal request ${Number(last.id)}$`));
      await openOverview();

      await card(offline.serial).getByRole('button', { name: 'Μετονομασία μονάδας' }).click();
      await page.fill('dialog input[name="name"]', 'Αποθήκη Β');
      await page.getByRole('button', { name: 'Αποστολή' }).click();
      await status.filter({ hasText: 'Σε αναμονή…' }).filter({ hasText: 'εκτός σύνδεσης' }).waitFor({ timeout: 5000 });
      // The page goes on asking: its next answer still has the request waiting.
      const asked = replies.length;
      await waitFor('the page to ask for the request again', () => replies.length > asked, 5000, 50);
      assert.equal(replies.at(-1).completed, false);
      assert.equal(replies.at(-1).unitOnline, false);
      assert.match(await status.textContent(), /Σε αναμονή…/);
      await page.getByRole('button', { name: 'Κλείσιμο' }).click();
    } finally {
      page.off('response', collect);
    }
  });

  test('a unit command sends its security code once and shows it nowhere', async () => {
    const code = '70517';
    const carried = [];
    const watch = (r) => {
      if (r.url().includes(code) || (r.postData() ?? '').includes(code)) carried.push(`${r.method()} ${r.url()}`);
    };
    page.on('request', watch);
    try {
      await openOverview();
      await card(unitB.serial).getByRole('button', { name: 'Εντολή…' }).click();
      await page.selectOption('dialog select[name="kind"]', 'switch');
      const field = page.locator('dialog input[name="code"]');
      assert.equal(await field.getAttribute('type'), 'password');
      await field.fill(code);
      await page.getByRole('button', { name: 'Αποστολή' }).click();
      assert.equal(await field.inputValue(), '');
      await page.locator('dialog .request-status.status-ok, dialog .request-status.status-bad').waitFor({ timeout: 20_000 });
      assert.ok(!(await page.content()).includes(code));
      assert.deepEqual(carried, ['POST ' + new URL('/api/requests', site.url).href]);
      await page.getByRole('button', { name: 'Κλείσιμο' }).click();
    } finally {
      page.off('request', watch);
    }
  });

  test('the event log pages newest first and filters by kind, as the database counts', async () => {
    await page.goto(`${site.url}#/events`);
    await page.locator('table.events tbody tr').first().waitFor();
    const csv = new URL(await page.locator('a.csv').getAttribute('href'), site.url);
    const from = Number(csv.searchParams.get('from'));
    const to = Number(csv.searchParams.get('to'));
    assert.ok(to - from >= 30 * DAY - HOUR);
    const count = (where) => Number(site.db.run(`SELECT COUNT(*) FROM Events WHERE Event_Datetime >= '${siteClock(from)}'
      AND Event_Datetime < '${siteClock(to)}' ${where}`)[0][0]);
    // The units log on meanwhile: the page and the database agree once both have read.
    const total = await waitFor('the event count', async () => {
      const text = await page.locator('.events-info').textContent();
      const n = count('');
      return text === `Συμβάντα: ${n}` && n;
    }, 10_000);
    const pages = Math.ceil(total / 50);
    assert.ok(pages >= 2, `${total} events`);
    assert.equal(await page.locator('.page-text').textContent(), `Σελίδα 1 από ${pages}`);
    const times = async () => page.locator('table.events td.time').allTextContents();
    const first = await times();
    assert.equal(first.length, 50);
    const [[newest]] = site.db.run('SELECT MAX(Event_Datetime) FROM Events');
    const shownNewest = await page.evaluate((t) => new Intl.DateTimeFormat('el-GR', { day: '2-digit', month: '2-digit',
      year: 'numeric', hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23', timeZone: 'UTC' })
      .format(Date.parse(`${t.replace(' ', 'T')}Z`)), newest.slice(0, 19));
    assert.equal(first[0], shownNewest, 'the newest event first, at the site\'s wall clock');

    await page.getByRole('button', { name: 'Επόμενη ›' }).click();
    await page.locator('.page-text', { hasText: `Σελίδα 2 από ${pages}` }).waitFor();
    assert.notDeepEqual(await times(), first);

    await page.selectOption('select[name="kind"]', 'sensor');
    await page.getByRole('button', { name: 'Εμφάνιση' }).click();
    await waitFor('the sensor events', async () => {
      const text = await page.locator('.events-info').textContent();
      return text === `Συμβάντα: ${count('AND Event_EventSource <> 21')}`;
    }, 10_000);
    assert.equal(await page.locator('.page-text').textContent().then((t) => t.startsWith('Σελίδα 1 ')), true);
  });

  test('a report shows exactly the unit\'s excursion and gap, prints on A4 with its header, and its PDF and CSV agree', async () => {
    const to = Math.floor(Date.now() / MINUTE) * MINUTE - 10 * MINUTE;
    const from = to - 12 * HOUR;
    // The records either side of the gap, as the database holds them.
    const around = (op, order) => site.db.run(`SELECT Rec_Datetime FROM Records
      WHERE Rec_SyI_Serialnumber = ${q(unitA.serial)} AND Rec_SeI_Sensornumber = 1
      AND Rec_Datetime ${op} '${siteClock(Date.now() - (GAP.minutesAgo - GAP.minutes / 2) * MINUTE)}'
      ORDER BY Rec_Datetime ${order} LIMIT 1`)[0][0].slice(0, 19);
    const gapFrom = around('<', 'DESC');
    const gapTo = around('>', 'ASC');
    const answer = page.waitForResponse((r) => r.url().includes('/api/report?'));
    await page.goto(`${site.url}#/report/${unitA.serial}?sensor=1&from=${from}&to=${to}`);
    const report = await (await answer).json();
    await page.locator('.report-sensor[data-sensor="1"] table.days').waitFor();
    const [sensor] = report.sensors;

    // Every stored reading outside the limits (30 and 2) lies inside an excursion shown.
    const outside = site.db.run(`SELECT Rec_Datetime, Rec_Value FROM Records
      WHERE Rec_SyI_Serialnumber = ${q(unitA.serial)} AND Rec_SeI_Sensornumber = 1
      AND Rec_Datetime >= '${siteClock(from)}' AND Rec_Datetime < '${siteClock(to)}'
      AND (Rec_Value > 30 OR Rec_Value < 2)`);
    assert.ok(outside.some(([, v]) => Math.abs(Number(v) - SPIKE.value) < 0.01), 'the spike is in the period');
    // The saw-tooth stays inside the limits: the spike is the only excursion, one
    // minute long, and the unit's gap the only gap.
    assert.equal(outside.length, 1);
    assert.equal(sensor.excursions.length, 1, JSON.stringify(sensor.excursions));
    const [spike] = sensor.excursions;
    assert.ok(Math.abs(spike.extreme - SPIKE.value) < 0.001, `${spike.extreme}`);
    assert.equal(spike.side, 'above');
    assert.equal(spike.seconds, 60);
    assert.equal(siteClock(Date.parse(spike.start)), outside[0][0].slice(0, 19));
    assert.deepEqual(sensor.gaps.map((g) => [siteClock(Date.parse(g.start)), siteClock(Date.parse(g.end))]), [[gapFrom, gapTo]]);
    assert.equal(sensor.missing, GAP.minutes);
    const rows = page.locator('.report-sensor[data-sensor="1"] table.excursions tbody tr');
    assert.equal(await rows.count(), sensor.excursions.length);
    assert.ok((await rows.allTextContents()).some((t) => t.includes(`${reading.format(SPIKE.value)} °C`)));
    assert.equal(await page.locator('.report-sensor[data-sensor="1"] table.days tbody tr').count(), sensor.days.length);

    // On paper: no navigation, the header and a page number on every page.
    const printed = pdfPages(await page.pdf({ format: 'A4', preferCSSPageSize: true }));
    for (const [i, text] of printed.entries()) {
      assert.ok(text.includes(`Αναφορά καταγραφών`) && text.includes(unitA.name), `header on page ${i + 1}`);
      assert.ok(text.includes(`Σελίδα ${i + 1} από ${printed.length}`), `number on page ${i + 1}: ${text}`);
    }
    const all = printed.join('\n');
    assert.ok(!all.includes('Εμφάνιση') && !all.includes('Επισκόπηση'), 'no controls on paper');
    assert.ok(all.includes('Εκτροπές') && all.includes('Τι δεν γνωρίζει η αναφορά'));

    // The program's own PDF and CSV of the same report.
    const query = `serial=${unitA.serial}&sensor=1&from=${from}&to=${to}`;
    const pdf = await page.request.get(`${site.url}export/report.pdf?${query}`);
    assert.equal(pdf.headers()['content-type'], 'application/pdf');
    const own = pdfPages(await pdf.body()).join('\n');
    assert.ok(own.includes(unitA.name) && own.includes(`${SPIKE.value.toFixed(2)} °C`), own);
    const csv = (await (await page.request.get(`${site.url}export/report.csv?${query}&format=comma`)).text())
      .replace(/^\uFEFF/, '').split('\r\n');
    const title = csv.findIndex((l) => l.startsWith('Εκτροπές:') || l.startsWith('"Εκτροπές:'));
    assert.ok(title > 0, csv.join('\n'));
    const lines = csv.slice(title + 2, csv.indexOf('', title));
    assert.deepEqual(lines.map((l) => l.split(',').slice(0, 2)), sensor.excursions.map((e) => [e.start, e.end]));
  });

  test('screenshots for the README', { skip: process.env.VELTRANO_SCREENSHOTS !== '1' || onPostgres }, async () => {
    await page.setViewportSize({ width: 1400, height: 900 });
    await openOverview();
    await page.getByText('Ο διακομιστής εξυπηρετεί τη βάση δεδομένων.').waitFor();
    await page.screenshot({ path: path.join(sourceDir, 'docs', 'web-overview.png') });
    await page.goto(`${site.url}#/chart/${unitA.serial}?sensors=1`);
    await page.locator('svg.chart path.series').first().waitFor();
    await chartAfter(() => page.getByRole('button', { name: '24 ώρες' }).click());
    await page.screenshot({ path: path.join(sourceDir, 'docs', 'web-chart.png') });
    const to = Math.floor(Date.now() / HOUR) * HOUR;
    await page.goto(`${site.url}#/report/${unitA.serial}?sensor=1&from=${to - 12 * HOUR}&to=${to}`);
    await page.locator('.report-sensor table.days').waitFor();
    await page.screenshot({ path: path.join(sourceDir, 'docs', 'web-report.png') });
  });

  test('the banner says so when no server serves the database any more', async () => {
    await openOverview();
    await page.getByText('Ο διακομιστής εξυπηρετεί τη βάση δεδομένων.').waitFor();
    site.processes.server.kill('SIGTERM');
    await site.processes.server.exited;
    const banner = page.locator('#banner.banner-bad', { hasText: 'Κανένας διακομιστής δεν εξυπηρετεί τη βάση δεδομένων από' });
    await banner.waitFor({ timeout: 20_000 });
  });
});
