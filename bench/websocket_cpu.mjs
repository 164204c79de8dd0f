// CPU per operation over loopback: the server's CPU time (all its threads,
// from /proc) for BENCH_CPU_OPERATIONS runs of the same query, once as
// WebSocket operations on BENCH_CPU_CONNECTIONS connections of each
// subprotocol and once as HTTP POSTs on as many keep-alive connections. The
// server runs on one core (BENCH_CPU_CORE, default 0).
//
//   node bench/websocket_cpu.mjs SERVER_BINARY
//
// Settings (env): BENCH_CPU_OPERATIONS (100000), BENCH_CPU_CONNECTIONS (100),
// BENCH_CPU_CORE (0).

import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

const binary = process.argv[2];
const operations = Number(process.env.BENCH_CPU_OPERATIONS ?? 100000);
const connections = Number(process.env.BENCH_CPU_CONNECTIONS ?? 100);
const core = Number(process.env.BENCH_CPU_CORE ?? 0);
const query = '{ human(id: "pelvar") { id name friends { name } } }';
const answer = '{"data":{"human":{"id":"some-id","name":"pelvar","friends":[{"name":"Brix"}]}}}';

// The server is started through a wrapper that pins it to one core before it
// counts its threads.
const folder = mkdtempSync(join(tmpdir(), 'orv-cpu-'));
const wrapper = join(folder, 'orv');
writeFileSync(wrapper, `#!/bin/sh\nexec taskset -c ${core} "${binary}"\n`);
chmodSync(wrapper, 0o755);
process.env.ORV_BINARY = wrapper;
const { startOrv } = await import('../tests/e2e/lib/server.mjs');
const { open } = await import('../tests/e2e/lib/websocket.mjs');

const ticksPerSecond = 100;
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;  // utime + stime
}

// Runs `total` operations through `one(worker)` on `workers` workers at once
// and prints the server's CPU time per operation.
async function measure(name, pid, workers, total, one) {
  let left = total;
  let wrong = 0;
  const cpuBefore = cpuSeconds(pid);
  const startedAt = performance.now();
  await Promise.all(workers.map(async (worker) => {
    while (left > 0) {
      left--;
      if (!(await one(worker))) wrong++;
    }
  }));
  const seconds = (performance.now() - startedAt) / 1000;
  const cpu = cpuSeconds(pid) - cpuBefore;
  console.log(`${name}: ${total} operations in ${seconds.toFixed(2)} s, server CPU ${cpu.toFixed(2)} s: `
    + `${((cpu / total) * 1e6).toFixed(1)} µs per operation${wrong ? `, ${wrong} WRONG` : ''}`);
  if (wrong) process.exitCode = 1;
  return cpu / total;
}

const orv = await startOrv();
const pid = orv.run.child.pid;
try {
  const agent = new http.Agent({ keepAlive: true, maxSockets: connections });
  const body = JSON.stringify({ query });
  const post = () => new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port: orv.port, method: 'POST', path: '/query', agent,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
    }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve(res.statusCode === 200
        && Buffer.concat(chunks).toString('utf8').startsWith(answer)));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end(body);
  });
  const httpWorkers = Array.from({ length: connections }, () => null);
  await measure('warm-up', pid, httpWorkers, Math.min(operations, 10000), post);
  const perPost = await measure('HTTP POST', pid, httpWorkers, operations, post);
  agent.destroy();

  for (const protocol of ['graphql-transport-ws', 'graphql-ws']) {
    const [start, data] = protocol === 'graphql-ws' ? ['start', 'data'] : ['subscribe', 'next'];
    const sockets = await Promise.all(httpWorkers.map(() => open(orv.port, { protocols: protocol })));
    let serial = 0;
    const operation = async (connection) => {
      const id = String(serial++);
      await connection.send({ type: start, id, payload: { query } });
      const event = await connection.next(30000);
      const done = await connection.next(30000);
      return event.data === `{"payload":${answer},"id":"${id}","type":"${data}"}\n`
        && done.data === `{"id":"${id}","type":"complete"}\n`;
    };
    const perOperation = await measure(`WebSocket ${protocol}`, pid, sockets, operations, operation);
    console.log(`WebSocket ${protocol}: ${(perOperation / perPost).toFixed(2)}× the CPU of a POST`);
    for (const connection of sockets) connection.destroy();
  }
} finally {
  await orv.stop();
  rmSync(folder, { recursive: true, force: true });
}
