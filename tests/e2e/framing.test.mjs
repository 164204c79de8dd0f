// Message framing as RFC 9112 and RFC 6455 demand it, from a raw client: no
// body is ever read as a request of its own, and a WebSocket frame header
// with an impossible length fails the connection.

import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { after, before, describe, test } from 'node:test';

import { TYPICAL_ANSWER, TYPICAL_QUERY } from './lib/graphql.mjs';
import { rawConnection, startOrv } from './lib/server.mjs';
import { encodeFrame, open } from './lib/websocket.mjs';

const BODY = JSON.stringify({ query: TYPICAL_QUERY });
const POST = `POST /query HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: ${BODY.length}\r\n\r\n${BODY}`;
// A request hidden in a body: answering it would be request smuggling.
const HIDDEN = 'OPTIONS /query HTTP/1.1\r\nHost: t\r\n\r\n';

let orv;
before(async () => { orv = await startOrv(); });
after(async () => { await orv.stop(); });

// Sends `bytes` and expects exactly one answer, then the connection's end.
async function refused(bytes) {
  const connection = await rawConnection(orv.port);
  await connection.send(bytes);
  const response = await connection.response();
  assert.ok(response, `no answer to ${JSON.stringify(bytes)}`);
  assert.equal(await connection.closed(), '', `more after the answer to ${JSON.stringify(bytes)}`);
  return response;
}

function withoutDate(response) {
  const { date, ...headers } = response.headers;
  assert.match(date, /^\w{3}, \d{2} \w{3} \d{4} \d{2}:\d{2}:\d{2} GMT$/);
  return { statusLine: response.statusLine, headers, body: response.body };
}

describe('HTTP/1.1 framing', () => {
  test('a transfer coding other than chunked gets 501 and a closed connection', async () => {
    const codings = ['gzip', 'identity', 'foo', 'chunked, gzip', 'gzip, chunked', 'chunked, chunked', 'chunked;x=1', ''];
    for (const coding of codings) {
      for (const length of [`Content-Length: ${HIDDEN.length}\r\n`, '']) {
        const response = await refused(
          `POST /query HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: ${coding}\r\n${length}\r\n${HIDDEN}`);
        assert.deepEqual(withoutDate(response), {
          statusLine: 'HTTP/1.1 501 Not Implemented',
          headers: {
            'content-type': 'text/plain; charset=utf-8',
            connection: 'close',
            'content-length': '50',
          },
          body: '501 Not Implemented: unsupported transfer encoding',
        }, JSON.stringify(coding));
      }
    }
    // A second Transfer-Encoding field is refused just the same.
    const split = await refused(
      `POST /query HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n${HIDDEN}`);
    assert.equal(split.status, 501);
  });

  test('chunked in any letter case is still read as chunked', async () => {
    const connection = await rawConnection(orv.port);
    await connection.send(`POST /query HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nTransfer-Encoding: ChunKed\r\n\r\n${BODY.length.toString(16)}\r\n${BODY}\r\n0\r\n\r\n${HIDDEN}`);
    assert.equal((await connection.response()).body, TYPICAL_ANSWER);
    assert.equal((await connection.response()).status, 200);
    connection.destroy();
  });

  test('a chunked HTTP/1.0 request is answered, then the connection closes', async () => {
    const chunked = `POST /query HTTP/1.0\r\nConnection: keep-alive\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n${BODY.length.toString(16)}\r\n${BODY}\r\n0\r\n\r\n`;
    const response = await refused(`${chunked}OPTIONS /query HTTP/1.0\r\nConnection: keep-alive\r\n\r\n`);
    assert.equal(response.statusLine, 'HTTP/1.0 200 OK');
    assert.equal(response.headers.connection, undefined);
    assert.equal(response.body, TYPICAL_ANSWER);
  });

  test('two Host fields get 400 and a closed connection', async () => {
    const heads = [
      'GET / HTTP/1.1\r\nHost: t\r\nHost: t\r\n\r\n',
      'GET / HTTP/1.1\r\nHost: a\r\nAccept: */*\r\nhost: b\r\n\r\n',
      `POST /query HTTP/1.1\r\nHost: t\r\nHOST: t\r\nContent-Length: ${HIDDEN.length}\r\n\r\n${HIDDEN}`,
    ];
    for (const head of heads) {
      assert.deepEqual(withoutDate(await refused(head)), {
        statusLine: 'HTTP/1.1 400 Bad Request',
        headers: { 'content-type': 'text/plain; charset=utf-8', connection: 'close', 'content-length': '38' },
        body: '400 Bad Request: too many Host headers',
      }, JSON.stringify(head));
    }
  });

  test('up to ten empty lines before a request line are ignored', async () => {
    const connection = await rawConnection(orv.port);
    // The CRLF that some clients send after a body, between pipelined requests.
    await connection.send(`\r\n${POST}\r\n${POST}${'\r\n'.repeat(10)}${POST}\r`);
    for (let i = 0; i < 3; i++) assert.equal((await connection.response()).body, TYPICAL_ANSWER);
    await connection.send(`\n${POST}`);
    const last = await connection.response();
    assert.equal(last.statusLine, 'HTTP/1.1 200 OK');
    assert.equal(last.body, TYPICAL_ANSWER);
    connection.destroy();

    const response = await refused(`${'\r\n'.repeat(11)}${POST}`);
    assert.equal(response.status, 400);
    assert.equal(response.body, '400 Bad Request');
  });
});

describe('WebSocket framing', () => {
  // A masked frame header with a 64-bit payload length, and `payload` after it.
  function frame64(opcode, length, payload) {
    const head = Buffer.alloc(14);
    head[0] = 0x80 | opcode;
    head[1] = 0x80 | 127;
    head.writeBigUInt64BE(length, 2);
    const key = crypto.randomBytes(4);
    key.copy(head, 10);
    const masked = Buffer.from(payload);
    for (let i = 0; i < masked.length; i++) masked[i] ^= key[i % 4];
    return Buffer.concat([head, masked]);
  }

  async function expectProtocolError(connection) {
    const event = await connection.next();
    assert.deepEqual({ type: event.type, code: event.code }, { type: 'close', code: 1002 });
    assert.equal((await connection.next(3000)).type, 'end');
  }

  test('a 64-bit payload length with its top bit set fails the connection with 1002', async () => {
    const init = '{"type":"connection_init"}';
    for (const opcode of [1, 2]) {
      for (const length of [0x8000000000000000n + BigInt(init.length), 0xffffffffffffffffn]) {
        const connection = await open(orv.port, { protocols: 'graphql-transport-ws', init: false });
        await connection.write(frame64(opcode, length, init));
        await expectProtocolError(connection);
      }
    }
  });

  test('the check follows frames of every length, and headers cut into pieces', async () => {
    const connection = await open(orv.port, { protocols: 'graphql-transport-ws', init: false });
    // A message over 64 KiB, so its header has a 64-bit length.
    const padded = `{"type":"connection_init"${' '.repeat(70000)}}`;
    await connection.write(encodeFrame(1, Buffer.from(padded)));
    assert.deepEqual(await connection.message(), { type: 'connection_ack' });
    await connection.write(encodeFrame(9, Buffer.from('hi')));
    assert.deepEqual(await connection.next(), { type: 'pong', data: Buffer.from('hi') });
    const bad = frame64(1, 0x8000000000000001n, '{');
    for (const piece of [bad.subarray(0, 2), bad.subarray(2, 3), bad.subarray(3, 9), bad.subarray(9)]) {
      await connection.write(piece);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    await expectProtocolError(connection);
  });
});
