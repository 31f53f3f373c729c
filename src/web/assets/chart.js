// Time-series chart drawn as SVG: one path per sensor, limits as dashed lines, time
// axis in the site's time zone, drag to select a period. Points are UTC milliseconds,
// so the axis stays right across summer-time changes whatever the browser's own zone.

const SVG = 'http://www.w3.org/2000/svg';
const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
// Shortest period a selection zooms to.
const MIN_SPAN = 2 * MINUTE;

function svg(tag, attrs = {}, text) {
  const node = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  if (text !== undefined) node.textContent = text;
  return node;
}

const formatters = new Map();
// Intl formatters are slow to make and are needed for every label: one per zone and kind.
export function formatter(timeZone, kind) {
  const key = `${timeZone}|${kind}`;
  let f = formatters.get(key);
  if (!f) {
    const options = {
      parts: { year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric',
        minute: 'numeric', second: 'numeric', hourCycle: 'h23' },
      dateTime: { day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit',
        minute: '2-digit', second: '2-digit', hourCycle: 'h23' },
      dateTimeShort: { day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit',
        minute: '2-digit', hourCycle: 'h23' },
      time: { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' },
      dayMonth: { day: '2-digit', month: '2-digit' },
      date: { day: '2-digit', month: '2-digit', year: 'numeric' },
      monthYear: { month: 'short', year: 'numeric' },
    }[kind];
    f = new Intl.DateTimeFormat('el-GR', { ...options, timeZone });
    formatters.set(key, f);
  }
  return f;
}

// Wall-clock fields of an instant in a zone, as if that wall clock were UTC.
export function localMs(ms, timeZone) {
  const p = {};
  for (const part of formatter(timeZone, 'parts').formatToParts(ms)) p[part.type] = part.value;
  return Date.UTC(+p.year, +p.month - 1, +p.day, +p.hour % 24, +p.minute, +p.second)
    + (ms % 1000 + 1000) % 1000;
}

// The instant at which the zone's wall clock reads `local` (an hour skipped in spring
// is taken after the change, an hour shown twice in autumn as its first showing).
export function utcFromLocal(local, timeZone) {
  let guess = local - (localMs(local, timeZone) - local);
  for (let i = 0; i < 2; i++) {
    const next = local - (localMs(guess, timeZone) - guess);
    if (next === guess) break;
    guess = next;
  }
  const earlier = guess - HOUR;
  return localMs(earlier, timeZone) === local ? earlier : guess;
}

// Round numbers for the value axis: about `count` steps over [lo, hi].
function valueTicks(lo, hi, count) {
  if (!(hi > lo)) {
    const pad = Math.max(1, Math.abs(lo) * 0.05);
    lo -= pad;
    hi += pad;
  }
  const raw = (hi - lo) / count;
  const magnitude = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 2.5, 5, 10].map((m) => m * magnitude).find((s) => s >= raw);
  const start = Math.floor(lo / step) * step;
  const end = Math.ceil(hi / step) * step;
  const ticks = [];
  for (let v = start; v <= end + step / 2; v += step) ticks.push(+v.toFixed(10));
  return { min: start, max: end, ticks, step };
}

const TIME_STEPS = [
  MINUTE, 2 * MINUTE, 5 * MINUTE, 10 * MINUTE, 15 * MINUTE, 30 * MINUTE,
  HOUR, 2 * HOUR, 3 * HOUR, 6 * HOUR, 12 * HOUR, DAY, 2 * DAY, 7 * DAY,
].map((ms) => ({ ms }))
  .concat([1, 2, 3, 6, 12].map((months) => ({ months })));

function stepLength(step) {
  return step.ms ?? step.months * 30 * DAY;
}

