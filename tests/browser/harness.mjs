// A whole site for the browser tests: simulated units on pseudo-terminals, registered
// in a fresh database (the encrypted file, or a schema of its own in the PostgreSQL
// cluster that ./test.sh starts), the headless server polling them, veltrano-web in
// front of the database, and Debian's Chromium. Everything started here is stopped
// again, however the run ends.

import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(process.env.VELTRANO_SOURCE_DIR ?? path.join(here, '..', '..'));
export const buildDir = path.resolve(process.env.VELTRANO_BUILD_DIR ?? path.join(sourceDir, 'build'));
export const onPostgres = process.env.VELTRANO_BROWSER_DATABASE === 'postgresql';

// The units keep standard time UTC+2 with the European summer time: Athens' clock.
export const siteZone = 'Europe/Athens';

// The file's key, as scripts/demo-units.sh keys it.
const fileKey = "PRAGMA key='q4m9xvt2hd7rw0pz';";
const COLUMN = '\x1f';
const ROW = '\x1e';
const NULL = '\x15';

const children = new Set();
const folders = new Set();

// A child that has not ended by the time this process does is killed outright, and
// the run's folders go with it.
process.on('exit', () => {
  for (const child of children) child.kill('SIGKILL');
  for (const folder of folders) fs.rmSync(folder, { recursive: true, force: true });
});
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => process.exit(1));
}

function start(program, args, env) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  child.output = '';
  const keep = (chunk) => { child.output += chunk.toString(); };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  child.exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      children.delete(child);
      resolve({ code, signal });
    });
  });
  children.add(child);
  return child;
}

// SIGTERM, then SIGKILL when it does not end in time.
async function stop(child, graceMs = 10_000) {
  if (!children.has(child)) return;
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), graceMs);
  await child.exited;
  clearTimeout(timer);
}

export const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// Polls until `check` gives something truthy; throws with `what` after the deadline.
export async function waitFor(what, check, timeoutMs = 30_000, everyMs = 200) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await sleep(everyMs);
  }
}

async function waitForOutput(child, pattern, what, timeoutMs) {
  return waitFor(what, () => {
    if (!children.has(child)) throw new Error(`${what}: the program ended:\n${child.output}`);
    return child.output.match(pattern);
  }, timeoutMs, 50);
}

function parseRows(text) {
  return text.split(ROW).filter((r, i, all) => i < all.length - 1 || r.trim() !== '')
    .map((r) => r.replace(/^\n/, '').split(COLUMN).map((v) => (v === NULL ? null : v)));
}

function sqlText(v) {
  return `'${String(v).replaceAll("'", "''")}'`;
}

// The encrypted file through the sqlcipher tool, beside the running server.
class FileDatabase {
  constructor(dataDir) {
    this.file = path.join(dataDir, 'vtdb.db');
    this.location = ['--data-dir', dataDir];
  }

  run(sql) {
    const input = [fileKey, '.timeout 10000', '.mode list', `.separator ${COLUMN} ${ROW}`,
      `.nullvalue ${NULL}`, "SELECT 'rows';", `${sql.trim().replace(/;$/, '')};`, ''].join('\n');
    const r = spawnSync('sqlcipher', ['-bail', this.file], { input, encoding: 'utf8' });
    if (r.status !== 0 || r.stderr.trim()) throw new Error(`sqlcipher: ${r.stderr || r.error}\n${sql}`);
    const start = r.stdout.indexOf(`rows${ROW}`);
    return parseRows(r.stdout.slice(start + 5));
  }

  async close() {}
}

// A schema of the test's own in the cluster, through psql; dropped at the end.
class PostgresDatabase {
  constructor() {
    const cluster = process.env.VELTRANO_TEST_POSTGRES;
    if (!cluster) {
      throw new Error('VELTRANO_TEST_POSTGRES is not set: run the tests with ./test.sh, which starts a PostgreSQL cluster for them');
    }
    this.cluster = cluster;
    this.schema = `browser_${process.pid}_${Date.now() % 100000}`;
    this.psql(this.cluster, `CREATE SCHEMA ${this.schema}`);
    // The server's and the terminal's tables land in the schema through the search path.
    this.conninfo = /^postgres(ql)?:\/\//.test(cluster)
      ? `${cluster}${cluster.includes('?') ? '&' : '?'}options=-c%20search_path%3D${this.schema}`
      : `${cluster} options='-c search_path=${this.schema}'`;
    this.location = ['--database', this.conninfo];
  }

