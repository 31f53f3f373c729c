// A slow network on loopback for the benchmarks: a TCP forwarder that holds every chunk
// for a fixed delay each way, so that a round trip through it costs about twice that
// delay. Run by bench/pg_latency_bench.sh, not by hand:
//
//   node bench/delay_forwarder.mjs --to HOST:PORT [--listen PORT] [--delay MS] [--jitter MS]
//
// It listens on 127.0.0.1:PORT (default 0: a free port) and prints "listening PORT" on
// stdout once it accepts connections; each connection gets its own connection to
// HOST:PORT. A chunk read from either side is written to the other DELAY ms later (default
// 0), give or take a uniformly random JITTER ms (default 0), never before the chunk read
// before it on the same side: jitter spreads the arrivals but keeps the bytes in order.
// Ends on SIGTERM or SIGINT.

import net from 'node:net';

function fail(message) {
  console.error(`delay_forwarder: ${message}`);
  process.exit(2);
}

function options(argv) {
  const found = { listen: 0, delay: 0, jitter: 0, to: null };
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (value === undefined) fail(`${name} needs a value`);
    if (name === '--to') {
      const m = value.match(/^(.+):(\d+)$/);
      if (!m) fail(`--to needs HOST:PORT: ${value}`);
      found.to = { host: m[1], port: Number(m[2]) };
    } else if (['--listen', '--delay', '--jitter'].includes(name)) {
      const n = Number(value);
      if (!Number.isFinite(n) || n < 0) fail(`${name} needs a number of at least 0: ${value}`);
      found[name.slice(2)] = n;
    } else {
      fail(`unknown option ${name}`);
    }
  }
  if (!found.to) fail('--to HOST:PORT is required');
  return found;
}

const { listen, delay, jitter, to } = options(process.argv.slice(2));

// The time a chunk read now is due on the other side: never before `after`, the time of
// the chunk read before it.
function dueTime(after) {
  const held = Math.max(0, delay + (2 * Math.random() - 1) * jitter);
  return Math.max(after, performance.now() + held);
}

// One direction: chunks read from `from` wait in order in a queue, one timer armed for
// the oldest. When `from` ends, `to` ends after the last chunk has been written.
function pipeDelayed(from, to) {
  const queue = [];
  let timer = null;
  let ended = false;
  let lastDue = 0;
  const release = () => {
    timer = null;
    const now = performance.now();
    while (queue.length > 0 && queue[0].due <= now) to.write(queue.shift().chunk);
    if (queue.length > 0) timer = setTimeout(release, queue[0].due - now);
    else if (ended) to.end();
  };
  from.on('data', (chunk) => {
    lastDue = dueTime(lastDue);
    queue.push({ due: lastDue, chunk });
    if (timer === null) timer = setTimeout(release, lastDue - performance.now());
  });
  from.on('end', () => {
    ended = true;
    if (timer === null) release();
  });
  return () => {
    if (timer !== null) clearTimeout(timer);
  };
}

// Half-open sockets: an end is passed on in its turn, after the chunks before it.
const server = net.createServer({ allowHalfOpen: true }, (client) => {
  const upstream = net.connect({ host: to.host, port: to.port, allowHalfOpen: true });
  client.setNoDelay(true);
  upstream.setNoDelay(true);
  const stops = [pipeDelayed(client, upstream), pipeDelayed(upstream, client)];
  // Each side ends the other in its turn; an error on either ends both at once.
  const close = () => {
    stops.forEach((stop) => stop());
    client.destroy();
    upstream.destroy();
  };
  client.on('error', close);
  upstream.on('error', close);
});
server.on('error', (e) => fail(e.message));
server.listen(listen, '127.0.0.1', () => {
  process.stdout.write(`listening ${server.address().port}\n`);
});

process.on('SIGTERM', () => process.exit(0));
process.on('SIGINT', () => process.exit(0));
