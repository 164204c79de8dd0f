// Graceful shutdown on SIGTERM and SIGINT: uploads under way are answered,
// WebSocket operations send their answers before the 1001 close, idle
// connections are closed, and the process exits 0 with one log line; the
// time-out closes what is left, and a second signal ends the process at once.

import assert from 'node:assert/strict';
import net from 'node:net';
import { describe, test } from 'node:test';

import { MiB, formOfSize, head } from './lib/multipart.mjs';
import { LOG_LINE, rawConnection, startOrv, waitFor } from './lib/server.mjs';
import { open } from './lib/websocket.mjs';

const DONE = 'shutdown: every connection finished';

// Resolves with { code, signal, ms } once the process has exited after `signal`.
async function signalAndWait(orv, signal) {
  const sent = Date.now();
  orv.run.child.kill(signal);
  const { code, signal: by } = await orv.run.exited;
  return { code, signal: by, ms: Date.now() - sent };
}

// The log lines after the start-up line.
const logAfterStart = (orv) => orv.run.stderrLines().slice(1).map((line) => line.match(LOG_LINE)?.[1]);

// A server that is killed when the test ends, should the test end before it exits.
async function startFor(t, options) {
  const orv = await startOrv(options);
  t.after(() => orv.stop());
  return orv;
}

function refused(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ port, host: '127.0.0.1' });
    socket.once('connect', () => { socket.destroy(); resolve(false); });
    socket.once('error', (error) => resolve(error.code === 'ECONNREFUSED'));
  });
}

// An upload whose head the server has read and whose body it wants (it sent
// 100 Continue), with `sent` bytes of the body on their way.
async function beginUpload(port, body, sent) {
  const connection = await rawConnection(port);
  await connection.send(head({ length: body.length, extra: 'Expect: 100-continue\r\n' }));
  const interim = await connection.response();
  assert.equal(interim?.status, 100);
  await connection.send(body.subarray(0, sent));
  return connection;
}

describe('graceful shutdown', () => {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    test(`${signal} during a 30 MiB upload: answered 200, then exit 0`, async (t) => {
      const orv = await startFor(t);
      const body = formOfSize(30 * MiB);
      const upload = await beginUpload(orv.port, body, 10 * MiB);
      const exit = signalAndWait(orv, signal);
      // No new connection once the signal has been taken.
      await waitFor(() => refused(orv.port), 5000, 'the listener to close');
      await upload.send(body.subarray(10 * MiB));
      const response = await upload.response();
      assert.equal(response?.status, 200, response?.body);
      assert.equal(response.headers.connection, 'close');
      assert.deepEqual(JSON.parse(response.body), { data: { human: { name: 'pelvar' } } });
      upload.destroy();
      const { code, ms } = await exit;
      assert.equal(code, 0);
      assert.ok(ms < 10000, `${ms} ms`);
      assert.deepEqual(logAfterStart(orv), [DONE]);
    });
  }

  test('SIGTERM during a running WebSocket operation: its answer, then 1001, then exit 0', async (t) => {
    // A time-out that even a build with sanitizers running this operation meets.
    const orv = await startFor(t, { env: { ORV_SHUTDOWN_TIMEOUT: '60s' } });
    const ws = await open(orv.port, { protocols: 'graphql-transport-ws' });
    const idle = await open(orv.port, { protocols: 'graphql-transport-ws' });
    // Slow enough to be running still when the signal arrives (on a machine
    // short of cores its answer may come first; what follows holds either way).
    const fields = Array.from({ length: 10000 }, (_, i) => `a${i}: human(id: "pelvar") { name }`);
    await ws.send({ type: 'subscribe', id: '1', payload: { query: `{ ${fields.join(' ')} }` } });
    // The pong shows the start has been read.
    await ws.send({ type: 'ping' });
    const early = [];
    for (let message = await ws.message(60000); message.type !== 'pong'; message = await ws.message(60000)) {
      early.push(message);
    }
    const exit = signalAndWait(orv, 'SIGTERM');

    // The idle connection goes at once.
    const idleClose = await idle.next();
    assert.equal(idleClose.type, 'close');
    assert.equal(idleClose.code, 1001);

    const next = early.shift() ?? (await ws.message(60000));
    assert.equal(next.type, 'next');
    assert.equal(next.id, '1');
    assert.equal(Object.keys(next.payload.data).length, 10000);
    assert.deepEqual(early.shift() ?? (await ws.message()), { id: '1', type: 'complete' });
    const close = await ws.next();
    assert.equal(close.type, 'close');
    assert.equal(close.code, 1001);
    assert.equal(close.reason, 'server shutting down');
    await ws.close(1001);
    await idle.close(1001);
    const { code, ms } = await exit;
    assert.equal(code, 0);
    assert.ok(ms < 60000, `${ms} ms`);
    assert.deepEqual(logAfterStart(orv), [DONE]);
  });

  test('SIGTERM with 1,000 idle keep-alive connections: all closed, exit 0', async (t) => {
    const orv = await startFor(t, { fileLimit: 4096 });
    const connections = [];
    for (let i = 0; i < 1000; i++) {
      const connection = await rawConnection(orv.port);
      await connection.send('GET / HTTP/1.1\r\nHost: t\r\n\r\n');
      connections.push(connection);
    }
    for (const connection of connections) {
      const response = await connection.response();
      assert.equal(response?.status, 200);
      assert.equal(response.headers.connection, undefined);
    }
    const { code, ms } = await signalAndWait(orv, 'SIGTERM');
    assert.equal(code, 0);
    assert.ok(ms < 10000, `${ms} ms`);
    for (const connection of connections) assert.equal(await connection.closed(), '');
    assert.deepEqual(logAfterStart(orv), [DONE]);
  });

  test('the time-out closes what is left and exits 0', async (t) => {
    const orv = await startFor(t, { env: { ORV_SHUTDOWN_TIMEOUT: '500ms' } });
    const body = formOfSize(MiB);
    const stalled = await beginUpload(orv.port, body, 1000);
    const { code, ms } = await signalAndWait(orv, 'SIGTERM');
    assert.equal(code, 0);
    assert.ok(ms >= 450 && ms < 10000, `${ms} ms`);
    assert.equal(await stalled.response(), null);
    assert.deepEqual(logAfterStart(orv),
      ['shutdown: time-out of 0.5s passed; closing 1 connections still open']);
  });

  test('a second signal ends the process at once', async (t) => {
    const orv = await startFor(t);
    const stalled = await beginUpload(orv.port, formOfSize(MiB), 1000);
    orv.run.child.kill('SIGTERM');
    await waitFor(() => refused(orv.port), 5000, 'the listener to close');
    const { code, signal, ms } = await signalAndWait(orv, 'SIGINT');
    assert.equal(code, null);
    assert.equal(signal, 'SIGINT');
    assert.ok(ms < 5000, `${ms} ms`);
    assert.deepEqual(logAfterStart(orv), ['shutdown: second SIGINT, exiting at once']);
    stalled.destroy();
  });
});
