// Running out of file descriptors under a flood of connections: the server
// pauses accepting, says so once, and serves every client once descriptors
// are free again.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { LOG_LINE, rawConnection, request, startOrv } from './lib/server.mjs';

test('a connection flood beyond the descriptor limit is served in turn', async () => {
  const orv = await startOrv({ fileLimit: 48 });
  try {
    const clients = 120;
    const connections = await Promise.all(
      Array.from({ length: clients }, () => rawConnection(orv.port)));
    // Each client sends a request and hangs up once answered, which frees a
    // descriptor for a client still waiting in the listen queue.
    const statuses = await Promise.all(connections.map(async (connection) => {
      await connection.send('OPTIONS /query HTTP/1.1\r\nHost: t\r\n\r\n');
      const response = await connection.response();
      connection.destroy();
      return response?.status;
    }));
    assert.deepEqual(statuses, Array(clients).fill(200));

    const shortage = orv.run.stderrLines()
      .map((line) => line.match(LOG_LINE)?.[1] ?? line)
      .filter((message) => message.startsWith('http: Accept error: Too many open files'));
    assert.ok(shortage.length >= 1, orv.run.stderr);
    assert.ok(shortage.length < clients / 4, orv.run.stderr);  // once per spell, not per retry
    assert.equal((await request(orv.port, { method: 'OPTIONS', path: '/query' })).status, 200);
  } finally {
    await orv.stop();
  }
});
