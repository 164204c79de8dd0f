// Both GraphQL subprotocols on /query, frame by frame, with a raw client:
// the flows of a query, every connection-level failure with its close code
// and text, operation-level failures, ping and pong, stop and keep-alive.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startOrv } from './lib/server.mjs';
import { OPCODES, encodeFrame, open, upgrade } from './lib/websocket.mjs';

const WS = 'graphql-ws';
const TWS = 'graphql-transport-ws';
const TYPICAL = '{ human(id: "pelvar") { id name friends { name } } }';
const TYPICAL_DATA = { data: { human: { id: 'some-id', name: 'pelvar', friends: [{ name: 'Brix' }] } } };

let orv;
before(async () => { orv = await startOrv(); });
after(async () => { await orv.stop(); });

async function expectClose(connection, code, reason) {
  const event = await connection.next();
  assert.deepEqual({ type: event.type, code: event.code, reason: event.reason },
    { type: 'close', code, reason });
  const end = await connection.next(3000);
  assert.equal(end.type, 'end');
}

// The next message as its exact text.
async function text(connection) {
  const event = await connection.next();
  assert.equal(event.type, 'text', JSON.stringify(event));
  return event.data;
}

describe('query flows', () => {
  test('graphql-ws: connection_ack, ka, data, complete', async () => {
    const answer = await upgrade(orv.port, { protocols: WS });
    const { connection } = answer;
    await connection.send({ type: 'connection_init' });
    assert.equal(await text(connection), '{"type":"connection_ack"}\n');
    assert.equal(await text(connection), '{"type":"ka"}\n');
    await connection.send({ type: 'start', id: '1', payload: { query: TYPICAL } });
    assert.equal(await text(connection),
      `{"payload":${JSON.stringify(TYPICAL_DATA)},"id":"1","type":"data"}\n`);
    assert.equal(await text(connection), '{"id":"1","type":"complete"}\n');
    connection.destroy();
  });

  test('graphql-transport-ws: connection_ack, next, complete', async () => {
    const connection = await open(orv.port, { protocols: TWS, init: false });
    await connection.send({ type: 'connection_init', payload: { token: 'x' } });
    assert.equal(await text(connection), '{"type":"connection_ack"}\n');
    await connection.send({ id: 'a', type: 'subscribe', payload: { query: TYPICAL } });
    assert.equal(await text(connection),
      `{"payload":${JSON.stringify(TYPICAL_DATA)},"id":"a","type":"next"}\n`);
    assert.equal(await text(connection), '{"id":"a","type":"complete"}\n');
    connection.destroy();
  });

  test('variables, operation name and member names in any case; binary messages are read too', async () => {
    const connection = await open(orv.port, { protocols: WS });
    const message = JSON.stringify({
      TYPE: 'start',
      Id: 'v',
      PAYLOAD: {
        Query: 'query A($id: ID!) { human(id: $id) { name } } query B { __typename }',
        operationName: 'A',
        variables: { id: 'pelvar' },
      },
      other: [1, 2],
    });
    await connection.send(`${message} trailing text`, { opcode: OPCODES.binary });
    assert.deepEqual(await connection.message(),
      { payload: { data: { human: { name: 'pelvar' } } }, id: 'v', type: 'data' });
    assert.deepEqual(await connection.message(), { id: 'v', type: 'complete' });
    connection.destroy();
  });

  test('operations run concurrently and each ends with complete', async () => {
    const connection = await open(orv.port, { protocols: TWS });
    const ids = Array.from({ length: 20 }, (_, i) => `op${i}`);
    for (const id of ids) {
      await connection.send({ type: 'subscribe', id, payload: { query: TYPICAL } });
    }
    const next = new Set();
    const complete = new Set();
    while (complete.size < ids.length) {
      const message = await connection.message();
      if (message.type === 'next') {
        assert.deepEqual(message.payload, TYPICAL_DATA);
        assert.ok(!complete.has(message.id));
        next.add(message.id);
      } else {
        assert.equal(message.type, 'complete');
        assert.ok(next.has(message.id), `complete before next for ${message.id}`);
        complete.add(message.id);
      }
    }
    connection.destroy();
  });

  test('a long answer arrives whole, split into frames', async () => {
    const connection = await open(orv.port, { protocols: WS });
    const fields = Array.from({ length: 300 }, (_, i) => `a${i}: human(id: "pelvar") { name }`).join(' ');
    await connection.send({ type: 'start', id: '1', payload: { query: `{ ${fields} }` } });
    const event = await connection.next();
    assert.ok(event.frames > 1, `one frame for ${event.data.length} bytes`);
    const message = JSON.parse(event.data);
    assert.equal(Object.keys(message.payload.data).length, 300);
    assert.deepEqual(await connection.message(), { id: '1', type: 'complete' });
    connection.destroy();
  });

  test('outgoing text uses the HTML-safe escapes', async () => {
    const connection = await open(orv.port, { protocols: TWS });
    await connection.send({ type: 'subscribe', id: '<&>\u2028', payload: { query: '{ __typename }' } });
    assert.equal(await text(connection),
      '{"payload":{"data":{"__typename":"Query"}},"id":"\\u003c\\u0026\\u003e\\u2028","type":"next"}\n');
    assert.equal(await text(connection), '{"id":"\\u003c\\u0026\\u003e\\u2028","type":"complete"}\n');
    connection.destroy();
  });
});

