// What the endpoint answers by itself: OPTIONS and HEAD, and requests that no
// transport takes.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { rawRequest, request, startOrv } from './lib/server.mjs';

const NOT_SUPPORTED = '{"errors":[{"message":"transport not supported"}],"data":null}';

describe('endpoint', () => {
  let orv;
  before(async () => { orv = await startOrv(); });
  after(async () => { await orv.stop(); });

  test('OPTIONS gets 200, the allowed methods and an empty body', async () => {
    const response = await request(orv.port, { method: 'OPTIONS', path: '/query' });
    assert.equal(response.status, 200);
    assert.equal(response.headers.allow, 'OPTIONS, GET, POST');
    assert.equal(response.headers['content-length'], '0');
    assert.equal(response.headers['content-type'], undefined);
    assert.equal(response.headers['access-control-allow-origin'], undefined);
    assert.equal(response.body, '');
  });

  test('HEAD gets 405 with no body and no Allow', async () => {
    const response = await rawRequest(orv.port, 'HEAD /query HTTP/1.1\r\nHost: t\r\n\r\n',
      { head: true });
    assert.equal(response.status, 405);
    assert.equal(response.headers.allow, undefined);
    assert.equal(response.body, '');
  });

  test('a request no transport takes gets 400 "transport not supported" as plain text', async () => {
    const cases = [
      { method: 'PUT' },
      { method: 'DELETE' },
      { method: 'PATCH', headers: { 'content-type': 'application/json' }, body: '{}' },
      { method: 'POST', headers: { 'content-type': 'text/plain' }, body: '{"query":"{__typename}"}' },
      { method: 'POST', body: '{"query":"{__typename}"}' },
    ];
    for (const c of cases) {
      const response = await request(orv.port, { path: '/query', ...c });
      const what = `${c.method} ${JSON.stringify(c.headers ?? {})}`;
      assert.equal(response.status, 400, what);
      assert.equal(response.headers['content-type'], 'text/plain; charset=utf-8', what);
      assert.equal(response.body, NOT_SUPPORTED, what);
      assert.equal(response.headers['content-length'], String(NOT_SUPPORTED.length), what);
    }
  });
});
