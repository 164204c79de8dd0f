// WebSocket load benchmark over loopback: opens BENCH_WS_CONNECTIONS
// connections (default 10,000) to a fresh server, initialises them all and
// holds them open, then has each run one query at the same moment. Prints
// the server's memory per idle connection and the time to answer them all.
// With BENCH_WS_ROUNDS above 1 it closes them all and does it again, each
// round on new connections, and prints the server's RSS once each round's
// connections have closed against its RSS before the first (once every
// thread has served one).
//
//   node bench/websocket_load.mjs SERVER_BINARY
//
// Settings (env): BENCH_WS_CONNECTIONS (10000), BENCH_WS_PROTOCOL
// (graphql-ws or graphql-transport-ws; graphql-ws), BENCH_WS_OPENING
// (handshakes in flight at once; 500), BENCH_WS_ROUNDS (1). The server and this client each need
// a descriptor per connection: the script raises the server's limit and
// stops early, saying how far it got, when the machine allows fewer.

import { readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { performance } from 'node:perf_hooks';

process.env.ORV_BINARY ??= process.argv[2];
const { startOrv } = await import('../tests/e2e/lib/server.mjs');
const { upgrade } = await import('../tests/e2e/lib/websocket.mjs');

const total = Number(process.env.BENCH_WS_CONNECTIONS ?? 10000);
const protocol = process.env.BENCH_WS_PROTOCOL ?? 'graphql-ws';
const opening = Number(process.env.BENCH_WS_OPENING ?? 500);
const rounds = Number(process.env.BENCH_WS_ROUNDS ?? 1);
const query = '{ human(id: "pelvar") { id name friends { name } } }';
const answer = '{"data":{"human":{"id":"some-id","name":"pelvar","friends":[{"name":"Brix"}]}}}';
const start = protocol === 'graphql-ws' ? 'start' : 'subscribe';
const data = protocol === 'graphql-ws' ? 'data' : 'next';

function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (name) => Number(status.match(new RegExp(`${name}:\\s+(\\d+) kB`))[1]);
  return { rss: kb('VmRSS') * 1024, peak: kb('VmHWM') * 1024 };
}

const mib = (bytes) => `${(bytes / (1 << 20)).toFixed(1)} MiB`;

const orv = await startOrv({ fileLimit: total + 1024 });
const pid = orv.run.child.pid;
const connections = [];
try {
  // One connection and its query, then closed.
  const warmUp = async () => {
    const warm = await upgrade(orv.port, { protocols: protocol });
    await warm.connection.send({ type: 'connection_init' });
    await warm.connection.message();
    if (protocol === 'graphql-ws') await warm.connection.message();
    await warm.connection.send({ type: start, id: 'warm', payload: { query } });
    await warm.connection.message();
    await warm.connection.message();
    warm.connection.destroy();
  };
  const settle = () => new Promise((resolve) => { setTimeout(resolve, 200); });
  // Warm the query cache, then every thread: the loops take connections in
  // turn, so a few per CPU at once reach each of them and the operations'
  // threads. What a thread keeps once it has run (its stack, its heap, its
  // share of the caches) is then in the baseline, which is that of a server
  // that has served.
  await warmUp();
  await settle();
  const cold = memory(pid);
  await Promise.all(Array.from({ length: 4 * availableParallelism() }, warmUp));
  await settle();
  const baseline = memory(pid);
  console.log(`server RSS ${mib(cold.rss)} after one connection, ${mib(baseline.rss)} `
    + 'once every thread has served one: the baseline');

  for (let round = 1; round <= rounds; round++) {
    // Open and initialise every connection, `opening` handshakes at a time.
    const openedAt = performance.now();
    let failure;
    const openOne = async () => {
      const { status, connection } = await upgrade(orv.port, { protocols: protocol });
      if (status !== 101) throw new Error(`handshake answered ${status}`);
      await connection.send({ type: 'connection_init' });
      const ack = await connection.message(30000);
      if (ack.type !== 'connection_ack') throw new Error(`no ack: ${JSON.stringify(ack)}`);
      if (protocol === 'graphql-ws') await connection.message(30000);
      connections.push(connection);
    };
    let next = 0;
    await Promise.all(Array.from({ length: opening }, async () => {
      while (next < total && !failure) {
        next++;
        await openOne().catch((error) => { failure ??= error; });
      }
    }));
    const openSeconds = (performance.now() - openedAt) / 1000;
    if (failure) {
      console.log(`stopped after ${connections.length} connections: ${failure.message}`);
    }
    await new Promise((resolve) => { setTimeout(resolve, 500); });
    const idle = memory(pid);
    const count = connections.length;
    console.log(`${count} connections (${protocol}) open and initialised in ${openSeconds.toFixed(2)} s`);
    console.log(`server RSS ${mib(baseline.rss)} before, ${mib(idle.rss)} with them idle: `
      + `${((idle.rss - baseline.rss) / count / 1024).toFixed(1)} KiB per idle connection`);

    // One query on each, all at once.
    const askedAt = performance.now();
    const answered = await Promise.all(connections.map(async (connection, i) => {
      await connection.send({ type: start, id: String(i), payload: { query } });
      const event = await connection.next(120000);
      const done = await connection.next(120000);
      const expected = `{"payload":${answer},"id":"${i}","type":"${data}"}\n`;
      return event.data === expected && done.data === `{"id":"${i}","type":"complete"}\n`;
    }));
    const serveSeconds = (performance.now() - askedAt) / 1000;
    const correct = answered.filter(Boolean).length;
    const after = memory(pid);
    console.log(`${correct} of ${count} queries answered correctly in ${serveSeconds.toFixed(2)} s `
      + `(${Math.round(count / serveSeconds)} per second)`);
    console.log(`server peak RSS ${mib(after.peak)}`);
    if (correct !== count || count !== total) process.exitCode = 1;
    if (rounds > 1) {
      for (const connection of connections.splice(0)) connection.destroy();
      await new Promise((resolve) => { setTimeout(resolve, 2000); });
      const closed = memory(pid);
      console.log(`round ${round}: server RSS ${mib(closed.rss)} with its connections closed, `
        + `${(100 * closed.rss / baseline.rss).toFixed(0)} % of ${mib(baseline.rss)} before`);
    }
  }
} finally {
  for (const connection of connections) connection.destroy();
  await orv.stop();
}
