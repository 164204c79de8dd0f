// Fairness under heavy requests: the Release server on two CPUs (so two io
// threads), four clients each posting a document of BENCH_FAIRNESS_ALIASES
// aliases (`aN: __typename`, default 100,000; 1.8 MB) in a loop, and a fifth
// sending the typical query one request after another. Prints the fifth
// client's latencies; the target is a p99 under 50 ms.
//
//   node bench/fairness.mjs SERVER_BINARY
//
// Settings (env): BENCH_FAIRNESS_SECONDS (measured, 15), BENCH_FAIRNESS_CPUS
// (for taskset; the first two CPUs this process may use), BENCH_FAIRNESS_ALIASES.

import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { performance } from 'node:perf_hooks';

process.env.ORV_BINARY ??= process.argv[2];
const { startOrv } = await import('../tests/e2e/lib/server.mjs');
const { TYPICAL_ANSWER, TYPICAL_QUERY } = await import('../tests/e2e/lib/graphql.mjs');

function firstTwoCpus() {
  const list = execFileSync('taskset', ['-pc', String(process.pid)], { encoding: 'utf8' })
    .replace(/.*:\s*/, '').trim();
  const cpus = [];
  for (const range of list.split(',')) {
    const [from, to = from] = range.split('-').map(Number);
    for (let cpu = from; cpu <= to && cpus.length < 2; cpu++) cpus.push(cpu);
  }
  return cpus.join(',');
}

const seconds = Number(process.env.BENCH_FAIRNESS_SECONDS ?? 15);
const cpus = process.env.BENCH_FAIRNESS_CPUS ?? firstTwoCpus();
const aliases = Number(process.env.BENCH_FAIRNESS_ALIASES ?? 100000);
const probeTimeout = 5000;

const heavyBody = JSON.stringify({
  query: `{ ${Array.from({ length: aliases }, (_, i) => `a${i}: __typename`).join(' ')} }`,
});
const typicalBody = JSON.stringify({ query: TYPICAL_QUERY });

// One keep-alive connection per client.
function post(agent, port, body, timeout) {
  return new Promise((resolve) => {
    const req = http.request({
      host: '127.0.0.1', port, method: 'POST', path: '/query', agent,
      headers: { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) },
    }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
      res.on('error', () => resolve(null));
    });
    req.setTimeout(timeout, () => req.destroy());
    req.on('error', () => resolve(null));
    req.end(body);
  });
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];

const orv = await startOrv({ cpus });
try {
  const { port } = orv;
  const typicalAgent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  await post(typicalAgent, port, typicalBody, probeTimeout);  // warms the query cache

  const startedAt = performance.now();
  const deadline = startedAt + 1000 + seconds * 1000;
  let heavyAnswers = 0;
  const heavy = Array.from({ length: 4 }, async () => {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    while (performance.now() < deadline) {
      const answer = await post(agent, port, heavyBody, deadline - performance.now() + 1000);
      if (answer?.startsWith('{"data":{"a0":"Query"')) heavyAnswers++;
    }
    agent.destroy();
  });

  // The heavy requests get a second's start, then the probes run.
  await new Promise((resolve) => { setTimeout(resolve, 1000); });
  const latencies = [];
  let failed = 0;
  while (performance.now() < deadline) {
    const sent = performance.now();
    const answer = await post(typicalAgent, port, typicalBody, probeTimeout);
    latencies.push(performance.now() - sent);
    if (answer !== TYPICAL_ANSWER) failed++;
    await new Promise((resolve) => { setTimeout(resolve, 5); });
  }
  typicalAgent.destroy();
  await orv.stop();  // ends the heavy requests still running
  await Promise.all(heavy);

  latencies.sort((a, b) => a - b);
  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(`== fairness: orv on CPUs ${cpus}, 4 clients posting ${aliases} aliases, ` +
    `1 typical client; ${seconds}s`);
  console.log(`typical: ${latencies.length} requests, ${failed} failed; p50 ${ms(percentile(latencies, 0.5))}, ` +
    `p99 ${ms(percentile(latencies, 0.99))}, max ${ms(latencies[latencies.length - 1])} ` +
    `(target p99 < 50 ms: ${percentile(latencies, 0.99) < 50 && failed === 0 ? 'met' : 'MISSED'})`);
  console.log(`heavy: ${heavyAnswers} answered`);
} finally {
  await orv.stop();
}
