// The transports' time-outs and size limits, set short: a head sent too
// slowly, a connection that sends nothing, a body that stalls, a WebSocket
// that never initialises, ping frames, and bodies and messages over the limit.
// Each ends cleanly while a normal client is served meanwhile.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { TYPICAL_ANSWER, TYPICAL_QUERY } from './lib/graphql.mjs';
import { BOUNDARY, CONTENT_TYPE, file, form, map, operations } from './lib/multipart.mjs';
import { rawConnection, request, startOrv } from './lib/server.mjs';
import { OPCODES, encodeFrame, open } from './lib/websocket.mjs';

const HEADER_MS = 700;
const IDLE_MS = 500;
const BODY_MS = 500;
const INIT_MS = 500;
const PING_MS = 300;
const MAX_BODY = 1000;
const MAX_MESSAGE = 1000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const TYPICAL_BODY = JSON.stringify({ query: TYPICAL_QUERY });
const postHead = (extra) => `POST /query HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n${extra}\r\n`;

// A normal request on a connection of its own is answered as ever.
async function served(port) {
  const response = await request(port, {
    method: 'POST', path: '/query', headers: { 'Content-Type': 'application/json' }, body: TYPICAL_BODY,
  });
  assert.equal(response.status, 200);
  assert.equal(response.body, TYPICAL_ANSWER);
}

// Runs `limited` while a normal client is served on another connection.
async function whileServing(port, limited) {
  const [result] = await Promise.all([limited(), served(port)]);
  return result;
}

function assertTimeoutAnswer(response) {
  assert.ok(response, 'closed without an answer');
  assert.equal(response.statusLine, 'HTTP/1.1 408 Request Timeout');
  assert.equal(response.headers.connection, 'close');
  assert.equal(response.body, '408 Request Timeout');
}

