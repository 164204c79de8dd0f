// Soak run over loopback: a fresh server answers a mixed stream of requests
// (POST, GET, multipart with a file, persisted queries by hash, distinct
// texts that churn the query cache, and operations over both WebSocket
// subprotocols) from many connections at once. Every answer is compared with
// its expected bytes (status and body; the frames' texts over WebSocket) and
// the server's RSS is sampled. Exits 1 on any wrong answer, or when the RSS
// of the last quarter grew past the first quarter's by more than the slack.
//
//   node bench/soak.mjs SERVER_BINARY
//
// Settings (env): SOAK_REQUESTS (1000000), SOAK_HTTP (HTTP connections, 32),
// SOAK_WS (connections per subprotocol, 4), SOAK_SLACK_MB (16),
// SOAK_SECONDS (time limit, 600).

import crypto from 'node:crypto';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import { performance } from 'node:perf_hooks';

process.env.ORV_BINARY ??= process.argv[2];
const { startOrv, rawRequest } = await import('../tests/e2e/lib/server.mjs');
const { open } = await import('../tests/e2e/lib/websocket.mjs');
const { TYPICAL_QUERY, TYPICAL_ANSWER } = await import('../tests/e2e/lib/graphql.mjs');
const multipart = await import('../tests/e2e/lib/multipart.mjs');

const total = Number(process.env.SOAK_REQUESTS ?? 1000000);
const httpConnections = Number(process.env.SOAK_HTTP ?? 32);
const wsConnections = Number(process.env.SOAK_WS ?? 4);
const slack = Number(process.env.SOAK_SLACK_MB ?? 16) * (1 << 20);
const deadline = performance.now() + Number(process.env.SOAK_SECONDS ?? 600) * 1000;

const NAME_QUERY = 'query($id: ID!) { human(id: $id) { name } }';
const NAME_ANSWER = '{"data":{"human":{"name":"pelvar"}}}';
const MISSING_QUERY = '{ human(id: "nobody") { name } }';
const MISSING_ANSWER = '{"errors":[{"message":"human was not found given id","path":["human"]}],"data":{"human":null}}';
const DISTINCT_TEXTS = 5000;
const PERSISTED_TEXTS = 50;

const distinctQuery = (n) => `{ a${n}: human(id: "pelvar") { name } }`;
const distinctAnswer = (n) => `{"data":{"a${n}":{"name":"pelvar"}}}`;
const persistedQuery = (n) => `{ p${n}: human(id: "pelvar") { id } }`;
const persistedAnswer = (n) => `{"data":{"p${n}":{"id":"some-id"}}}`;
const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');
const persistedHashes = Array.from({ length: PERSISTED_TEXTS }, (_, n) => sha256(persistedQuery(n)));

function post(body, contentType = 'application/json') {
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(body);
  return Buffer.concat([Buffer.from(`POST /query HTTP/1.1\r\nHost: soak\r\nContent-Type: ${contentType}\r\n` +
    `Content-Length: ${bytes.length}\r\n\r\n`), bytes]);
}

const multipartBody = multipart.form([
  multipart.operations({ query: '{ human(id: "pelvar") { name } }', variables: { file: null } }),
  multipart.map({ 0: ['variables.file'] }),
  multipart.file('0', 'soak upload'),
]);

// The HTTP requests, each with the status and body it must get.
const kinds = [
  () => [post(JSON.stringify({ query: TYPICAL_QUERY })), 200, TYPICAL_ANSWER],
  () => [post(JSON.stringify({ query: NAME_QUERY, variables: { id: 'pelvar' } })), 200, NAME_ANSWER],
  () => [Buffer.from(`GET /query?query=${encodeURIComponent(TYPICAL_QUERY)} HTTP/1.1\r\nHost: soak\r\n\r\n`),
    200, TYPICAL_ANSWER],
  () => [post(JSON.stringify({ query: MISSING_QUERY })), 200, MISSING_ANSWER],
  () => [post(multipartBody, multipart.CONTENT_TYPE), 200, NAME_ANSWER],
  () => {
    const n = Math.floor(Math.random() * PERSISTED_TEXTS);
    return [post(JSON.stringify({
      extensions: { persistedQuery: { version: 1, sha256Hash: persistedHashes[n] } },
    })), 200, persistedAnswer(n)];
  },
  () => {
    const n = Math.floor(Math.random() * DISTINCT_TEXTS);
    return [post(JSON.stringify({ query: distinctQuery(n) })), 200, distinctAnswer(n)];
  },
];

let sent = 0;
let answered = 0;
let wrong = 0;
const firstWrong = [];
const take = () => (sent < total && performance.now() < deadline ? ++sent : 0);
const check = (ok, what) => {
  answered++;
  if (ok) return;
  wrong++;
  if (firstWrong.length < 5) firstWrong.push(what);
};

