// The process's arguments and settings: --help and --version, what start-up
// refuses (one line, status 2), ORV_LISTEN_ADDR, and the start-up line with
// the port actually bound.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import net from 'node:net';
import { describe, test } from 'node:test';

import { STARTUP_LINE, request, spawnOrv, waitFor } from './lib/server.mjs';

const binary = process.env.ORV_BINARY;

// Runs orv to its end; resolves with { code, stdout, stderr }.
function runOrv(args, env = {}) {
  return new Promise((resolve) => {
    execFile(binary, args, { env: { ...process.env, ...env }, timeout: 10000 },
      (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stdout, stderr }));
  });
}

function connects(port, host) {
  return new Promise((resolve) => {
    const socket = net.connect({ port, host });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', (error) => resolve(error.code));
  });
}

describe('arguments', () => {
  test('--help prints every setting with its default, exit 0', async () => {
    const { code, stdout, stderr } = await runOrv(['--help']);
    assert.equal(code, 0);
    assert.equal(stderr, '');
    for (const [name, value] of [['PORT', '8080'], ['ORV_LISTEN_ADDR', 'all interfaces'],
      ['ORV_SHUTDOWN_TIMEOUT', '10s']]) {
      assert.match(stdout, new RegExp(`^  ${name} +${value}  `, 'm'));
    }
  });

  test('--version prints the version, exit 0', async () => {
    const { code, stdout } = await runOrv(['--version']);
    assert.equal(code, 0);
    assert.match(stdout, /^orv \d+\.\d+\.\d+\n$/);
  });

  for (const args of [['--port=1'], ['serve'], ['--help', '--version'], ['']]) {
    test(`${JSON.stringify(args)}: one line, exit 2`, async () => {
      const { code, stdout, stderr } = await runOrv(args);
      assert.equal(code, 2);
      assert.equal(stdout, '');
      assert.match(stderr, /^orv: unknown argument ".*"; orv takes --help or --version\n$/);
    });
  }
});

describe('settings', () => {
  for (const [name, value] of [['ORV_SHUTDOWN_TIMEOUT', '10'], ['ORV_SHUTDOWN_TIMEOUT', '-1s'],
    ['ORV_LISTEN_ADDR', 'localhost'], ['ORV_LISTEN_ADDR', '127.0.0.1:8080']]) {
    test(`${name}=${value}: one line naming it, exit 2`, async () => {
      const { code, stderr } = await runOrv([], { [name]: value, PORT: '0' });
      assert.equal(code, 2);
      assert.equal(stderr.split('\n').length, 2, stderr);
      assert.ok(stderr.startsWith(`orv: invalid ${name}="${value}": `), stderr);
    });
  }

  for (const [host, other] of [['127.0.0.1', '::1'], ['::1', '127.0.0.1']]) {
    test(`ORV_LISTEN_ADDR=${host} with PORT=0: that interface only, the bound port logged`,
      async (t) => {
        const run = spawnOrv({ ...process.env, ORV_LISTEN_ADDR: host, PORT: '0' });
        try {
          let ended = false;
          run.exited.then(() => { ended = true; });
          await waitFor(() => ended || STARTUP_LINE.test(run.stderrLines()[0] ?? ''), 10000,
            'the start-up line');
          if (ended && /Cannot assign requested address/.test(run.stderr)) {
            return t.skip(`${host} is not on this machine`);
          }
          const port = Number(run.stderrLines()[0].match(STARTUP_LINE)?.[1]);
          assert.ok(port > 0, run.stderr);
          assert.equal(await connects(port, host), true);
          assert.notEqual(await connects(port, other), true);
          if (host === '127.0.0.1') assert.equal((await request(port, { path: '/' })).status, 200);
        } finally {
          run.child.kill('SIGKILL');
          await run.exited;
        }
      });
  }
});