describe('operation-level failures', () => {
  const cases = [
    {
      name: 'validation errors come as an error message',
      payload: { query: '{ human(id: "pelvar") { nope } }' },
      check: (message) => {
        assert.equal(message.type, 'error');
        assert.ok(Array.isArray(message.payload) && message.payload.length > 0);
        for (const error of message.payload) {
          assert.deepEqual(error.extensions, { code: 'GRAPHQL_VALIDATION_FAILED' });
        }
      },
    },
    {
      name: 'a parse error comes as an error message',
      payload: { query: '{ human(' },
      check: (message) => {
        assert.equal(message.type, 'error');
        assert.equal(message.payload.length, 1);
        assert.deepEqual(message.payload[0].extensions, { code: 'GRAPHQL_PARSE_FAILED' });
      },
    },
    {
      name: 'an unknown persisted query comes as a data message',
      payload: { extensions: { persistedQuery: { version: 1, sha256Hash: 'ab'.repeat(32) } } },
      check: (message) => {
        assert.deepEqual(message, {
          payload: {
            errors: [{ message: 'PersistedQueryNotFound', extensions: { code: 'PERSISTED_QUERY_NOT_FOUND' } }],
            data: null,
          },
          id: '1',
          type: 'data',
        });
      },
    },
    {
      name: 'a field error comes with the data',
      payload: { query: '{ human(id: "nobody") { name } }' },
      check: (message) => {
        assert.equal(message.type, 'data');
        assert.deepEqual(message.payload.data, { human: null });
        assert.deepEqual(message.payload.errors[0].path, ['human']);
      },
    },
  ];
  for (const { name, payload, check } of cases) {
    test(name, async () => {
      const connection = await open(orv.port, { protocols: WS });
      await connection.send({ type: 'start', id: '1', payload });
      check(await connection.message());
      assert.deepEqual(await connection.message(), { id: '1', type: 'complete' });
      // The connection serves on.
      await connection.send({ type: 'start', id: '2', payload: { query: TYPICAL } });
      assert.deepEqual(await connection.message(), { payload: TYPICAL_DATA, id: '2', type: 'data' });
      connection.destroy();
    });
  }

  const unreadable = [
    ['no payload', { type: 'start', id: '1' }],
    ['a null payload', { type: 'start', id: '1', payload: null }],
    ['a payload that is not an object', { type: 'start', id: '1', payload: [TYPICAL] }],
    ['a query that is not a string', { type: 'start', id: '1', payload: { query: 5 } }],
    ['variables that are not an object', { type: 'start', id: '1', payload: { query: TYPICAL, variables: 'x' } }],
  ];
  for (const protocols of [WS, TWS]) {
    for (const [name, message] of unreadable) {
      test(`${protocols}: ${name} gives "invalid json", then complete`, async () => {
        const connection = await open(orv.port, { protocols });
        await connection.send(protocols === WS ? message : { ...message, type: 'subscribe' });
        assert.equal(await text(connection), '{"payload":[{"message":"invalid json"}],"id":"1","type":"error"}\n');
        assert.equal(await text(connection), '{"id":"1","type":"complete"}\n');
        assert.ok(await connection.quiet(200));
        connection.destroy();
      });
    }
  }
});

