// ORV_ACCESS_LOG=json: one JSON line per request and per WebSocket operation
// on standard error, with every field's value; nothing more when unset; any
// other value refused at start-up.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { TYPICAL_ANSWER, TYPICAL_QUERY, client } from './lib/graphql.mjs';
import { form, map, operations, post as postForm } from './lib/multipart.mjs';
import { STARTUP_LINE, rawRequest, startOrv, waitFor } from './lib/server.mjs';
import { upgrade } from './lib/websocket.mjs';

const TRACEPARENT = '00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01';
const TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

// The log's lines so far, parsed.
const records = (orv) => orv.run.stderrLines().filter((line) => line.startsWith('{'))
  .map((line) => JSON.parse(line));

describe('json', () => {
  let orv;
  let api;
  const started = Date.now();
  before(async () => {
    orv = await startOrv({ env: { ORV_ACCESS_LOG: 'json' } });
    api = client(orv.port);
  });
  after(async () => {
    api.close();
    await orv.stop();
  });

  // Runs `act`, waits for `count` more lines and returns them.
  async function logged(count, act) {
    const before = records(orv).length;
    await act();
    await waitFor(() => records(orv).length >= before + count, 5000, `${count} log lines`);
    return records(orv).slice(before);
  }

  test('GET, POST and multipart requests: one line each with their values', async () => {
    const search = new URLSearchParams({ query: `query Q ${TYPICAL_QUERY}` });
    const rows = [
      {
        act: () => api.send({ method: 'GET', path: `/query?${search}`, headers: { traceparent: TRACEPARENT } }),
        want: { method: 'GET', path: '/query', status: 200, bytes: TYPICAL_ANSWER.length, transport: 'GET',
          operation_name: 'Q', operation_type: 'query', errors: 0, traceparent: TRACEPARENT },
      },
      {
        act: () => api.post({ query: 'mutation M { x }', operationName: 'M' }),
        // Runs, and its one field fails: the schema has no mutations.
        want: { method: 'POST', path: '/query', status: 200, transport: 'POST', operation_name: 'M',
          operation_type: 'mutation', errors: 1 },
      },
      {
        act: () => api.post({ query: '{ a: __typename b: human(id: "x") { nope } }' }),
        want: { method: 'POST', status: 422, transport: 'POST', operation_name: null, errors: 1 },
      },
      {
        act: () => postForm(orv.port, form([operations({ query: `query Up ${TYPICAL_QUERY}` }), map({})])),
        want: { method: 'POST', path: '/query', status: 200, bytes: TYPICAL_ANSWER.length,
          transport: 'multipart', operation_name: 'Up', operation_type: 'query', errors: 0 },
      },
      {
        act: () => rawRequest(orv.port, 'GET /a%22%5C%0A%FF HTTP/1.1\r\nHost: t\r\ntraceparent: "},{\\\r\n\r\n'),
        want: { method: 'GET', path: '/a"\\\n\ufffd', status: 200, transport: null, operation_name: null,
          operation_type: null, errors: 0, traceparent: '"},{\\' },
      },
      {
        act: () => rawRequest(orv.port, 'HEAD /query HTTP/1.1\r\nHost: t\r\n\r\n', { head: true }),
        want: { method: 'HEAD', path: '/query', status: 405, bytes: 0, transport: null },
      },
    ];
    for (const row of rows) {
      const [line, ...more] = await logged(1, row.act);
      assert.deepEqual(more, []);
      for (const [name, value] of Object.entries(row.want)) {
        assert.deepEqual(line[name], value, `${name} of ${JSON.stringify(line)}`);
      }
      assert.match(line.time, TIME);
      const time = Date.parse(line.time);
      assert.ok(time >= started - 1000 && time <= Date.now() + 1000, line.time);
      assert.match(line.remote, /^127\.0\.0\.1:\d+$/);
      assert.equal(typeof line.bytes, 'number');
      assert.ok(line.duration_ms >= 0 && line.duration_ms < 5000, String(line.duration_ms));
      if (!('traceparent' in row.want)) assert.equal('traceparent' in line, false);
    }
  });

  test('a WebSocket operation: one line when it ends, under its subprotocol', async () => {
    for (const protocols of ['graphql-ws', 'graphql-transport-ws']) {
      const answer = await upgrade(orv.port, { protocols, headers: { traceparent: TRACEPARENT } });
      assert.equal(answer.status, 101);
      const { connection } = answer;
      await connection.send({ type: 'connection_init' });
      assert.equal((await connection.message()).type, 'connection_ack');
      if (protocols === 'graphql-ws') assert.equal((await connection.message()).type, 'ka');
      const start = protocols === 'graphql-ws' ? 'start' : 'subscribe';
      const lines = await logged(1, async () => {
        await connection.send({ id: '1', type: start,
          payload: { query: `query W ${TYPICAL_QUERY}` } });
        const data = await connection.message();
        assert.equal(data.id, '1');
      });
      connection.destroy();
      assert.equal(lines.length, 1);
      const [line] = lines;
      assert.deepEqual({ ...line, time: undefined, remote: undefined, duration_ms: undefined }, {
        time: undefined, remote: undefined, duration_ms: undefined,
        method: 'GET', path: '/query', status: 101, bytes: TYPICAL_ANSWER.length, transport: protocols,
        operation_name: 'W', operation_type: 'query', errors: 0, traceparent: TRACEPARENT,
      });
      assert.match(line.time, TIME);
      assert.match(line.remote, /^127\.0\.0\.1:\d+$/);
    }
  });
});

describe('unset', () => {
  test('the start-up line is all the log there is', async () => {
    const orv = await startOrv();
    const api = client(orv.port);
    try {
      assert.equal((await api.post({ query: TYPICAL_QUERY })).body, TYPICAL_ANSWER);
      assert.equal((await api.send({ method: 'GET', path: '/' })).status, 200);
      await new Promise((resolve) => setTimeout(resolve, 200));
      assert.equal(orv.run.stderrLines().length, 1);
      assert.match(orv.run.stderrLines()[0], STARTUP_LINE);
    } finally {
      api.close();
      await orv.stop();
    }
  });
});

describe('start-up', () => {
  for (const value of ['text', 'JSON', 'on']) {
    test(`ORV_ACCESS_LOG=${value}: one line naming it, exit 2`, async () => {
      const { code, stderr } = await new Promise((resolve) => {
        execFile(process.env.ORV_BINARY, [], { env: { ...process.env, ORV_ACCESS_LOG: value }, timeout: 10000 },
          (error, stdout, text) => resolve({ code: error ? error.code : 0, stderr: text }));
      });
      assert.equal(code, 2);
      assert.equal(stderr, `orv: invalid ORV_ACCESS_LOG="${value}": not a log format (json)\n`);
    });
  }
});