// Tick instants between from and to, on whole steps of the site's wall clock.
function timeTicks(from, to, maxTicks, timeZone) {
  const step = TIME_STEPS.find((s) => (to - from) / stepLength(s) <= maxTicks)
    ?? TIME_STEPS[TIME_STEPS.length - 1];
  const ticks = [];
  const localFrom = localMs(from, timeZone);
  const localTo = localMs(to, timeZone);
  if (step.months) {
    const d = new Date(localFrom);
    let y = d.getUTCFullYear();
    let m = d.getUTCMonth() + (localFrom > Date.UTC(y, d.getUTCMonth(), 1) ? 1 : 0);
    m = Math.ceil(m / step.months) * step.months;
    if (m >= 12) { y += 1; m -= 12; }
    for (;;) {
      const local = Date.UTC(y, m, 1);
      if (local > localTo) break;
      ticks.push(utcFromLocal(local, timeZone));
      m += step.months;
      if (m >= 12) { y += 1; m -= 12; }
    }
  } else {
    // Whole steps of the wall clock counted from the epoch: the same instants keep
    // their labels while the period moves.
    let local = Math.ceil(localFrom / step.ms) * step.ms;
    for (; local <= localTo; local += step.ms) {
      const t = utcFromLocal(local, timeZone);
      if (t >= from && t <= to && t !== ticks[ticks.length - 1]) ticks.push(t);
    }
  }
  return { step, ticks };
}

function tickLabel(t, prev, step, timeZone) {
  if (step.months) return [formatter(timeZone, 'monthYear').format(t)];
  if (step.ms >= DAY) return [formatter(timeZone, 'dayMonth').format(t)];
  const time = formatter(timeZone, 'time').format(t);
  const day = formatter(timeZone, 'dayMonth').format(t);
  if (prev === undefined || formatter(timeZone, 'dayMonth').format(prev) !== day) return [time, day];
  return [time];
}

