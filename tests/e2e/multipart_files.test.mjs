// Where multipart uploads are kept: in memory below a declared length of
// 32 MiB, in temporary files (in $TMPDIR) at it, and that no temporary file
// outlives its request, however the request ends.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { rawConnection, startOrv, waitFor } from './lib/server.mjs';
import {
  CLOSE, MiB, UPLOAD_LIMIT, entries, errorBody, file, form, formOfSize, freshDirectory, head, map,
  operations, post,
} from './lib/multipart.mjs';

const PELVAR = '{"data":{"human":{"name":"pelvar"}}}';
const QUERY = '{ human(id: "pelvar") { name } }';

// A small form that claims the full 32 MiB: the server answers once the
// close delimiter is read, and its file goes to disk.
function smallForm(paths = ['variables.file'], content = 'some bytes') {
  return form([operations({ query: QUERY, variables: { file: null } }), map({ 0: paths }),
    file('0', content)]);
}

describe('multipart temporary files', () => {
  let directory;
  let orv;
  before(async () => {
    directory = freshDirectory('orv-multipart-');
    orv = await startOrv({ env: { TMPDIR: directory } });
  });
  after(async () => {
    await orv.stop();
    fs.rmSync(directory, { recursive: true, force: true });
  });

  // Sends the first `split` bytes of a body of `length` bytes, lets `whileOpen`
  // look at the directory, then sends the rest and resolves with the response.
  async function sendInTwo(body, split, whileOpen) {
    const connection = await rawConnection(orv.port);
    try {
      await connection.send(head({ length: body.length }));
      await connection.send(body.subarray(0, split));
      await whileOpen();
      await connection.send(body.subarray(split));
      return await connection.response();
    } finally {
      connection.destroy();
    }
  }

  test('a declared length of exactly 32 MiB spools the file, removed once answered', async () => {
    const body = formOfSize(UPLOAD_LIMIT);
    assert.equal(body.length, 33554432);
    let spooled;
    const response = await sendInTwo(body, 4 * MiB, async () => {
      await waitFor(() => entries(directory).length === 1, 10000, 'the temporary file');
      [spooled] = entries(directory);
      assert.match(spooled, /^orv-upload-.{6}$/);
      const status = fs.statSync(path.join(directory, spooled));
      assert.equal(status.mode & 0o777, 0o600);
      // It fills while the body streams in.
      await waitFor(() => fs.statSync(path.join(directory, spooled)).size > MiB, 10000, 'content');
    });
    assert.equal(response.status, 200);
    assert.equal(response.body, PELVAR);
    assert.deepEqual(entries(directory), []);
  });

  test('one byte less keeps the file in memory', async () => {
    const body = formOfSize(UPLOAD_LIMIT - 1);
    const response = await sendInTwo(body, 4 * MiB, async () => {
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.deepEqual(entries(directory), []);
    });
    assert.equal(response.status, 200);
    assert.equal(response.body, PELVAR);
  });

  test('a body that ends inside a spooled file fails the copy', async () => {
    const whole = formOfSize(UPLOAD_LIMIT);
    // The close delimiter becomes file content: the file never ends.
    const body = Buffer.concat([whole.subarray(0, whole.length - CLOSE.length),
      Buffer.alloc(CLOSE.length, 'x')]);
    const response = await post(orv.port, body);
    assert.equal(response.status, 422);
    assert.equal(response.body, errorBody('failed to copy to temp file for key 0'));
    assert.deepEqual(entries(directory), []);
  });

  test('an early answer or a refusal after spooling removes the file', async () => {
    const cases = [
      [smallForm(), 200, PELVAR],
      [smallForm(['variables.file', 'variables.other']), 200, PELVAR],
      [smallForm(['variables.file.x']),
        422, errorBody('path is missing "variables." prefix, key: 0, path: variables.file.x')],
      [smallForm(['variables.file', 'variables.file.x']), 422, errorBody('internal system error')],
    ];
    for (const [body, status, answer] of cases) {
      const response = await post(orv.port, body, { length: UPLOAD_LIMIT, awaitClose: true });
      assert.equal(response.status, status);
      assert.equal(response.body, answer);
      assert.deepEqual(entries(directory), []);
    }
  });

  test('a client that leaves in the middle of a spooled file takes the file with it', async () => {
    const body = smallForm();
    const connection = await rawConnection(orv.port);
    await connection.send(head({ length: UPLOAD_LIMIT }));
    await connection.send(body.subarray(0, body.length - 20));
    await waitFor(() => entries(directory).length === 1, 10000, 'the temporary file');
    connection.destroy();
    await waitFor(() => entries(directory).length === 0, 10000, 'the file to go');
  });

  test('no temporary file is left behind after 1,000 requests, aborted ones among them',
    { timeout: 240000 }, async () => {
      let events = 0;
      const watcher = fs.watch(directory, () => { events += 1; });
      const answered = { 200: 0, 422: 0 };
      const one = async (i) => {
        const connection = await rawConnection(orv.port);
        try {
          const kind = i % 5;
          const body = kind === 1 ? smallForm(['variables.file.x']) : smallForm();
          if (kind === 2) {
            // Gone in the middle of a spooled file.
            await connection.send(head({ length: UPLOAD_LIMIT }));
            await connection.send(body.subarray(0, body.length - 20));
            await new Promise((resolve) => setTimeout(resolve, i % 3));
            return;
          }
          if (kind === 3) {
            // Gone in the middle of a file kept in memory.
            await connection.send(head({ length: body.length + 100 }));
            await connection.send(body.subarray(0, body.length - 20));
            return;
          }
          if (kind === 4 && i % 2 === 0) {
            // Gone before the body.
            await connection.send(head({ length: UPLOAD_LIMIT }));
            return;
          }
          await connection.send(head({ length: UPLOAD_LIMIT }));
          await connection.send(body);
          const response = await connection.response();
          answered[response.status] += 1;
        } finally {
          connection.destroy();
        }
      };
      const total = 1000;
      const parallel = 25;
      for (let start = 0; start < total; start += parallel) {
        await Promise.all(Array.from({ length: parallel }, (_, k) => one(start + k)));
      }
      await waitFor(() => entries(directory).length === 0, 10000, 'every temporary file to go');
      watcher.close();
      assert.equal(answered[200] + answered[422], 500);
      assert.equal(answered[422], 200);
      // Files were made (and removed) all along the way.
      assert.ok(events >= 400, `${events} directory events`);
      assert.deepEqual(entries(directory), []);
    });
});

describe('multipart without a usable temporary directory', () => {
  let orv;
  before(async () => { orv = await startOrv({ env: { TMPDIR: '/nonexistent/orv-test' } }); });
  after(async () => { await orv.stop(); });

  test('a file that must be spooled cannot be', async () => {
    const response = await post(orv.port, smallForm(), { length: UPLOAD_LIMIT });
    assert.equal(response.status, 422);
    assert.equal(response.body, errorBody('failed to create temp file for key 0'));
    // Files below the in-memory limit do not need it.
    const small = await post(orv.port, smallForm());
    assert.equal(small.status, 200);
    assert.equal(small.body, PELVAR);
  });
});