// One keep-alive connection sending one request at a time.
function httpWorker(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ port, host: '127.0.0.1' });
    socket.setNoDelay(true);
    let data = Buffer.alloc(0);
    let expected;
    const next = () => {
      if (!take()) {
        socket.end();
        resolve();
        return;
      }
      const [bytes, status, body] = kinds[Math.floor(Math.random() * kinds.length)]();
      expected = { status, body };
      socket.write(bytes);
    };
    socket.on('data', (chunk) => {
      data = data.length ? Buffer.concat([data, chunk]) : chunk;
      const end = data.indexOf('\r\n\r\n');
      if (end < 0) return;
      const head = data.subarray(0, end).toString('latin1');
      const length = Number(/\r\ncontent-length: *(\d+)/i.exec(head)?.[1] ?? 0);
      if (data.length < end + 4 + length) return;
      const status = Number(head.slice(9, 12));
      const body = data.subarray(end + 4, end + 4 + length).toString('utf8');
      data = data.subarray(end + 4 + length);
      check(status === expected.status && body === expected.body,
        `HTTP ${status} ${body.slice(0, 200)} (expected ${expected.status} ${expected.body})`);
      next();
    });
    socket.on('error', reject);
    socket.on('close', () => { if (take()) reject(new Error('the server closed a connection')); });
    socket.once('connect', next);
  });
}

// One WebSocket connection running one operation at a time.
async function wsWorker(port, protocol) {
  const legacy = protocol === 'graphql-ws';
  const connection = await open(port, { protocols: protocol });
  for (let id = 1; take(); id++) {
    const variables = { id: 'pelvar' };
    await connection.send({ type: legacy ? 'start' : 'subscribe', id: String(id),
      payload: { query: NAME_QUERY, variables } });
    let message = await connection.message(10000);
    while (legacy && message.type === 'ka') message = await connection.message(10000);
    const data = message.type === (legacy ? 'data' : 'next') && message.id === String(id) &&
      JSON.stringify(message.payload) === NAME_ANSWER;
    let done = await connection.message(10000);
    while (legacy && done.type === 'ka') done = await connection.message(10000);
    check(data && done.type === 'complete' && done.id === String(id),
      `${protocol}: ${JSON.stringify(message)} then ${JSON.stringify(done)}`);
  }
  connection.destroy();
}

function rss(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]) * 1024;
}
const mib = (bytes) => `${(bytes / (1 << 20)).toFixed(1)} MiB`;

const orv = await startOrv();
const pid = orv.run.child.pid;
const samples = [];
let failure;
try {
  // Register the persisted texts once; their hashes alone are sent from then on.
  for (let n = 0; n < PERSISTED_TEXTS; n++) {
    const answer = await rawRequest(orv.port, post(JSON.stringify({ query: persistedQuery(n),
      extensions: { persistedQuery: { version: 1, sha256Hash: persistedHashes[n] } } })));
    if (answer?.body !== persistedAnswer(n)) throw new Error(`registering a text: ${answer?.body}`);
  }
  const started = performance.now();
  const sampler = setInterval(() => samples.push(rss(pid)), 500);
  try {
    const workers = [];
    for (let i = 0; i < httpConnections; i++) workers.push(httpWorker(orv.port));
    for (let i = 0; i < wsConnections; i++) {
      workers.push(wsWorker(orv.port, 'graphql-ws'), wsWorker(orv.port, 'graphql-transport-ws'));
    }
    await Promise.all(workers);
  } finally {
    clearInterval(sampler);
  }
  const seconds = (performance.now() - started) / 1000;
  samples.push(rss(pid));
  const quarter = Math.max(1, Math.floor(samples.length / 4));
  const early = Math.max(...samples.slice(0, quarter));
  const late = Math.max(...samples.slice(-quarter));
  console.log(`soak: ${answered} answers in ${seconds.toFixed(1)} s (${Math.round(answered / seconds)}/s), ` +
    `${wrong} wrong; RSS first quarter ${mib(early)}, last quarter ${mib(late)}, ` +
    `peak ${mib(Math.max(...samples))}, ${samples.length} samples`);
  for (const what of firstWrong) console.log(`  wrong: ${what}`);
  if (answered < total) failure = `only ${answered} of ${total} answers before the time limit`;
  else if (wrong > 0) failure = `${wrong} wrong answers`;
  else if (late > early + slack) failure = `RSS grew by ${mib(late - early)}`;
} catch (error) {
  failure = error.message;
} finally {
  await orv.stop();
}
if (failure) {
  console.log(`soak: FAILED: ${failure}`);
  process.exit(1);
}
