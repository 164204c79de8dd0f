// The opening handshake on /query: every refusal with its status, headers,
// body and log line; the exact 101 answer; the subprotocol the server picks.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { LOG_LINE, startOrv, waitFor } from './lib/server.mjs';
import { acceptFor, upgrade } from './lib/websocket.mjs';

const UNABLE = '{"errors":[{"message":"unable to upgrade"}],"data":null}';
const NOT_WEBSOCKET = 'websocket: the client is not using the websocket protocol: ';

let orv;
before(async () => { orv = await startOrv(); });
after(async () => { await orv.stop(); });

async function logged(reason) {
  const line = `unable to upgrade server::Response to websocket ${reason}: `;
  await waitFor(() => orv.run.stderrLines().some((l) => LOG_LINE.exec(l)?.[1] === line), 5000,
    `the log line for ${reason}`);
}

describe('refusals', () => {
  const rows = [
    {
      name: 'no "upgrade" token in Connection',
      options: { headers: { Connection: 'keep-alive' } },
      status: 400,
      reason: `${NOT_WEBSOCKET}'upgrade' token not found in 'Connection' header`,
    },
    {
      name: 'an upgrade to another protocol',
      options: { headers: { Upgrade: 'h2c', Connection: 'Upgrade, HTTP2-Settings' } },
      status: 400,
      reason: `${NOT_WEBSOCKET}'websocket' token not found in 'Upgrade' header`,
    },
    {
      name: 'a POST',
      options: { method: 'POST' },
      status: 405,
      reason: `${NOT_WEBSOCKET}request method is not GET`,
    },
    {
      name: 'another version',
      options: { headers: { 'Sec-WebSocket-Version': '8' } },
      status: 400,
      reason: "websocket: unsupported version: 13 not found in 'Sec-Websocket-Version' header",
    },
    {
      name: 'another origin',
      options: { headers: { Origin: 'http://elsewhere.example:8080' } },
      status: 403,
      reason: 'websocket: request origin not allowed by the same-origin check',
    },
    {
      name: 'an origin of the same host on another port',
      options: { headers: { Origin: 'http://127.0.0.1:1' } },
      status: 403,
      reason: 'websocket: request origin not allowed by the same-origin check',
    },
    {
      name: 'an opaque origin',
      options: { headers: { Origin: 'null' } },
      status: 403,
      reason: 'websocket: request origin not allowed by the same-origin check',
    },
    {
      name: 'no key',
      options: { omit: ['Sec-WebSocket-Key'] },
      status: 400,
      reason: "websocket: not a websocket handshake: 'Sec-WebSocket-Key' header is missing or blank",
    },
  ];
  const statusText = { 400: 'Bad Request', 403: 'Forbidden', 405: 'Method Not Allowed' };

  for (const row of rows) {
    test(row.name, async () => {
      const answer = await upgrade(orv.port, row.options);
      assert.equal(answer.status, row.status);
      assert.equal(answer.headers['content-type'], 'text/plain; charset=utf-8');
      assert.equal(answer.headers['sec-websocket-version'], '13');
      assert.equal(answer.headers['x-content-type-options'], 'nosniff');
      assert.ok(!('upgrade' in answer.headers));
      assert.ok(!('sec-websocket-accept' in answer.headers));
      assert.equal(answer.body, `${statusText[row.status]}\n${UNABLE}`);
      await logged(row.reason);
    });
  }

  test('the checks run in their order', async () => {
    // Every check fails here; the first one decides.
    const answer = await upgrade(orv.port, {
      method: 'POST',
      headers: { Connection: 'close', Upgrade: 'h2c', 'Sec-WebSocket-Version': '7', Origin: 'http://x' },
      omit: ['Sec-WebSocket-Key'],
    });
    assert.equal(answer.status, 400);
    await logged(`${NOT_WEBSOCKET}'upgrade' token not found in 'Connection' header`);
    const post = await upgrade(orv.port, { method: 'POST', headers: { 'Sec-WebSocket-Version': '7' } });
    assert.equal(post.status, 405);
  });
});

