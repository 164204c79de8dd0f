// ORV_CORS_ORIGINS: the preflight's exact answer, the headers on every other
// answer to a listed origin, none for other origins, the WebSocket origin
// check; and, unset, the very bytes the server sent before.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { TYPICAL_ANSWER, TYPICAL_QUERY } from './lib/graphql.mjs';
import { CONTENT_TYPE, form, map, operations } from './lib/multipart.mjs';
import { rawRequest, startOrv } from './lib/server.mjs';
import { upgrade } from './lib/websocket.mjs';

const LISTED = 'https://a.example,http://localhost:3000';
const ALLOWED = 'http://localhost:3000';
const OTHER = 'https://b.example';

// Sends one request (head lines, then `body`) on a fresh connection; resolves
// with { status, headers (in the order sent), body }.
function exchange(port, lines, body = Buffer.alloc(0)) {
  const bytes = Buffer.from(body);
  const head = [...lines, 'Host: t', ...(bytes.length ? [`Content-Length: ${bytes.length}`] : [])];
  return rawRequest(port, Buffer.concat([Buffer.from(`${head.join('\r\n')}\r\n\r\n`), bytes]));
}

const preflight = (origin, extra = []) => [
  'OPTIONS /query HTTP/1.1', `Origin: ${origin}`, 'Access-Control-Request-Method: POST', ...extra];
const postFrom = (origin) => [
  'POST /query HTTP/1.1', `Origin: ${origin}`, 'Content-Type: application/json'];
const POST_BODY = JSON.stringify({ query: TYPICAL_QUERY });

// Every header of an answer, as [name, value] in the order sent, Date aside.
function fieldsOf(headers) {
  return Object.entries(headers).filter(([name]) => name !== 'date');
}

const CORS_NAMES = ['access-control-allow-origin', 'access-control-allow-methods',
  'access-control-allow-headers', 'access-control-max-age', 'vary'];

function assertNoCors(headers) {
  for (const name of CORS_NAMES) assert.equal(headers[name], undefined, name);
}

describe('unset', () => {
  let orv;
  before(async () => { orv = await startOrv(); });
  after(async () => { await orv.stop(); });

  test('a preflight and a request from another origin get what any request gets', async () => {
    const plain = await exchange(orv.port, ['OPTIONS /query HTTP/1.1']);
    const asked = await exchange(orv.port, preflight(ALLOWED, ['Access-Control-Request-Headers: content-type']));
    assert.deepEqual(fieldsOf(asked.headers), fieldsOf(plain.headers));
    assert.deepEqual(fieldsOf(asked.headers),
      [['allow', 'OPTIONS, GET, POST'], ['content-length', '0']]);
    const post = await exchange(orv.port, postFrom(ALLOWED), POST_BODY);
    assert.equal(post.status, 200);
    assert.equal(post.body, TYPICAL_ANSWER);
    assert.deepEqual(fieldsOf(post.headers),
      [['content-type', 'application/json'], ['content-length', String(TYPICAL_ANSWER.length)]]);
  });

  test('a WebSocket from another origin is refused', async () => {
    assert.equal((await upgrade(orv.port, { headers: { Origin: ALLOWED } })).status, 403);
  });
});

