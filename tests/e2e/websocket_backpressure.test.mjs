// A WebSocket client that stops reading: the server stops reading its
// messages instead of buffering their answers without bound, keeps serving
// everyone else meanwhile, and delivers every answer once the client reads
// again.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startOrv } from './lib/server.mjs';
import { open } from './lib/websocket.mjs';

const MB = 1 << 20;
const ALIASES = 500;
const OPERATIONS = 2000;

let orv;
before(async () => { orv = await startOrv(); });
after(async () => { await orv.stop(); });

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

test('a client that stops reading holds up no one and loses nothing', { timeout: 300000 }, async (t) => {
  const fields = Array.from({ length: ALIASES }, (_, i) => `a${i}: human(id: "pelvar") { name }`);
  const query = `{ ${fields.join(' ')} }`;

  const stalled = await open(orv.port, { protocols: 'graphql-transport-ws' });
  stalled.socket.pause();
  let requested = 0;
  for (let i = 0; i < OPERATIONS; i++) {
    const message = JSON.stringify({ type: 'subscribe', id: String(i), payload: { query } });
    requested += message.length;
    stalled.send(message);
  }
  t.diagnostic(`${(requested / MB).toFixed(1)} MiB of requests for ${OPERATIONS} answers`);

  // The server reads until its queue for the stalled client is full, then
  // stops: the rest of the requests stay with the client.
  let unsent = stalled.socket.writableLength;
  for (let settled = 0; settled < 10;) {
    await sleep(200);
    const now = stalled.socket.writableLength;
    settled = now === unsent ? settled + 1 : 0;
    unsent = now;
  }
  t.diagnostic(`${(unsent / MB).toFixed(1)} MiB of requests not taken by the server`);
  assert.ok(unsent > requested / 3, `the server took ${requested - unsent} of ${requested} bytes`);

  // Others are served as usual meanwhile.
  const other = await open(orv.port, { protocols: 'graphql-ws' });
  for (let i = 0; i < 20; i++) {
    await other.send({ type: 'start', id: String(i), payload: { query: '{ human(id: "pelvar") { name } }' } });
    assert.deepEqual(await other.message(5000),
      { payload: { data: { human: { name: 'pelvar' } } }, id: String(i), type: 'data' });
    assert.deepEqual(await other.message(5000), { id: String(i), type: 'complete' });
  }
  other.destroy();

  // Once the client reads again, every operation is answered.
  stalled.socket.resume();
  const data = new Set();
  const complete = new Set();
  while (complete.size < OPERATIONS) {
    const message = await stalled.message(30000);
    if (message.type === 'next') {
      assert.equal(Object.keys(message.payload.data).length, ALIASES);
      data.add(message.id);
    } else {
      assert.equal(message.type, 'complete');
      assert.ok(data.has(message.id));
      complete.add(message.id);
    }
  }
  assert.equal(data.size, OPERATIONS);
  stalled.destroy();
});
