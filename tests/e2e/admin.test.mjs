// The health probes' listener (ORV_ADMIN_ADDR): /livez and /readyz on a port
// of their own, /readyz 503 once a shutdown has begun, and nothing new on the
// public port.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { freePort, rawConnection, request, startOrv, waitFor } from './lib/server.mjs';

describe('health probes', () => {
  test('live and ready while serving, not ready once a shutdown has begun', async (t) => {
    const adminPort = await freePort();
    const orv = await startOrv({ env: { ORV_ADMIN_ADDR: `127.0.0.1:${adminPort}` } });
    t.after(() => orv.stop());
    const probe = (path) => request(adminPort, { path });

    assert.deepEqual(await probe('/livez').then(({ status, body }) => ({ status, body })),
      { status: 200, body: 'ok\n' });
    const ready = await probe('/readyz');
    assert.equal(ready.status, 200);
    assert.equal(ready.body, 'ready\n');
    assert.equal(ready.headers['content-type'], 'text/plain; charset=utf-8');
    assert.equal((await probe('/query')).status, 404);
    // The public port still serves the page there.
    assert.equal((await request(orv.port, { path: '/livez' })).status, 200);

    // A body under way keeps the shutdown going while the probes are asked;
    // the server has read the head once it asks for the body (100 Continue),
    // so the signal cannot come before the connection is taken.
    const upload = await rawConnection(orv.port);
    await upload.send('POST /query HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n' +
      'Expect: 100-continue\r\nContent-Length: 1000\r\n\r\n');
    assert.equal((await upload.response())?.status, 100);
    await upload.send('{"query":');
    orv.run.child.kill('SIGTERM');
    await waitFor(async () => (await probe('/readyz')).status === 503, 5000, 'readyz to turn 503');
    assert.equal((await probe('/readyz')).body, 'draining\n');
    assert.equal((await probe('/livez')).status, 200);
    upload.destroy();
    const { code } = await orv.run.exited;
    assert.equal(code, 0);
  });

  test('a listener that cannot open stops start-up', async (t) => {
    const orv = await startOrv();
    t.after(() => orv.stop());
    const taken = await startOrv({ env: { ORV_ADMIN_ADDR: `127.0.0.1:${orv.port}` } })
      .then(() => 'started', (error) => error.message);
    assert.match(taken, /orv exited at start/);
  });
});