describe('connection-level failures', () => {
  const invalid = [
    ['bad JSON', '{"type": "connection_init"'],
    ['a type outside the subprotocol', { type: 'hello' }],
    ['no type', { payload: {} }],
    ['a type that is not a string', { type: 1 }],
    ['an id that is not a string', { type: 'connection_init', id: 7 }],
    ['a message that is not an object', '["connection_init"]'],
    ['JSON null', 'null'],
    ['an init payload that is not an object', { type: 'connection_init', payload: 'token' }],
  ];
  for (const [name, message] of invalid) {
    test(`graphql-ws first message with ${name}: "invalid json", 1002 "decoding error"`, async () => {
      const connection = await open(orv.port, { protocols: WS, init: false });
      await connection.send(message);
      assert.equal(await text(connection), '{"payload":{"message":"invalid json"},"type":"connection_error"}\n');
      await expectClose(connection, 1002, 'decoding error');
    });
    test(`graphql-transport-ws first message with ${name}: 1002 "decoding error" alone`, async () => {
      const connection = await open(orv.port, { protocols: TWS, init: false });
      await connection.send(message);
      await expectClose(connection, 1002, 'decoding error');
    });
  }

  test('graphql-transport-ws: a server-only type from the client is unreadable', async () => {
    const first = await open(orv.port, { protocols: TWS, init: false });
    await first.send({ type: 'next', id: '1' });
    await expectClose(first, 1002, 'decoding error');
    const later = await open(orv.port, { protocols: TWS });
    await later.send({ type: 'connection_ack' });
    await expectClose(later, 1002, 'decoding error');
  });

  test('a frame that breaks RFC 6455 fails the connection with 1002', async () => {
    const connection = await open(orv.port, { protocols: WS, init: false });
    await connection.write(encodeFrame(3, Buffer.from('x')));
    const event = await connection.next();
    assert.equal(event.type, 'close');
    assert.equal(event.code, 1002);
    assert.equal((await connection.next(3000)).type, 'end');
  });

  for (const protocols of [WS, TWS]) {
    test(`${protocols}: a client close before the first message is only answered`, async () => {
      const connection = await open(orv.port, { protocols, init: false });
      await connection.close(4321, 'bye now');
      await expectClose(connection, 4321, '');
    });

    test(`${protocols}: a client close after init is answered with its code`, async () => {
      const connection = await open(orv.port, { protocols });
      await connection.close(1001, 'going away');
      await expectClose(connection, 1001, '');
    });
  }

  test('graphql-ws first message "connection_terminate": 1000 "terminated"', async () => {
    const connection = await open(orv.port, { protocols: WS, init: false });
    await connection.send({ type: 'connection_terminate' });
    await expectClose(connection, 1000, 'terminated');
  });

  test('graphql-ws "connection_terminate" after init: 1000 "terminated"', async () => {
    const connection = await open(orv.port, { protocols: WS });
    await connection.send({ type: 'connection_terminate' });
    await expectClose(connection, 1000, 'terminated');
  });

  const firstOfAnotherKind = [
    [WS, { type: 'start', id: '1', payload: { query: TYPICAL } }, 'start'],
    [WS, { type: 'stop', id: '1' }, 'stop subscription'],
    [WS, { type: 'ka' }, 'keep alive'],
    [WS, { type: 'connection_ack' }, 'connection ack'],
    [WS, { type: 'connection_error' }, 'connection error'],
    [WS, { type: 'data', id: '1' }, 'data'],
    [WS, { type: 'error', id: '1' }, 'error'],
    [WS, { type: 'complete', id: '1' }, 'complete'],
    [TWS, { type: 'subscribe', id: '1', payload: { query: TYPICAL } }, 'start'],
    [TWS, { type: 'complete', id: '1' }, 'stop subscription'],
    [TWS, { type: 'ping' }, 'ping'],
    [TWS, { type: 'pong' }, 'pong'],
  ];
  for (const [protocols, message, display] of firstOfAnotherKind) {
    test(`${protocols} first message "${message.type}": unexpected message ${display}`, async () => {
      const connection = await open(orv.port, { protocols, init: false });
      await connection.send(message);
      if (protocols === WS) {
        assert.deepEqual(await connection.message(),
          { payload: { message: `unexpected message ${display}` }, type: 'connection_error' });
      }
      await expectClose(connection, 1002, 'unexpected message');
    });
  }

  const laterNotServed = [
    [WS, { type: 'connection_init' }, 'init'],
    [WS, { type: 'ka' }, 'keep alive'],
    [WS, { type: 'connection_ack' }, 'connection ack'],
    [WS, { type: 'connection_error' }, 'connection error'],
    [WS, { type: 'data', id: '1' }, 'data'],
    [WS, { type: 'error', id: '1' }, 'error'],
    [WS, { type: 'complete', id: '1' }, 'complete'],
    [TWS, { type: 'connection_init' }, 'init'],
  ];
  for (const [protocols, message, display] of laterNotServed) {
    test(`${protocols} later "${message.type}": unexpected message ${display}`, async () => {
      const connection = await open(orv.port, { protocols });
      await connection.send(message);
      if (protocols === WS) {
        assert.deepEqual(await connection.message(),
          { payload: { message: `unexpected message ${display}` }, type: 'connection_error' });
      }
      await expectClose(connection, 1002, 'unexpected message');
    });
  }

  for (const protocols of [WS, TWS]) {
    test(`${protocols}: an unreadable later message closes with 1002 "decoding error"`, async () => {
      const connection = await open(orv.port, { protocols });
      await connection.send('{not json');
      await expectClose(connection, 1002, 'decoding error');
    });
  }
});

