// "/metrics" on the admin listener (ORV_ADMIN_ADDR): after a mixed run of
// requests, the Prometheus text format, read with a real parser, counts
// exactly what was sent; the gauges go back to zero once the connections
// have closed.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { describe, test } from 'node:test';

import parsePrometheus from 'parse-prometheus-text-format';

import { TYPICAL_ANSWER, TYPICAL_QUERY, client } from './lib/graphql.mjs';
import { file, form, map, operations, post } from './lib/multipart.mjs';
import { firstCpu, freePort, rawConnection, request, startOrv, waitFor } from './lib/server.mjs';
import { OPCODES, encodeFrame, open } from './lib/websocket.mjs';

const MULTIPART_QUERY = '{ human(id: "pelvar") { name } }';
const PERSISTED_QUERY = '{ human(id: "pelvar") { id } }';
const DEEP_QUERY = '{ human(id: "a") { friends { friends { name } } } }';
const MAX_BODY = 1000;

const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');
const persisted = (hash) => ({ extensions: { persistedQuery: { version: 1, sha256Hash: hash } } });

// The parser reads a histogram only when its _sum and _count follow its
// buckets (it fails on the order prometheus-cpp writes, which the format
// allows too): those two lines of each histogram move behind its buckets.
function bucketsFirst(text) {
  const lines = text.split('\n');
  const out = [];
  let held = [];
  for (const line of lines) {
    if (/^\w+_(count|sum)(\{| )/.test(line)) {
      const family = line.replace(/_(count|sum)[{ ].*$/, '');
      if (text.includes(`# TYPE ${family} histogram`)) {
        held.push(line);
        continue;
      }
    }
    if (held.length > 0 && !line.includes('_bucket{')) {
      out.push(...held);
      held = [];
    }
    out.push(line);
  }
  return out.concat(held).join('\n');
}

// The scrape's families by name.
async function scrape(adminPort) {
  const answer = await request(adminPort, { path: '/metrics' });
  assert.equal(answer.status, 200);
  assert.equal(answer.headers['content-type'], 'text/plain; version=0.0.4; charset=utf-8');
  return Object.fromEntries(parsePrometheus(bucketsFirst(answer.body))
    .map((family) => [family.name, family]));
}

// The value of the family's one series whose labels include `labels`; 0 when there is none.
function value(families, name, labels = {}) {
  const family = families[name];
  assert.ok(family, `no family ${name}`);
  const matching = family.metrics.filter((metric) =>
    Object.entries(labels).every(([label, wanted]) => (metric.labels ?? {})[label] === wanted));
  assert.ok(matching.length <= 1, `${name} ${JSON.stringify(labels)}: ${matching.length} series`);
  return matching.length === 0 ? 0 : Number(matching[0].value);
}

// Every event up to the WebSocket connection's end; the close code.
async function closeCode(connection) {
  for (let i = 0; i < 50; i++) {
    const event = await connection.next(5000);
    if (event.type === 'close') {
      await connection.write(encodeFrame(OPCODES.close, event.payload));
      return event.code;
    }
    if (event.type === 'end') return null;
  }
  throw new Error('the connection did not end');
}

describe('metrics', () => {
  test('a mixed run is counted exactly', async (t) => {
    const adminPort = await freePort();
    // One io thread, and so one document cache: every connection finds the
    // documents the others cached, and the hits are known.
    const orv = await startOrv({
      env: {
        ORV_ADMIN_ADDR: `127.0.0.1:${adminPort}`,
        ORV_MAX_BODY_BYTES: String(MAX_BODY),
        ORV_MAX_DEPTH: '3',
      },
      cpus: firstCpu(),
    });
    t.after(() => orv.stop());
    const gql = client(orv.port);

    // Before anything: every fixed series is there, at zero.
    const empty = await scrape(adminPort);
    assert.equal(value(empty, 'orv_http_connections'), 0);
    assert.equal(value(empty, 'orv_limits_reached_total', { kind: 'body_too_large' }), 0);
    assert.equal(empty.orv_http_requests_total.metrics.length, 0);

    assert.equal((await gql.get({ query: TYPICAL_QUERY })).body, TYPICAL_ANSWER);
    for (let i = 0; i < 2; i++) {
      assert.equal((await gql.post({ query: TYPICAL_QUERY })).body, TYPICAL_ANSWER);
    }
    const multipart = await post(orv.port, form([
      operations({ query: MULTIPART_QUERY, variables: { file: null } }),
      map({ 0: ['variables.file'] }),
      file('0', 'hello'),
    ]));
    assert.equal(multipart.status, 200);
    assert.equal(multipart.body, '{"data":{"human":{"name":"pelvar"}}}');

    // One WebSocket operation; the connection counts while it is open.
    const ws = await open(orv.port, { protocols: 'graphql-transport-ws' });
    await ws.send({ id: '1', type: 'subscribe', payload: { query: TYPICAL_QUERY } });
    const next = await ws.message();
    assert.equal(JSON.stringify(next.payload), TYPICAL_ANSWER);
    assert.equal((await ws.message()).type, 'complete');
    const during = await scrape(adminPort);
    assert.equal(value(during, 'orv_websocket_connections', { subprotocol: 'graphql-transport-ws' }), 1);
    assert.equal(value(during, 'orv_websocket_connections', { subprotocol: 'graphql-ws' }), 0);
    ws.destroy();

    // A persisted-query miss, the text sent along with its hash, then a hit.
    const hash = sha256(PERSISTED_QUERY);
    const miss = await gql.post(persisted(hash));
    assert.equal(miss.json.errors[0].extensions.code, 'PERSISTED_QUERY_NOT_FOUND');
    assert.equal((await gql.post({ query: PERSISTED_QUERY, ...persisted(hash) })).status, 200);
    assert.equal((await gql.post(persisted(hash))).body, '{"data":{"human":{"id":"some-id"}}}');

    // Refused by limits: a body too large, an operation too deep.
    const large = JSON.stringify({ query: `{ human(id: "${'x'.repeat(MAX_BODY)}") { id } }` });
    const refused = await request(orv.port, {
      method: 'POST', path: '/query', body: large,
      headers: { 'content-type': 'application/json', 'content-length': Buffer.byteLength(large) },
    });
    assert.equal(refused.status, 413);
    const deep = await gql.post({ query: DEEP_QUERY });
    assert.equal(deep.status, 422);
    assert.equal(deep.json.errors[0].extensions.code, 'DEPTH_LIMIT_EXCEEDED');

    // The page.
    assert.equal((await request(orv.port, { path: '/' })).status, 200);
    gql.close();

    // Once every connection has closed on the server's side too.
    let families;
    await waitFor(async () => {
      families = await scrape(adminPort);
      return value(families, 'orv_http_connections') === 0 &&
        value(families, 'orv_websocket_connections', { subprotocol: 'graphql-transport-ws' }) === 0;
    }, 5000, 'the connections to close');

    const requests = (transport, status) =>
      value(families, 'orv_http_requests_total', { transport, status: String(status) });
    assert.deepEqual({
      get: requests('GET', 200),
      post: requests('POST', 200),
      postLarge: requests('POST', 413),
      postDeep: requests('POST', 422),
      multipart: requests('multipart', 200),
      websocket: requests('websocket', 101),
      page: requests('other', 200),
    }, { get: 1, post: 5, postLarge: 1, postDeep: 1, multipart: 1, websocket: 1, page: 1 });
    assert.equal(families.orv_http_requests_total.metrics.length, 7);

    const operationCount = (type, outcome, code = '') =>
      value(families, 'orv_operations_total', { type, outcome, code });
    assert.equal(operationCount('query', 'ok'), 7);
    assert.equal(operationCount('', 'request_error', 'PERSISTED_QUERY_NOT_FOUND'), 1);
    assert.equal(operationCount('query', 'request_error', 'DEPTH_LIMIT_EXCEEDED'), 1);
    assert.equal(families.orv_operations_total.metrics.length, 3);

    // Texts: the typical query (GET, twice POST, WebSocket), the multipart
    // one, the persisted one (sent, then found) and the deep one.
    const cache = (name, kind) => value(families, name, { cache: kind });
    assert.deepEqual({
      documentHits: cache('orv_cache_hits_total', 'document'),
      documentMisses: cache('orv_cache_misses_total', 'document'),
      documentEvictions: cache('orv_cache_evictions_total', 'document'),
      persistedHits: cache('orv_cache_hits_total', 'persisted_query'),
      persistedMisses: cache('orv_cache_misses_total', 'persisted_query'),
      persistedEvictions: cache('orv_cache_evictions_total', 'persisted_query'),
    }, {
      documentHits: 4, documentMisses: 4, documentEvictions: 0,
      persistedHits: 1, persistedMisses: 1, persistedEvictions: 0,
    });

    const limits = Object.fromEntries(families.orv_limits_reached_total.metrics
      .map((metric) => [metric.labels.kind, Number(metric.value)]));
    assert.deepEqual(limits, {
      header_timeout: 0, idle_timeout: 0, body_timeout: 0, ws_init_timeout: 0, body_too_large: 1,
      ws_message_too_large: 0, depth: 1, aliases: 0, complexity: 0,
    });

    // Parse for each operation that reached its document, validate and
    // execute for those that ran.
    const phases = Object.fromEntries(['parse', 'validate', 'execute'].map((phase) =>
      [phase, families[`orv_operation_${phase}_duration_seconds`]]));
    assert.deepEqual(Object.fromEntries(Object.entries(phases)
      .map(([phase, family]) => [phase, Number(family.metrics[0].count)])),
    { parse: 8, validate: 7, execute: 7 });
    for (const family of Object.values(phases)) {
      assert.equal(family.type, 'HISTOGRAM');
      const [{ buckets, count, sum }] = family.metrics;
      assert.equal(buckets['+Inf'], count);
      assert.ok(Number(buckets['0.001']) <= Number(count));
      assert.ok(Number(sum) > 0);
    }
    assert.equal(value(families, 'orv_websocket_operations', { subprotocol: 'graphql-transport-ws' }), 0);

    assert.equal(families.process_resident_memory_bytes.type, 'GAUGE');
    assert.ok(value(families, 'process_resident_memory_bytes') > 1 << 20);
    assert.ok(value(families, 'process_virtual_memory_bytes') > value(families, 'process_resident_memory_bytes'));
    assert.ok(value(families, 'process_open_fds') >= 3);
    assert.ok(value(families, 'process_cpu_seconds_total') > 0);

    // The public port has no such path: the page answers there.
    const publicPage = await request(orv.port, { path: '/metrics' });
    assert.match(publicPage.headers['content-type'], /^text\/html/);
  });

  test('each time-out and WebSocket limit is counted by its kind', async (t) => {
    const adminPort = await freePort();
    const orv = await startOrv({
      env: {
        ORV_ADMIN_ADDR: `127.0.0.1:${adminPort}`,
        ORV_HEADER_TIMEOUT: '1000ms',
        ORV_IDLE_TIMEOUT: '500ms',
        ORV_BODY_TIMEOUT: '300ms',
        ORV_WS_INIT_TIMEOUT: '300ms',
        ORV_MAX_WS_MESSAGE_BYTES: '100',
      },
    });
    t.after(() => orv.stop());

    // Nothing sent: the idle time-out, which comes before the head's.
    const idle = await rawConnection(orv.port);
    assert.equal(await idle.closed(), '');
    // Part of a head, part of a body: 408 for each.
    const head = await rawConnection(orv.port);
    await head.send('GET /query HTTP/1.1\r\nHost: t\r\n');
    assert.equal((await head.response()).status, 408);
    head.destroy();
    const body = await rawConnection(orv.port);
    await body.send('POST /query HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n' +
      'Content-Length: 100\r\n\r\n{"query":');
    assert.equal((await body.response()).status, 408);
    body.destroy();

    const uninitialised = await open(orv.port, { protocols: 'graphql-transport-ws', init: false });
    assert.equal(await closeCode(uninitialised), 4408);
    uninitialised.destroy();
    const talkative = await open(orv.port, { protocols: 'graphql-ws' });
    await talkative.send({ id: '1', type: 'start', payload: { query: 'x'.repeat(100) } });
    assert.equal(await closeCode(talkative), 1009);
    talkative.destroy();

    let families;
    await waitFor(async () => {
      families = await scrape(adminPort);
      return value(families, 'orv_http_connections') === 0 &&
        value(families, 'orv_websocket_connections', { subprotocol: 'graphql-ws' }) === 0 &&
        value(families, 'orv_websocket_connections', { subprotocol: 'graphql-transport-ws' }) === 0;
    }, 5000, 'the connections to close');
    const limits = Object.fromEntries(families.orv_limits_reached_total.metrics
      .map((metric) => [metric.labels.kind, Number(metric.value)]));
    assert.deepEqual(limits, {
      header_timeout: 1, idle_timeout: 1, body_timeout: 1, ws_init_timeout: 1, body_too_large: 0,
      ws_message_too_large: 1, depth: 0, aliases: 0, complexity: 0,
    });
    // The server's own refusals count under no transport; the upgrades as WebSocket.
    assert.equal(value(families, 'orv_http_requests_total', { transport: 'other', status: '408' }), 2);
    assert.equal(value(families, 'orv_http_requests_total', { transport: 'websocket', status: '101' }), 2);
    assert.equal(families.orv_operations_total.metrics.length, 0);
  });
});
