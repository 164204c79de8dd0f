// PORT: the default, an explicit port, and ports that cannot be listened on.

import assert from 'node:assert/strict';
import net from 'node:net';
import { describe, test } from 'node:test';

import {
  LOG_LINE, STARTUP_LINE, freePort, portInUse, request, spawnOrv, startOrv, waitFor,
} from './lib/server.mjs';

function environmentWithout(name) {
  const env = { ...process.env };
  delete env[name];
  return env;
}

// Runs orv until it exits and checks the error line (the start-up line comes
// only once the listener is open) and status 1.
async function expectListenFailure(env, error) {
  const run = spawnOrv(env);
  const timer = setTimeout(() => run.child.kill('SIGKILL'), 10000);
  const { code } = await run.exited;
  clearTimeout(timer);
  const lines = run.stderrLines();
  assert.equal(lines.length, 1, run.stderr);
  assert.equal(lines[0].match(LOG_LINE)?.[1], error, run.stderr);
  assert.equal(code, 1);
}

describe('PORT', () => {
  for (const [name, env] of [
    ['unset', environmentWithout('PORT')],
    ['empty', { ...process.env, PORT: '' }],
  ]) {
    test(`${name}: listens on 8080`, async (t) => {
      if (await portInUse(8080)) return t.skip('port 8080 is busy on this machine');
      const run = spawnOrv(env);
      try {
        await waitFor(() => STARTUP_LINE.test(run.stderrLines()[0] ?? ''), 10000, 'start-up');
        assert.equal(run.stderrLines()[0].match(STARTUP_LINE)[1], '8080');
        await waitFor(async () => (await request(8080, { path: '/' }).catch(() => null)) !== null,
          10000, 'port 8080');
        assert.equal((await request(8080, { path: '/' })).status, 200);
      } finally {
        run.child.kill('SIGKILL');
        await run.exited;
      }
    });
  }

  test('9090: the start-up line and the listener use it', async (t) => {
    if (await portInUse(9090)) return t.skip('port 9090 is busy on this machine');
    const orv = await startOrv({ port: 9090 });
    try {
      assert.equal(orv.run.stderrLines()[0].match(STARTUP_LINE)[1], '9090');
      assert.equal((await request(9090, { method: 'OPTIONS', path: '/query' })).status, 200);
      // Every interface: IPv6 loopback too, where the machine has it.
      const v6 = await new Promise((resolve) => {
        const socket = net.connect({ port: 9090, host: '::1' });
        socket.once('connect', () => { socket.destroy(); resolve(true); });
        socket.once('error', (error) => resolve(error.code));
      });
      assert.ok(v6 === true || v6 === 'EADDRNOTAVAIL' || v6 === 'ENETUNREACH', String(v6));
    } finally {
      await orv.stop();
    }
  });

  test('abc: the listener error, then status 1', async () => {
    await expectListenFailure({ ...process.env, PORT: 'abc' }, 'listen tcp :abc: unknown port');
  });

  test('a port in use: the listener error, then status 1', async () => {
    const port = await freePort();
    const holder = net.createServer();
    await new Promise((resolve) => holder.listen({ port, host: '::' }, resolve));
    try {
      await expectListenFailure({ ...process.env, PORT: String(port) },
        `listen tcp :${port}: bind: Address already in use`);
    } finally {
      holder.close();
    }
  });
});