describe('HTTP time-outs and the body limit', () => {
  let orv;
  before(async () => {
    orv = await startOrv({
      env: {
        ORV_HEADER_TIMEOUT: `${HEADER_MS}ms`,
        ORV_IDLE_TIMEOUT: `${IDLE_MS}ms`,
        ORV_BODY_TIMEOUT: `${BODY_MS}ms`,
        ORV_MAX_BODY_BYTES: String(MAX_BODY),
      },
    });
  });
  after(async () => {
    await orv.stop();
  });

  test('a head sent a byte at a time gets 408 once its time is up', async () => {
    const head = `GET /query?query=${encodeURIComponent(TYPICAL_QUERY)} HTTP/1.1\r\nHost: t\r\n\r\n`;
    // On a new connection and on a kept-alive one, where the time counts from
    // the head's first byte, after an answer and a pause within the idle time.
    for (const afterAnswer of [false, true]) {
      const connection = await rawConnection(orv.port);
      if (afterAnswer) {
        await connection.send(postHead(`Content-Length: ${TYPICAL_BODY.length}\r\n`) + TYPICAL_BODY);
        assert.equal((await connection.response()).body, TYPICAL_ANSWER);
        await sleep(IDLE_MS / 2);
      }
      const started = Date.now();
      let answered = false;
      const answer = connection.response().finally(() => { answered = true; });
      await whileServing(orv.port, async () => {
        for (let at = 0; at < head.length && !answered; at++) {
          if (!(await connection.send(head[at]))) break;
          await sleep(100);
        }
      });
      assertTimeoutAnswer(await answer);
      assert.ok(Date.now() - started >= HEADER_MS - 50, 'answered before the time-out');
      assert.equal(await connection.closed(), '');
      connection.destroy();
    }
  });

  test('a connection that sends nothing, or nothing more, is closed without a word', async () => {
    for (const requests of [0, 1, 2]) {
      const connection = await rawConnection(orv.port);
      // Each request comes within the idle time of the answer before it.
      for (let i = 0; i < requests; i++) {
        if (i > 0) await sleep(IDLE_MS / 2);
        await connection.send(postHead(`Content-Length: ${TYPICAL_BODY.length}\r\n`) + TYPICAL_BODY);
        const response = await connection.response();
        assert.equal(response.body, TYPICAL_ANSWER);
        assert.equal(response.headers.connection, undefined);
      }
      const started = Date.now();
      await whileServing(orv.port, async () => {
        assert.equal(await connection.closed(), '', `after ${requests} requests`);
      });
      assert.ok(Date.now() - started >= IDLE_MS - 50, 'closed before the idle time-out');
      connection.destroy();
    }
  });

  test('a body that stalls gets 408; one that keeps coming is served', async () => {
    const stalled = [
      ['Content-Length', postHead('Content-Length: 200\r\n'), '{"query":'],
      ['chunked', postHead('Transfer-Encoding: chunked\r\n'), '9\r\n{"query":\r\n'],
      ['multipart', `POST /query HTTP/1.1\r\nHost: t\r\nContent-Type: ${CONTENT_TYPE}\r\nContent-Length: 900\r\n\r\n`,
        `--${BOUNDARY}\r\nContent-Disposition: form-data; name="operations"\r\n\r\n{"query":`],
    ];
    for (const [what, head, start] of stalled) {
      const connection = await rawConnection(orv.port);
      await connection.send(head);
      await connection.send(start);
      const response = await whileServing(orv.port, () => connection.response());
      assertTimeoutAnswer(response);
      assert.equal(await connection.closed(), '', what);
      connection.destroy();
    }

    // Pieces a little apart, longer in all than the body (and the head) time-out.
    const connection = await rawConnection(orv.port);
    await connection.send(postHead(`Content-Length: ${TYPICAL_BODY.length}\r\n`));
    const pieces = 4;
    const size = Math.ceil(TYPICAL_BODY.length / pieces);
    for (let at = 0; at < TYPICAL_BODY.length; at += size) {
      await sleep(BODY_MS / 2);
      await connection.send(TYPICAL_BODY.slice(at, at + size));
    }
    const response = await connection.response();
    assert.equal(response.status, 200);
    assert.equal(response.body, TYPICAL_ANSWER);
    connection.destroy();
  });

  test('a POST body or multipart form over the limit gets 413 and the connection closes', async () => {
    const tooLarge = '{"errors":[{"message":"request body too large"}],"data":null}';
    const padded = (size) => {
      const body = `{"query":${JSON.stringify(TYPICAL_QUERY)},"padding":"`;
      return `${body}${'x'.repeat(size - body.length - 2)}"}`;
    };
    const over = padded(MAX_BODY + 1);
    const chunked = `${over.length.toString(16)}\r\n${over}\r\n0\r\n\r\n`;
    const upload = form([operations({ query: 'query ($f: Upload!) { human(id: "pelvar") { name } }', variables: { f: null } }),
      map({ 0: ['variables.f'] }), file('0', 'x'.repeat(MAX_BODY))]);
    const cases = [
      // Refused from the declared length, before the body is read.
      ['declared', postHead(`Content-Length: ${over.length}\r\n`), ''],
      ['chunked', postHead('Transfer-Encoding: chunked\r\n'), chunked],
      ['multipart', `POST /query HTTP/1.1\r\nHost: t\r\nContent-Type: ${CONTENT_TYPE}\r\nContent-Length: ${upload.length}\r\n\r\n`, upload],
      ['multipart chunked', `POST /query HTTP/1.1\r\nHost: t\r\nContent-Type: ${CONTENT_TYPE}\r\nTransfer-Encoding: chunked\r\n\r\n`,
        Buffer.concat([Buffer.from(`${upload.length.toString(16)}\r\n`), upload, Buffer.from('\r\n0\r\n\r\n')])],
    ];
    for (const [what, head, body] of cases) {
      const connection = await rawConnection(orv.port);
      connection.socket.on('error', () => {});
      await connection.send(head);
      if (body.length > 0) await connection.send(body);
      const response = await whileServing(orv.port, () => connection.response());
      assert.ok(response, what);
      assert.equal(response.statusLine, 'HTTP/1.1 413 Payload Too Large', what);
      assert.equal(response.headers.connection, 'close', what);
      assert.equal(response.headers['content-type'], 'application/json', what);
      assert.equal(response.body, tooLarge, what);
      assert.equal(await connection.closed(), '', what);
      connection.destroy();
    }

    // A body of exactly the limit is taken.
    const exact = padded(MAX_BODY);
    const response = await request(orv.port, {
      method: 'POST', path: '/query', headers: { 'Content-Type': 'application/json' }, body: exact,
    });
    assert.equal(response.status, 200);
    assert.equal(response.body, TYPICAL_ANSWER);
  });
});

// Every event up to the connection's end, pings aside (answered with pongs).
async function eventsUntilEnd(connection) {
  const events = [];
  for (let i = 0; i < 50; i++) {
    const event = await connection.next(5000);
    if (event.type === 'ping') continue;
    events.push(event);
    if (event.type === 'close') await connection.write(encodeFrame(OPCODES.close, event.payload));
    if (event.type === 'end') return events;
  }
  throw new Error('the connection did not end');
}

