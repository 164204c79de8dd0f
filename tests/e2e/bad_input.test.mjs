// Malformed and hostile input: each gets a clear 4xx or a closed connection,
// and the server goes on serving everyone else.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { rawConnection, request, startOrv } from './lib/server.mjs';

describe('bad input', () => {
  let orv;
  before(async () => { orv = await startOrv(); });
  after(async () => { await orv.stop(); });

  // The server still answers a well-formed request on a new connection.
  async function stillServing() {
    const response = await request(orv.port, { method: 'OPTIONS', path: '/query' });
    assert.equal(response.status, 200);
  }

  test('malformed requests get 400 and a closed connection', async () => {
    const cases = [
      'GARBAGE\r\n\r\n',
      'GET\r\n\r\n',
      'GET / HTTP/9.9\r\nHost: t\r\n\r\n',
      'GET /a b HTTP/1.1\r\nHost: t\r\n\r\n',
      'GET / HTTP/1.1\r\nHost: t\r\nno colon here\r\n\r\n',
      'GET /%zz HTTP/1.1\r\nHost: t\r\n\r\n',
      'GET / HTTP/1.1\r\n\r\n',
      'POST /query HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n',
      'POST /query HTTP/1.1\r\nHost: t\r\nContent-Length: -1\r\n\r\n',
      'POST /query HTTP/1.1\r\nHost: t\r\nContent-Length: abc\r\n\r\n',
      'POST /query HTTP/1.1\r\nHost: t\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab',
      '\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n',
    ];
    for (const bytes of cases) {
      const connection = await rawConnection(orv.port);
      await connection.send(Buffer.from(bytes, 'latin1'));
      const response = await connection.response();
      assert.ok(response, `no answer to ${JSON.stringify(bytes)}`);
      assert.equal(response.status, 400, JSON.stringify(bytes));
      assert.equal(response.headers.connection, 'close', JSON.stringify(bytes));
      assert.equal(response.headers['content-type'], 'text/plain; charset=utf-8');
      await connection.closed();
    }
    await stillServing();
  });

  test('a header block over 1 MiB gets 431 and a closed connection', async () => {
    const connection = await rawConnection(orv.port);
    await connection.send('GET / HTTP/1.1\r\nHost: t\r\n');
    const field = `X-Filler: ${'a'.repeat(8000)}\r\n`;
    for (let sent = 0; sent < (1 << 20) + 16384; sent += field.length) {
      if (!(await connection.send(field))) break;
    }
    const response = await connection.response();
    // Either the answer arrived before the connection closed, or the client saw
    // the connection close while it was still sending.
    if (response) {
      assert.equal(response.status, 431);
      assert.equal(response.headers.connection, 'close');
    }
    await connection.closed();
    await stillServing();
  });

  test('a header block just under the limit is served', async () => {
    const fields = [];
    for (let size = 0; size < 1000 * 1000; size += 8000) fields.push(`X-F${size}: ${'b'.repeat(7990)}\r\n`);
    const connection = await rawConnection(orv.port);
    await connection.send(`OPTIONS /query HTTP/1.1\r\nHost: t\r\n${fields.join('')}\r\n`);
    const response = await connection.response();
    assert.equal(response.status, 200);
    connection.destroy();
  });

  test('clients that go away mid-request do not disturb the others', async () => {
    const partials = [
      'GET / HT',
      'GET / HTTP/1.1\r\nHost: t\r\nX-Half: ',
      'POST /query HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{"query":',
      'POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc',
    ];
    // Open them all, leave some idle, drop the rest in mid-request.
    const idle = [];
    for (const bytes of partials) {
      const dropped = await rawConnection(orv.port);
      await dropped.send(bytes);
      dropped.socket.resetAndDestroy();
      const waiting = await rawConnection(orv.port);
      await waiting.send(bytes);
      idle.push(waiting);
    }
    await stillServing();
    // A client that half-closes after a partial request gets nothing more.
    const halfClosed = await rawConnection(orv.port);
    await halfClosed.send('GET / HTTP/1.1\r\nHost: t\r\n');
    halfClosed.socket.end();
    assert.equal(await halfClosed.closed(), '');
    for (const connection of idle) connection.destroy();
    await stillServing();
  });

  test('many connections at once are all served', async () => {
    const responses = await Promise.all(Array.from({ length: 200 }, () =>
      request(orv.port, { method: 'OPTIONS', path: '/query' })));
    assert.ok(responses.every((response) => response.status === 200));
  });
});