  psql(conninfo, sql) {
    const r = spawnSync('psql', [conninfo, '-X', '-q', '-A', '-t', '-v', 'ON_ERROR_STOP=1',
      '-F', COLUMN, '-R', ROW, '-P', `null=${NULL}`, '-f', '-'], { input: sql, encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`psql: ${r.stderr || r.error}\n${sql}`);
    return parseRows(r.stdout.replace(/\n$/, ''));
  }

  run(sql) {
    return this.psql(this.conninfo, sql);
  }

  async close() {
    this.psql(this.cluster, `DROP SCHEMA ${this.schema} CASCADE`);
  }
}

// The rows a search writes for one unit: every input and mains input of its model,
// the first `used` inputs and the first mains input in use.
function registrationSql(u) {
  const inputs = u.model.startsWith('VELTRANO-1') ? 20 : 8;
  const mains = u.model.startsWith('VELTRANO-1') ? 4 : 2;
  const sensors = [];
  for (let i = 1; i <= inputs; i++) {
    sensors.push(`(${sqlText(u.serial)}, ${i}, 0, 30.0, 2.0, 1, 1, ${sqlText(u.sensorNames?.[i] ?? '')}, ${i <= u.used ? 1 : 0}, 0, 0, 0)`);
  }
  const powers = [];
  for (let i = 1; i <= mains; i++) powers.push(`(${sqlText(u.serial)}, ${i}, '', ${i === 1 ? 1 : 0})`);
  return `
INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Model, SyI_Softver, SyI_Hardver, SyI_Commport,
  SyI_Baudrate, SyI_Locationnumber, SyI_Systemname, SyI_Online, SyI_Used,
  SyI_EventsTable_Pagebyteswritten, SyI_EventsTable_Lastpagesn, SyI_EventsTable_LastrecSN)
  VALUES (${sqlText(u.serial)}, ${sqlText(u.model)}, ${sqlText(u.softver)}, '1.0', ${u.com}, ${u.baud},
  ${u.com}, ${sqlText(u.name)}, 0, 1, 0, 0, 0);
INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensortype, SeI_Maxlimit,
  SeI_Minlimit, SeI_Maxlimitused, SeI_Minlimitused, SeI_Sensorname, SeI_Used,
  SeI_RecordsTable_Pagebyteswritten, SeI_RecordsTable_Lastpagesn, SeI_RecordsTable_LastrecSN)
  VALUES ${sensors.join(',\n  ')};
INSERT INTO Powermonitoring_Info (PmI_SyI_Serialnumber, PmI_Powernumber, PmI_Powername, PmI_Used)
  VALUES ${powers.join(', ')};
`;
}

// True once the server has copied every event and record the unit's memory held at
// its last visit (the copy's cursors stand where the unit said its files end).
function drained(db, u) {
  const s = sqlText(u.serial);
  const [[events]] = db.run(`SELECT COUNT(*) FROM Systems_Info INNER JOIN Systems_Current_Condition
    ON SyCC_SyI_Serialnumber = SyI_Serialnumber WHERE SyI_Serialnumber = ${s} AND SyI_Online = 1
    AND SyI_EventsTable_Lastpagesn = SyCC_EventsFile_Lastpagesn
    AND SyI_EventsTable_Pagebyteswritten = SyCC_EventsFile_Pagebyteswritten`);
  const [[records]] = db.run(`SELECT COUNT(*) FROM Sensors_Info INNER JOIN Sensors_Current_Condition
    ON SeCC_SyI_Serialnumber = SeI_SyI_Serialnumber AND SeCC_Sensornumber = SeI_Sensornumber
    WHERE SeI_SyI_Serialnumber = ${s} AND SeI_Used = 1
    AND SeI_RecordsTable_Lastpagesn = SeCC_Lastpagesn
    AND SeI_RecordsTable_Pagebyteswritten = SeCC_Pagebyteswritten`);
  return Number(events) === 1 && Number(records) === u.used;
}

// units: { serial, model, softver, com, baud, name, used, sim } where sim holds the
// simulator's further keys (interval=1, spike=..., ...); a unit without sim is
// registered on a port that leads nowhere, so it stays off line and the server never
// writes its rows.
export async function startSite(units) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrano-browser-'));
  folders.add(tmp);
  const dataDir = path.join(tmp, 'data');
  const home = path.join(tmp, 'home');
  fs.mkdirSync(dataDir);
  fs.mkdirSync(home);
  // The programs' preferences stay in the run's folder, away from the user's.
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'), QT_QPA_PLATFORM: 'offscreen' };
  const site = { tmp, dataDir, units, processes: {}, db: null };
  site.stop = async () => {
    for (const name of ['web', 'server', 'sim']) {
      if (site.processes[name]) await stop(site.processes[name]);
    }
    await site.db?.close();
    fs.rmSync(tmp, { recursive: true, force: true });
    folders.delete(tmp);
  };
  try {
    const simulated = units.filter((u) => u.sim);
    const sim = start(path.join(buildDir, 'veltrano-sim'), simulated.flatMap((u) => ['--unit',
      [`com=${u.com}`, `serial=${u.serial}`, `model=${u.model}`, `softver=${u.softver}`, `baud=${u.baud}`,
        `inputs=${u.used}`, ...u.sim].join(',')]), env);
    site.processes.sim = sim;
    await waitForOutput(sim, new RegExp(`(COM\\d+=\\S+\\n){${simulated.length}}`), 'the simulator\'s ports', 10_000);
    const ports = [...sim.output.matchAll(/^(COM\d+)=(\S+)$/gm)].map((m) => ['--port', `${m[1]}=${m[2]}`]).flat();
    for (const u of units.filter((x) => !x.sim)) ports.push('--port', `COM${u.com}=${path.join(tmp, 'no-device')}`);

    site.db = onPostgres ? new PostgresDatabase() : new FileDatabase(dataDir);
    // The server keeps its lock in the data folder whichever the database.
    const serverLocation = onPostgres ? ['--data-dir', dataDir, ...site.db.location] : site.db.location;
    // A first start makes the database's tables, then refuses to connect: no unit yet.
    const first = spawnSync(path.join(buildDir, 'veltrano-server'), ['--headless', '--connect', ...serverLocation],
      { env, encoding: 'utf8', timeout: 60_000 });
    if (first.status !== 1) throw new Error(`the first start of the server ended with ${first.status}: ${first.stderr}`);
    site.db.run(units.map(registrationSql).join('\n'));

    const server = start(path.join(buildDir, 'veltrano-server'), ['--headless', '--connect', ...serverLocation, ...ports], env);
    site.processes.server = server;
    for (const u of simulated) {
      await waitFor(`the server to copy the memory of ${u.serial}\n${server.output}`, () => {
        if (!children.has(server)) throw new Error(`the server ended:\n${server.output}`);
        return drained(site.db, u);
      }, 90_000, 250);
    }

    const web = start(path.join(buildDir, 'veltrano-web'), [...site.db.location, '--listen', '127.0.0.1:0', '--time-zone', siteZone], env);
    site.processes.web = web;
    const [address] = await waitForOutput(web, /http:\/\/127\.0\.0\.1:\d+\//, 'the address of veltrano-web', 20_000);
    site.url = address;
    return site;
  } catch (e) {
    await site.stop();
    throw e;
  }
}

// Chromium as installed by the system, with a profile of its own; the browser's own
// zone is far from the site's, so that every time shown must come from the site's zone.
export async function startBrowser(tmp) {
  const profile = fs.mkdtempSync(path.join(tmp, 'chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    locale: 'el-GR',
    timezoneId: 'America/New_York',
    viewport: { width: 1400, height: 900 },
    acceptDownloads: true,
  });
  const page = context.pages()[0] ?? await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('dialog', (d) => { problems.push(`a dialog opened: ${d.message()}`); d.dismiss(); });
  return { context, page, problems, close: () => context.close() };
}