const numberFormats = new Map();
// Greek number form (decimal comma); a reading keeps one or two decimals.
export function formatNumber(v, decimals) {
  const key = decimals ?? 'reading';
  let f = numberFormats.get(key);
  if (!f) {
    f = new Intl.NumberFormat('el-GR', decimals === undefined
      ? { minimumFractionDigits: 1, maximumFractionDigits: 2 }
      : { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
    numberFormats.set(key, f);
  }
  return f.format(v);
}

function decimalsOf(step) {
  const text = String(step);
  return text.includes('.') ? Math.min(4, text.split('.')[1].length) : 0;
}

let clipCounter = 0;

export class Chart {
  // host: an empty element whose width the chart fills. onZoom(from, to) is called
  // with the period the user selected by dragging.
  constructor(host, { timeZone, onZoom }) {
    this.host = host;
    this.timeZone = timeZone;
    this.onZoom = onZoom;
    this.height = 380;
    this.margin = { top: 16, right: 20, bottom: 46, left: 62 };
    this.data = null;
    this.clipId = `plot-clip-${++clipCounter}`;
    this.svg = svg('svg', { class: 'chart', role: 'img', 'aria-label': 'Διάγραμμα μετρήσεων' });
    this.readout = document.createElement('div');
    this.readout.className = 'chart-readout';
    this.readout.setAttribute('aria-live', 'off');
    host.replaceChildren(this.svg, this.readout);
    this.drag = null;
    this.svg.addEventListener('pointerdown', (e) => this.pointerDown(e));
    this.svg.addEventListener('pointermove', (e) => this.pointerMove(e));
    this.svg.addEventListener('pointerup', (e) => this.pointerUp(e));
    this.svg.addEventListener('pointercancel', () => this.cancelDrag());
    this.svg.addEventListener('pointerleave', () => { if (!this.drag) this.hideCursor(); });
    this.keyHandler = (e) => { if (e.key === 'Escape') this.cancelDrag(); };
    document.addEventListener('keydown', this.keyHandler);
  }

  destroy() {
    document.removeEventListener('keydown', this.keyHandler);
  }

  get width() {
    return Math.max(this.margin.left + this.margin.right + 100, Math.floor(this.host.clientWidth));
  }

  // Pixel columns of the plot: the width to ask the server for.
  get plotWidth() {
    return Math.min(4000, this.width - this.margin.left - this.margin.right);
  }

  // data: the answer of /api/chart.
  draw(data) {
    this.data = data;
    this.samples = data.series.map((s) => s.points.filter((p) => p));
    const W = this.width;
    const H = this.height;
    const { top, right, bottom, left } = this.margin;
    const plot = { x: left, y: top, w: W - left - right, h: H - top - bottom };
    this.plot = plot;

    let lo = Infinity;
    let hi = -Infinity;
    for (const s of data.series) {
      for (const p of s.points) {
        if (!p) continue;
        if (p[1] < lo) lo = p[1];
        if (p[1] > hi) hi = p[1];
      }
      for (const v of [s.limits?.min, s.limits?.max]) {
        if (v === null || v === undefined) continue;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
    }
    const hasData = this.samples.some((list) => list.length > 0);
    if (!Number.isFinite(lo)) { lo = 0; hi = 1; }
    const y = valueTicks(lo, hi, Math.max(3, Math.round(plot.h / 55)));
    const { from, to } = data;
    const xOf = (t) => plot.x + ((t - from) / (to - from)) * plot.w;
    const yOf = (v) => plot.y + plot.h - ((v - y.min) / (y.max - y.min)) * plot.h;
    this.xOf = xOf;
    this.tOf = (x) => from + ((x - plot.x) / plot.w) * (to - from);

    const root = this.svg;
    root.replaceChildren();
    root.setAttribute('viewBox', `0 0 ${W} ${H}`);
    root.setAttribute('width', W);
    root.setAttribute('height', H);
    Object.assign(root.dataset, {
      from, to, yMin: y.min, yMax: y.max,
      plotLeft: plot.x, plotTop: plot.y, plotWidth: plot.w, plotHeight: plot.h,
    });

    const defs = svg('defs');
    const clip = svg('clipPath', { id: this.clipId });
    clip.append(svg('rect', { x: plot.x, y: plot.y - 1, width: plot.w, height: plot.h + 2 }));
    defs.append(clip);
    root.append(defs);

    const grid = svg('g', { class: 'grid' });
    const axes = svg('g', { class: 'axis' });
    for (const v of y.ticks) {
      const py = yOf(v).toFixed(2);
      grid.append(svg('line', { x1: plot.x, x2: plot.x + plot.w, y1: py, y2: py }));
      axes.append(svg('text', { x: plot.x - 8, y: py, class: 'y-label' }, formatNumber(v, decimalsOf(y.step))));
    }
    const { step, ticks } = timeTicks(from, to, Math.max(2, Math.floor(plot.w / 86)), this.timeZone);
    let prev;
    for (const t of ticks) {
      const px = xOf(t).toFixed(2);
      grid.append(svg('line', { x1: px, x2: px, y1: plot.y, y2: plot.y + plot.h }));
      const label = svg('text', { x: px, y: plot.y + plot.h + 18, class: 'x-label', 'data-t': t });
      tickLabel(t, prev, step, this.timeZone).forEach((line, i) => {
        label.append(svg('tspan', { x: px, dy: i === 0 ? 0 : 15 }, line));
      });
      axes.append(label);
      prev = t;
    }
    axes.append(svg('rect', { class: 'frame', x: plot.x, y: plot.y, width: plot.w, height: plot.h }));
    root.append(grid, axes);

    const lines = svg('g', { 'clip-path': `url(#${this.clipId})` });
    for (const s of data.series) {
      const cls = `c${(s.sensor - 1) % 10}`;
      for (const kind of ['min', 'max']) {
        const v = s.limits?.[kind];
        if (v === null || v === undefined) continue;
        const py = yOf(v).toFixed(2);
        lines.append(svg('line', {
          class: `limit ${cls}`, 'data-sensor': s.sensor, 'data-limit': kind, 'data-value': v,
          x1: plot.x, x2: plot.x + plot.w, y1: py, y2: py,
        }));
      }
    }
    for (const s of data.series) {
      lines.append(svg('path', {
        class: `series c${(s.sensor - 1) % 10}`, 'data-sensor': s.sensor, d: pathOf(s.points, xOf, yOf),
      }));
    }
    root.append(lines);

    if (!hasData) {
      root.append(svg('text', { class: 'empty', x: plot.x + plot.w / 2, y: plot.y + plot.h / 2 },
        'Δεν υπάρχουν μετρήσεις σε αυτή την περίοδο'));
    }

    this.cursor = svg('line', { class: 'cursor', y1: plot.y, y2: plot.y + plot.h, x1: -10, x2: -10 });
    this.selection = svg('rect', { class: 'selection', x: 0, y: plot.y, width: 0, height: plot.h });
    this.selection.setAttribute('visibility', 'hidden');
    root.append(this.cursor, this.selection);
    this.hideCursor();
  }

  inPlot(x) {
    return this.plot && x >= this.plot.x && x <= this.plot.x + this.plot.w;
  }

  svgX(e) {
    const box = this.svg.getBoundingClientRect();
    return ((e.clientX - box.left) / box.width) * this.width;
  }

  pointerDown(e) {
    if (e.button !== 0 || !this.data) return;
    const x = this.svgX(e);
    if (!this.inPlot(x)) return;
    e.preventDefault();
    this.svg.setPointerCapture(e.pointerId);
    this.drag = { start: x, end: x };
    this.showSelection();
  }

  pointerMove(e) {
    if (!this.data) return;
    const x = Math.min(this.plot.x + this.plot.w, Math.max(this.plot.x, this.svgX(e)));
    if (this.drag) {
      this.drag.end = x;
      this.showSelection();
    }
    this.showCursor(x);
  }

  pointerUp(e) {
    if (!this.drag) return;
    const { start, end } = this.drag;
    this.cancelDrag();
    if (this.svg.hasPointerCapture(e.pointerId)) this.svg.releasePointerCapture(e.pointerId);
    if (Math.abs(end - start) < 5) return;
    let a = Math.round(this.tOf(Math.min(start, end)));
    let b = Math.round(this.tOf(Math.max(start, end)));
    if (b - a < MIN_SPAN) {
      const mid = (a + b) / 2;
      a = Math.round(mid - MIN_SPAN / 2);
      b = a + MIN_SPAN;
    }
    this.onZoom(a, b);
  }

  cancelDrag() {
    this.drag = null;
    this.selection?.setAttribute('visibility', 'hidden');
  }

  showSelection() {
    const { start, end } = this.drag;
    this.selection.setAttribute('x', Math.min(start, end).toFixed(2));
    this.selection.setAttribute('width', Math.abs(end - start).toFixed(2));
    this.selection.setAttribute('visibility', 'visible');
  }

  hideCursor() {
    this.cursor?.setAttribute('visibility', 'hidden');
    this.readout.textContent = '\u00a0';
  }

  // The cursor line and, under the chart, each series' sample nearest to it.
  showCursor(x) {
    const t = this.tOf(x);
    this.cursor.setAttribute('x1', x.toFixed(2));
    this.cursor.setAttribute('x2', x.toFixed(2));
    this.cursor.setAttribute('visibility', 'visible');
    const parts = [];
    this.data.series.forEach((s, i) => {
      const p = nearest(this.samples[i], t);
      if (!p || Math.abs(this.xOf(p[0]) - x) > 12) return;
      parts.push(`${s.name}: ${formatNumber(p[1])}${s.unit ? ` ${s.unit}` : ''}`);
    });
    this.readout.textContent = `${formatter(this.timeZone, 'dateTimeShort').format(t)}${parts.length ? ' — ' : ''}${parts.join(' · ')}`;
  }
}

// Drawn coordinates keep two decimals, enough for any value to be read back.
function pathOf(points, xOf, yOf) {
  const out = [];
  let run = 0;
  let last = '';
  for (const p of points) {
    if (!p) {
      if (run === 1) out.push(`L${last}`);
      run = 0;
      continue;
    }
    last = `${xOf(p[0]).toFixed(2)} ${yOf(p[1]).toFixed(2)}`;
    out.push(`${run === 0 ? 'M' : 'L'}${last}`);
    run += 1;
  }
  // A lone sample between two gaps is drawn as a dot: a segment of no length.
  if (run === 1) out.push(`L${last}`);
  return out.join('');
}

// The sample nearest to t in a list without gaps, in time order.
function nearest(samples, t) {
  let lo = 0;
  let hi = samples.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (samples[mid][0] < t) lo = mid + 1;
    else hi = mid;
  }
  const after = samples[lo];
  const before = samples[lo - 1];
  if (!before) return after ?? null;
  if (!after) return before;
  return t - before[0] <= after[0] - t ? before : after;
}
