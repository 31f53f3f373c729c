// The overview of 10 units of 20 sensors in a real browser: the time from the start of
// the navigation until every sensor's reading is in the page, and until the frame that
// shows them is painted. Goal: painted within 1 s. Run by hand (not in ctest):
//
//   node bench/web_paint.mjs [BUILD_DIR] [RUNS]     (default build, 5 runs; medians)
//
// BUILD_DIR's web_bench --overview writes a keyed database in a folder of its own (the
// units, their sensors and current conditions, through the store) and BUILD_DIR's
// veltrano-web serves it (--listen 127.0.0.1:0 --time-zone Europe/Athens). The browser
// is Debian's Chromium (/usr/bin/chromium) driven by the playwright-core of
// tests/browser (scripts/install-deps.sh installs both). Each run opens the page in a
// new browser context, with an empty cache as on a first visit. The times are the
// page's own (performance.now(), from the start of its navigation): the readings are in
// the page when a sensor row with its value is there for every sensor, and painted
// when the frame after that has been drawn (a task queued from requestAnimationFrame).

import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const buildDir = path.resolve(process.argv[2] ?? path.join(root, 'build'));
const runs = Math.max(1, Number(process.argv[3] ?? 5) || 5);
const UNITS = 10;
const SENSORS = UNITS * 20;
const GOAL_MS = 1000;
const CHROMIUM = '/usr/bin/chromium';

function fail(message) {
  console.error(`web_paint: ${message}`);
  process.exit(1);
}

function playwright() {
  const require = createRequire(path.join(root, 'tests/browser/package.json'));
  try {
    return require('playwright-core');
  } catch {
    return fail('playwright-core is missing from tests/browser/node_modules: run '
      + 'scripts/install-deps.sh, or npm ci in tests/browser');
  }
}

const { chromium } = playwright();
if (!fs.existsSync(CHROMIUM)) fail(`${CHROMIUM} is missing: run scripts/install-deps.sh`);
for (const program of ['web_bench', 'veltrano-web']) {
  if (!fs.existsSync(path.join(buildDir, program))) fail(`${buildDir}/${program} is not built`);
}

// Marks, in the page, when every sensor's reading is there and when that is painted.
function watchReadings(count) {
  const done = () => document.querySelectorAll('tr.sensor td.value:not([data-value=""])').length === count
    && document.querySelectorAll('tr.sensor').length === count;
  const observer = new MutationObserver(() => {
    if (window.readingsAt !== undefined || !done()) return;
    window.readingsAt = performance.now();
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => { window.paintedAt = performance.now(); }, 0));
  });
  observer.observe(document, { childList: true, subtree: true, attributes: true });
}

async function startWeb(dataDir) {
  const web = spawn(path.join(buildDir, 'veltrano-web'),
    ['--data-dir', dataDir, '--listen', '127.0.0.1:0', '--time-zone', 'Europe/Athens'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  web.stderr.on('data', (chunk) => { output += chunk; });
  const url = await new Promise((resolve, reject) => {
    let line = '';
    web.stdout.on('data', (chunk) => {
      line += chunk;
      const found = line.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (found) resolve(found[0]);
    });
    web.on('exit', () => reject(new Error(`veltrano-web ended: ${output.trim()}`)));
    setTimeout(() => reject(new Error(`veltrano-web printed no address: ${output.trim()}`)), 20_000);
  });
  return { web, url };
}

async function paintOnce(browser, url) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 }, locale: 'el-GR' });
  try {
    const page = await context.newPage();
    await page.addInitScript(watchReadings, SENSORS);
    await page.goto(url, { waitUntil: 'commit' });
    await page.waitForFunction(() => window.paintedAt !== undefined, null, { timeout: 30_000 });
    return await page.evaluate(() => {
      const [navigation] = performance.getEntriesByType('navigation');
      return {
        document: navigation.responseEnd,
        domReady: navigation.domContentLoadedEventEnd,
        readings: window.readingsAt,
        painted: window.paintedAt,
      };
    });
  } finally {
    await context.close();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1).padStart(9)} ms`;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'web-paint-'));
let web = null;
let browser = null;
try {
  const fill = spawnSync(path.join(buildDir, 'web_bench'), ['--overview', work], { encoding: 'utf8' });
  if (fill.status !== 0) throw new Error(`web_bench --overview failed: ${fill.stderr.trim()}`);
  let url;
  ({ web, url } = await startWeb(work));
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const all = [];
  console.log(`the overview of ${UNITS} units of ${SENSORS / UNITS} sensors in Chromium, `
    + `${runs} runs, each in a new context; times from the start of the navigation`);
  console.log(`${'run'.padEnd(5)}${'document'.padStart(12)}${'DOM ready'.padStart(12)}`
    + `${'readings'.padStart(12)}${'painted'.padStart(12)}`);
  for (let i = 1; i <= runs; ++i) {
    const t = await paintOnce(browser, url);
    all.push(t);
    console.log(`${String(i).padEnd(5)}${ms(t.document)}${ms(t.domReady)}${ms(t.readings)}${ms(t.painted)}`);
  }
  const pick = (field) => median(all.map((t) => t[field]));
  const painted = pick('painted');
  console.log(`${'median'.padEnd(5)}${ms(pick('document'))}${ms(pick('domReady'))}${ms(pick('readings'))}`
    + `${ms(painted)}`);
  const verdict = painted < GOAL_MS ? 'met' : `missed by ${(100 * (painted / GOAL_MS - 1)).toFixed(1)}%`;
  console.log(`painted overview: ${painted.toFixed(1)} ms against a goal of < ${GOAL_MS} ms: ${verdict}`);
} catch (e) {
  fail(e.message);
} finally {
  if (browser) await browser.close();
  if (web) {
    web.kill('SIGTERM');
    await new Promise((resolve) => { web.on('exit', resolve); setTimeout(resolve, 10_000); });
  }
  fs.rmSync(work, { recursive: true, force: true });
}
