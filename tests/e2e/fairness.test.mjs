// Big requests do not hold up the others: on one CPU (one io thread) the
// server answers the typical query promptly while big documents are being
// run, whichever way they came (POST, GET, multipart, WebSocket).

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { TYPICAL_ANSWER, TYPICAL_QUERY, client } from './lib/graphql.mjs';
import { CONTENT_TYPE, form, map, operations } from './lib/multipart.mjs';
import { firstCpu, request, startOrv } from './lib/server.mjs';
import { open } from './lib/websocket.mjs';

const BIG_QUERY = `{ ${Array.from({ length: 30000 }, (_, i) => `a${i}: __typename`).join(' ')} }`;

test('the typical query is answered promptly while big documents run', async () => {
  const orv = await startOrv({ cpus: firstCpu() });
  const gql = client(orv.port);
  const sockets = [];
  try {
    const ignore = () => {};
    // Two of each kind, every one on its own connection; none is awaited.
    for (let i = 0; i < 2; i++) {
      request(orv.port, {
        method: 'POST', path: '/query', headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ query: BIG_QUERY }),
      }).catch(ignore);
      request(orv.port, { path: `/query?query=${encodeURIComponent(BIG_QUERY)}` }).catch(ignore);
      request(orv.port, {
        method: 'POST', path: '/query', headers: { 'content-type': CONTENT_TYPE },
        body: form([operations({ query: BIG_QUERY }), map({})]),
      }).catch(ignore);
      const ws = await open(orv.port, { protocols: 'graphql-transport-ws' });
      sockets.push(ws);
      await ws.send({ type: 'subscribe', id: '1', payload: { query: BIG_QUERY } });
    }
    await new Promise((resolve) => { setTimeout(resolve, 200); });
    for (let i = 0; i < 10; i++) {
      const sent = Date.now();
      const answer = await gql.post({ query: TYPICAL_QUERY });
      const took = Date.now() - sent;
      assert.equal(answer.body, TYPICAL_ANSWER);
      assert.ok(took < 2000, `the typical query took ${took} ms`);
    }
  } finally {
    for (const ws of sockets) ws.destroy();
    gql.close();
    await orv.stop();
  }
});