describe('accepted handshakes', () => {
  test('the 101 answer holds exactly its four lines', async () => {
    const key = 'dGhlIHNhbXBsZSBub25jZQ==';
    const answer = await upgrade(orv.port, {
      key,
      protocols: 'graphql-ws',
      headers: { 'Sec-WebSocket-Extensions': 'permessage-deflate; client_max_window_bits' },
    });
    assert.equal(answer.head, 'HTTP/1.1 101 Switching Protocols\r\n'
      + 'Upgrade: websocket\r\n'
      + 'Connection: Upgrade\r\n'
      + 'Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n'
      + 'Sec-WebSocket-Protocol: graphql-ws\r\n'
      + '\r\n');
    answer.connection.destroy();
  });

  const choices = [
    { offer: 'graphql-transport-ws, graphql-ws', agreed: 'graphql-ws' },
    { offer: 'graphql-transport-ws', agreed: 'graphql-transport-ws' },
    { offer: ' graphql-transport-ws ,graphql-ws ', agreed: 'graphql-ws' },
    { offer: 'graphql-ws,graphql-transport-ws', agreed: 'graphql-ws' },
    { offer: 'foo, graphql-transport-ws', agreed: 'graphql-transport-ws' },
    { offer: 'foo', agreed: undefined },
    { offer: 'GRAPHQL-WS', agreed: undefined },
    { offer: undefined, agreed: undefined },
  ];
  for (const { offer, agreed } of choices) {
    test(`offer ${JSON.stringify(offer)} agrees on ${agreed ?? 'nothing'}`, async () => {
      const answer = await upgrade(orv.port, { protocols: offer });
      assert.equal(answer.status, 101);
      assert.equal(answer.headers['sec-websocket-protocol'], agreed);
      assert.equal(answer.headers['sec-websocket-accept'], acceptFor(answer.key));
      // Without "graphql-transport-ws" the connection speaks "graphql-ws".
      const { connection } = answer;
      await connection.send({ type: 'connection_init' });
      assert.deepEqual(await connection.message(), { type: 'connection_ack' });
      if (agreed === 'graphql-transport-ws') {
        assert.ok(await connection.quiet(300));
      } else {
        assert.deepEqual(await connection.message(), { type: 'ka' });
      }
      connection.destroy();
    });
  }

  const allowed = [
    { name: 'the same origin', headers: (port) => ({ Origin: `http://127.0.0.1:${port}` }) },
    { name: 'the same origin in capitals', headers: (port) => ({ Host: `LOCALHOST:${port}`, Origin: `https://localhost:${port}/page?x#y` }) },
    { name: 'Connection and Upgrade as token lists in any case', headers: () => ({ Connection: 'keep-alive, UPGRADE', Upgrade: 'foo, WebSocket' }) },
    { name: 'several versions offered', headers: () => ({ 'Sec-WebSocket-Version': '8, 13' }) },
  ];
  for (const { name, headers } of allowed) {
    test(`accepts ${name}`, async () => {
      const answer = await upgrade(orv.port, { headers: headers(orv.port) });
      assert.equal(answer.status, 101);
      answer.connection.destroy();
    });
  }

  test('a client that sends before the answer is closed without one', async () => {
    const answer = await upgrade(orv.port, { extra: Buffer.from([0x81, 0x80, 1, 2, 3, 4]) });
    assert.equal(answer.status, 0);
    assert.ok(answer.closedWithoutAnswer);
  });

  test('a request with a body is closed without an answer', async () => {
    const answer = await upgrade(orv.port, { headers: { 'Content-Length': '5' }, extra: Buffer.from('hello') });
    assert.equal(answer.status, 0);
    assert.ok(answer.closedWithoutAnswer);
  });

  test('a plain GET still reaches the HTTP transports', async () => {
    const answer = await upgrade(orv.port, { headers: { Upgrade: '' } });
    assert.notEqual(answer.status, 101);
    assert.ok(!answer.body.startsWith('Bad Request'));
  });
});