describe('WebSocket time-outs and the message limit', () => {
  let orv;
  before(async () => {
    orv = await startOrv({
      env: { ORV_WS_INIT_TIMEOUT: `${INIT_MS}ms`, ORV_MAX_WS_MESSAGE_BYTES: String(MAX_MESSAGE) },
    });
  });
  after(async () => {
    await orv.stop();
  });

  test('a socket that sends no connection_init in time is closed with 4408', async () => {
    const cases = [
      ['graphql-transport-ws', []],
      ['graphql-ws', ['{"payload":{"message":"Connection initialisation timeout"},"type":"connection_error"}\n']],
    ];
    for (const [protocols, messages] of cases) {
      const connection = await open(orv.port, { protocols, init: false });
      const started = Date.now();
      const events = await whileServing(orv.port, () => eventsUntilEnd(connection));
      assert.ok(Date.now() - started >= INIT_MS - 50, `${protocols}: closed before the time-out`);
      assert.deepEqual(events.filter((event) => event.type === 'text').map((event) => event.data), messages, protocols);
      const close = events.find((event) => event.type === 'close');
      assert.ok(close, `${protocols}: no close frame`);
      assert.equal(close.code, 4408, protocols);
      assert.equal(close.reason, 'Connection initialisation timeout', protocols);
      connection.destroy();
    }
  });

  test('a connection initialised in time outlives the init time-out', async () => {
    for (const [protocols, start] of [['graphql-transport-ws', 'subscribe'], ['graphql-ws', 'start']]) {
      const connection = await open(orv.port, { protocols });
      await sleep(INIT_MS * 1.5);
      await connection.send({ id: '1', type: start, payload: { query: TYPICAL_QUERY } });
      let answer;
      do answer = await connection.message(); while (answer.type === 'ka');
      assert.equal(JSON.stringify(answer.payload), TYPICAL_ANSWER, protocols);
      connection.destroy();
    }
  });

  test('a message over the limit closes the connection with 1009', async () => {
    for (const protocols of ['graphql-transport-ws', 'graphql-ws']) {
      const connection = await open(orv.port, { protocols });
      // A message at the limit is read as any other (and answered).
      const start = protocols === 'graphql-ws' ? 'start' : 'subscribe';
      const message = { id: '1', type: start, payload: { query: TYPICAL_QUERY, extensions: {} } };
      const text = JSON.stringify(message);
      const atLimit = text.replace('"extensions":{}', `"extensions":{"p":"${'x'.repeat(MAX_MESSAGE - text.length - 6)}"}`);
      assert.equal(Buffer.byteLength(atLimit), MAX_MESSAGE);
      await connection.send(atLimit);
      let answer;
      do answer = await connection.message(); while (answer.type === 'ka');
      assert.equal(JSON.stringify(answer.payload), TYPICAL_ANSWER, protocols);

      await connection.send(`${atLimit} `);
      const events = await whileServing(orv.port, () => eventsUntilEnd(connection));
      const close = events.find((event) => event.type === 'close');
      assert.ok(close, `${protocols}: no close frame`);
      assert.equal(close.code, 1009, protocols);
      connection.destroy();
    }
  });
});

describe('WebSocket pings', () => {
  let orv;
  before(async () => {
    orv = await startOrv({ env: { ORV_WS_PING_INTERVAL: `${PING_MS}ms` } });
  });
  after(async () => {
    await orv.stop();
  });

  test('ping frames arrive at the interval on both subprotocols; pongs need no answer', async () => {
    for (const protocols of ['graphql-transport-ws', 'graphql-ws']) {
      const connection = await open(orv.port, { protocols, init: false });
      await connection.send({ type: 'connection_init' });
      const started = Date.now();
      const seen = [];
      await whileServing(orv.port, async () => {
        while (seen.filter((event) => event.type === 'ping').length < 3) {
          const event = await connection.next(PING_MS * 10);
          seen.push(event);
          if (event.type === 'ping') await connection.write(encodeFrame(OPCODES.pong, event.data));
        }
      });
      assert.ok(Date.now() - started >= PING_MS * 2 - 50, `${protocols}: pings came too soon`);
      for (const event of seen) {
        assert.ok(['ping', 'text'].includes(event.type), `${protocols}: ${JSON.stringify(event)}`);
        if (event.type === 'ping') assert.equal(event.data.length, 0);
      }
      const messages = seen.filter((event) => event.type === 'text').map((event) => JSON.parse(event.data).type);
      assert.deepEqual(messages.slice(0, protocols === 'graphql-ws' ? 2 : 1),
        protocols === 'graphql-ws' ? ['connection_ack', 'ka'] : ['connection_ack'], protocols);
      // The connection still serves operations between the pings.
      const start = protocols === 'graphql-ws' ? 'start' : 'subscribe';
      await connection.send({ id: '1', type: start, payload: { query: TYPICAL_QUERY } });
      let answer;
      do {
        const event = await connection.next(5000);
        answer = event.type === 'text' ? JSON.parse(event.data) : { type: event.type };
      } while (answer.type === 'ka' || answer.type === 'ping');
      assert.equal(JSON.stringify(answer.payload), TYPICAL_ANSWER, protocols);
      connection.destroy();
    }
  });
});
