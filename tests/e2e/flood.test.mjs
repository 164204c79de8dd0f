// Running out of file descriptors under a flood of connections: the server
// pauses accepting, says so once, and serves every client once descriptors
// are free again.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { LOG_LINE, rawConnection, request, startOrv, waitFor } from './lib/server.mjs';

const SHORTAGE = 'http: Accept error: Too many open files';

test('a connection flood beyond the descriptor limit is served in turn', async () => {
  const orv = await startOrv({ fileLimit: 48 });
  try {
    const clients = 120;
    const connections = await Promise.all(
      Array.from({ length: clients }, () => rawConnection(orv.port)));
    // Idle connections use up the descriptors; the rest wait in the listen queue.
    await waitFor(() => orv.run.stderr.includes(SHORTAGE), 10000, 'the shortage');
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
      .filter((message) => message.startsWith(SHORTAGE));
    // Once for the whole spell, not once per retry.
    assert.equal(shortage.length, 1, orv.run.stderr);
    assert.equal((await request(orv.port, { method: 'OPTIONS', path: '/query' })).status, 200);
  } finally {
    await orv.stop();
  }
});
