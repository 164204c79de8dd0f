// GraphiQL's full introspection query against a server of a large schema
// (bench/octokit.sh builds one): the answer's size, and the time of the
// first answer (which runs the query) and of the next ones (answered from the
// text that the document's memo keeps), over one keep-alive connection.
//
//   ORV_BINARY=SERVER node bench/octokit_introspection.mjs QUERY_FILE
//
// Settings (env): BENCH_INTROSPECTION_RUNS (20).

import { readFileSync } from 'node:fs';
import http from 'node:http';
import { performance } from 'node:perf_hooks';

import { startOrv } from '../tests/e2e/lib/server.mjs';

const query = readFileSync(process.argv[2], 'utf8');
const runs = Number(process.env.BENCH_INTROSPECTION_RUNS ?? 20);
const body = JSON.stringify({ query, operationName: 'IntrospectionQuery' });
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

function post(port) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const req = http.request({
      host: '127.0.0.1', port, method: 'POST', path: '/query', agent,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
    }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({
        status: res.statusCode, text: Buffer.concat(chunks), ms: performance.now() - started,
      }));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end(body);
  });
}

const orv = await startOrv();
try {
  const first = await post(orv.port);
  const answer = JSON.parse(first.text.toString('utf8'));
  if (first.status !== 200 || answer.errors || !answer.data?.__schema) {
    throw new Error(`the introspection query failed: ${first.status} ${first.text.slice(0, 300)}`);
  }
  const times = [];
  for (let i = 0; i < runs; i++) {
    const next = await post(orv.port);
    if (!next.text.equals(first.text)) throw new Error('a later answer differs from the first');
    times.push(next.ms);
  }
  times.sort((a, b) => a - b);
  const types = answer.data.__schema.types.length;
  console.log(`introspection: ${first.text.length} bytes, ${types} types; first answer` +
    ` ${first.ms.toFixed(1)} ms, the next ${runs}: median ${times[runs >> 1].toFixed(1)} ms`);
} finally {
  agent.destroy();
  await orv.stop();
}