describe('control messages', () => {
  test('graphql-transport-ws ping is answered by pong with the same payload', async () => {
    const connection = await open(orv.port, { protocols: TWS });
    await connection.send({ type: 'ping', payload: { note: '<b>', n: 12345678901234567890 } });
    assert.equal(await text(connection), '{"payload":{"note":"\\u003cb\\u003e","n":12345678901234567000},"type":"pong"}\n');
    await connection.send('{"type":"ping","payload":{"n":12345678901234567890}}');
    assert.equal(await text(connection), '{"payload":{"n":12345678901234567890},"type":"pong"}\n');
    await connection.send({ type: 'ping' });
    assert.equal(await text(connection), '{"type":"pong"}\n');
    await connection.send({ type: 'pong', payload: 1 });
    assert.ok(await connection.quiet(300));
    connection.destroy();
  });

  for (const protocols of [WS, TWS]) {
    test(`${protocols}: a ping frame is answered by a pong frame with its data`, async () => {
      const connection = await open(orv.port, { protocols, init: false });
      await connection.ping('hello');
      const event = await connection.next();
      assert.equal(event.type, 'pong');
      assert.equal(event.data.toString(), 'hello');
      connection.destroy();
    });

    test(`${protocols}: stop for an id that is not active has no effect`, async () => {
      const connection = await open(orv.port, { protocols });
      const start = protocols === WS ? 'start' : 'subscribe';
      const stop = protocols === WS ? 'stop' : 'complete';
      await connection.send({ type: stop, id: 'nothing' });
      assert.ok(await connection.quiet(300));
      await connection.send({ type: start, id: '1', payload: { query: TYPICAL } });
      assert.equal((await connection.message()).payload.data.human.name, 'pelvar');
      assert.deepEqual(await connection.message(), { id: '1', type: 'complete' });
      connection.destroy();
    });
  }

  test('a stop right after its start still ends the operation with complete', async () => {
    const connection = await open(orv.port, { protocols: TWS });
    await connection.write(Buffer.concat([
      encodeFrame(OPCODES.text, Buffer.from(JSON.stringify({ type: 'subscribe', id: 's', payload: { query: TYPICAL } }))),
      encodeFrame(OPCODES.text, Buffer.from(JSON.stringify({ type: 'complete', id: 's' }))),
    ]));
    let message = await connection.message();
    if (message.type === 'next') message = await connection.message();
    assert.deepEqual(message, { id: 's', type: 'complete' });
    assert.ok(await connection.quiet(300));
    connection.destroy();
  });

  test('a close from the client while answers go out is answered, and the connection ends', async () => {
    // Answers waiting together go out in one write; the close must not wait
    // for the rest of them. Each round closes after a different answer.
    const subscribes = Buffer.concat(Array.from({ length: 30 }, (_, i) => encodeFrame(OPCODES.text,
      Buffer.from(JSON.stringify({ type: 'subscribe', id: String(i), payload: { query: TYPICAL } })))));
    for (let round = 0; round < 40; round++) {
      const connection = await open(orv.port, { protocols: TWS });
      await connection.write(subscribes);
      for (let answers = 0; answers <= round % 10;) {
        if ((await connection.message()).type === 'next') answers++;
      }
      await connection.close(1000);
      let event = await connection.next();
      while (event.type === 'text') event = await connection.next();
      assert.deepEqual({ type: event.type, code: event.code }, { type: 'close', code: 1000 }, `round ${round}`);
      assert.equal((await connection.next(3000)).type, 'end', `round ${round}`);
    }
  });

  test('a client that never sends connection_init is kept and gets nothing', async () => {
    const connection = await open(orv.port, { protocols: WS, init: false });
    assert.ok(await connection.quiet(1500));
    await connection.ping('still there');
    assert.equal((await connection.next()).type, 'pong');
    connection.destroy();
  });

  test('keep-alive: "ka" every 10 seconds with graphql-ws only', async () => {
    const legacy = await open(orv.port, { protocols: WS });
    const modern = await open(orv.port, { protocols: TWS });
    const started = Date.now();
    assert.deepEqual(await legacy.message(12000), { type: 'ka' });
    const waited = Date.now() - started;
    assert.ok(waited > 9000 && waited < 11500, `"ka" after ${waited} ms`);
    assert.ok(await modern.quiet(100));
    legacy.destroy();
    modern.destroy();
  });
});