describe('a list of origins', () => {
  let orv;
  before(async () => { orv = await startOrv({ env: { ORV_CORS_ORIGINS: LISTED } }); });
  after(async () => { await orv.stop(); });

  test('a preflight from a listed origin gets the CORS headers, in order', async () => {
    const rows = [
      { extra: ['Access-Control-Request-Headers: content-type, traceparent'],
        headers: 'content-type, traceparent' },
      { extra: [], headers: 'Content-Type' },
    ];
    for (const row of rows) {
      const answer = await exchange(orv.port, preflight(ALLOWED, row.extra));
      assert.equal(answer.status, 200);
      assert.equal(answer.body, '');
      assert.deepEqual(fieldsOf(answer.headers), [
        ['access-control-allow-origin', ALLOWED],
        ['vary', 'Origin'],
        ['allow', 'OPTIONS, GET, POST'],
        ['access-control-allow-methods', 'GET, POST, OPTIONS'],
        ['access-control-allow-headers', row.headers],
        ['access-control-max-age', '86400'],
        ['content-length', '0'],
      ]);
    }
  });

  test('a preflight from another origin gets only Vary', async () => {
    for (const origin of [OTHER, 'https://a.example:8443', 'null', 'https://a.example.b.example']) {
      const answer = await exchange(orv.port, preflight(origin));
      assert.deepEqual(fieldsOf(answer.headers),
        [['vary', 'Origin'], ['allow', 'OPTIONS, GET, POST'], ['content-length', '0']], origin);
    }
  });

  test('every other answer carries Vary, and to a listed origin the origin', async () => {
    const search = new URLSearchParams({ query: TYPICAL_QUERY });
    const multipart = form([operations({ query: TYPICAL_QUERY }), map({})]);
    const rows = [
      { name: 'GET', lines: [`GET /query?${search} HTTP/1.1`], status: 200, body: TYPICAL_ANSWER },
      { name: 'POST', lines: ['POST /query HTTP/1.1', 'Content-Type: application/json'],
        status: 200, body: TYPICAL_ANSWER, send: POST_BODY },
      { name: 'multipart', lines: ['POST /query HTTP/1.1', `Content-Type: ${CONTENT_TYPE}`],
        status: 200, body: TYPICAL_ANSWER, send: multipart },
      { name: 'a failure', lines: ['PUT /query HTTP/1.1'], status: 400 },
      { name: 'a parse error', lines: ['GET /query?query=%7B HTTP/1.1'], status: 422 },
      { name: 'OPTIONS without a method asked', lines: ['OPTIONS /query HTTP/1.1'], status: 200 },
    ];
    for (const row of rows) {
      for (const origin of ['https://a.example', 'HTTP://LOCALHOST:3000', OTHER, undefined]) {
        const lines = origin === undefined ? row.lines : [...row.lines, `Origin: ${origin}`];
        const answer = await exchange(orv.port, lines, row.send);
        assert.equal(answer.status, row.status, row.name);
        if (row.body !== undefined) assert.equal(answer.body, row.body, row.name);
        if (origin === OTHER || origin === undefined) {
          assert.deepEqual(fieldsOf(answer.headers)[0], ['vary', 'Origin'], `${row.name} from ${origin}`);
          for (const name of CORS_NAMES.slice(0, 4)) assert.equal(answer.headers[name], undefined);
        } else {
          const fields = fieldsOf(answer.headers);
          assert.deepEqual(fields.slice(0, 2),
            [['access-control-allow-origin', origin], ['vary', 'Origin']], `${row.name} from ${origin}`);
          for (const name of CORS_NAMES.slice(1, 4)) assert.equal(answer.headers[name], undefined);
        }
      }
    }
  });

  test('a WebSocket from a listed origin is accepted, from another refused', async () => {
    const accepted = await upgrade(orv.port, { headers: { Origin: 'https://a.example' } });
    assert.equal(accepted.status, 101);
    accepted.connection.destroy();
    const refused = await upgrade(orv.port, { headers: { Origin: OTHER } });
    assert.equal(refused.status, 403);
    assert.equal(refused.headers['access-control-allow-origin'], undefined);
    const same = await upgrade(orv.port, { headers: { Origin: `http://127.0.0.1:${orv.port}` } });
    assert.equal(same.status, 101);
    same.connection.destroy();
  });
});

describe('every origin', () => {
  let orv;
  before(async () => { orv = await startOrv({ env: { ORV_CORS_ORIGINS: '*' } }); });
  after(async () => { await orv.stop(); });

  test('answers say "*" to any origin, and WebSockets from any are accepted', async () => {
    const asked = await exchange(orv.port, preflight(OTHER));
    assert.equal(asked.headers['access-control-allow-origin'], '*');
    assert.equal(asked.headers['access-control-max-age'], '86400');
    const post = await exchange(orv.port, postFrom('null'), POST_BODY);
    assert.equal(post.body, TYPICAL_ANSWER);
    assert.equal(post.headers['access-control-allow-origin'], '*');
    assert.equal(post.headers.vary, 'Origin');
    const socket = await upgrade(orv.port, { headers: { Origin: OTHER } });
    assert.equal(socket.status, 101);
    socket.connection.destroy();
  });
});

describe('start-up', () => {
  for (const value of ['https://a.example/', 'a.example', 'https://a.example,,http://b']) {
    test(`ORV_CORS_ORIGINS=${value}: one line naming it, exit 2`, async () => {
      const { code, stderr } = await new Promise((resolve) => {
        execFile(process.env.ORV_BINARY, [], { env: { ...process.env, ORV_CORS_ORIGINS: value }, timeout: 10000 },
          (error, stdout, text) => resolve({ code: error ? error.code : 0, stderr: text }));
      });
      assert.equal(code, 2);
      assert.equal(stderr, `orv: invalid ORV_CORS_ORIGINS="${value}": not * or a comma-separated list `
        + 'of origins (scheme://host or scheme://host:port)\n');
    });
  }
});
