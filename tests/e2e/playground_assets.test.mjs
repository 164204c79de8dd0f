// ORV_PLAYGROUND_ASSETS over the wire: with "embedded" the page points at the
// server's own copies of its files, which are served under their versioned
// paths with the digests the page names; unset, those paths get the page as
// every other path does; any other value stops start-up.

import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { after, before, describe, test } from 'node:test';

import { rawConnection, request, spawnOrv, startOrv } from './lib/server.mjs';

// The src and href of the page's link and script elements, with their integrity.
function pageAssets(html) {
  return [...html.matchAll(/(?:href|src)="([^"]+)"\s+integrity="([^"]+)"/g)].map(
    ([, url, integrity]) => ({ url, integrity: integrity.replaceAll('&#43;', '+') }));
}

describe('ORV_PLAYGROUND_ASSETS=embedded', () => {
  let orv;
  before(async () => { orv = await startOrv({ env: { ORV_PLAYGROUND_ASSETS: 'embedded' } }); });
  after(async () => { await orv.stop(); });

  test('the page names the server\'s own files, which match their digests', async () => {
    const page = await request(orv.port, { path: '/' });
    const assets = pageAssets(page.body);
    assert.equal(assets.length, 4);
    for (const { url, integrity } of assets) {
      assert.match(url, /^\/playground-assets\/[^/]+@[0-9.]+\//);
      const response = await fetch(`http://127.0.0.1:${orv.port}${url}`);
      assert.equal(response.status, 200, url);
      assert.equal(response.headers.get('content-type'), url.endsWith('.css')
        ? 'text/css; charset=utf-8' : 'application/javascript; charset=utf-8');
      assert.equal(response.headers.get('cache-control'), 'public, max-age=31536000, immutable');
      const body = Buffer.from(await response.arrayBuffer());
      assert.equal(`sha256-${createHash('sha256').update(body).digest('base64')}`, integrity, url);
    }
  });

  test('HEAD gets the length and no body; an unknown file 404', async () => {
    const [{ url }] = pageAssets((await request(orv.port, { path: '/' })).body);
    const get = await fetch(`http://127.0.0.1:${orv.port}${url}`);
    const length = (await get.arrayBuffer()).byteLength;
    // Pipelined: a body after the HEAD answer would garble the second answer.
    const connection = await rawConnection(orv.port);
    await connection.send(`HEAD ${url} HTTP/1.1\r\nHost: t\r\n\r\n` +
      'GET /playground-assets/graphiql@1.8.2/graphiql.min.js.map HTTP/1.1\r\nHost: t\r\n\r\n');
    const head = await connection.response({ head: true });
    const missing = await connection.response();
    connection.destroy();
    assert.equal(head.status, 200);
    assert.equal(head.headers['content-length'], String(length));
    assert.equal(missing.statusLine, 'HTTP/1.1 404 Not Found');
    assert.equal(missing.headers['content-type'], 'text/plain; charset=utf-8');
    assert.equal(missing.body, '404 page not found\n');
  });
});

describe('ORV_PLAYGROUND_ASSETS unset or cdn', () => {
  for (const value of [undefined, 'cdn']) {
    test(`${value ?? 'unset'}: the page loads from the CDN, and its files' paths get the page`,
      async () => {
        const orv = await startOrv({ env: value ? { ORV_PLAYGROUND_ASSETS: value } : {} });
        try {
          const page = await request(orv.port, { path: '/' });
          assert.ok(pageAssets(page.body).every(({ url }) => url.startsWith('https://')));
          for (const path of ['/playground-assets/graphiql@1.8.2/graphiql.min.css',
            '/playground-assets/nothing']) {
            const response = await request(orv.port, { path });
            assert.equal(response.status, 200, path);
            assert.equal(response.headers['content-type'], 'text/html', path);
            assert.equal(response.body, page.body, path);
          }
        } finally {
          await orv.stop();
        }
      });
  }
});

test('any other value stops start-up with one line and status 2', async () => {
  const run = spawnOrv({ ...process.env, PORT: '0', ORV_PLAYGROUND_ASSETS: 'local' });
  assert.deepEqual(await run.exited, { code: 2, signal: null });
  assert.equal(run.stderr, 'orv: invalid ORV_PLAYGROUND_ASSETS="local": not cdn or embedded\n');
});
