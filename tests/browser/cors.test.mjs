// Cross-origin calls from a real browser (Debian's chromium through
// playwright-core): a page served from a second origin (a small node:http
// server here) asks "/query" by fetch (a JSON POST, so after a preflight) and
// over a WebSocket. With ORV_CORS_ORIGINS naming the page's origin both get
// their answers; without it the browser refuses the fetch and the server the
// WebSocket.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';

import { TYPICAL_ANSWER, TYPICAL_QUERY } from '../e2e/lib/graphql.mjs';
import { startOrv } from '../e2e/lib/server.mjs';
import { launchChromium } from './lib/chromium.mjs';

// What the page does once told where the server is: one fetch, one
// WebSocket operation; each settles with its answer or with how it failed.
const PAGE = `<!doctype html><title>other origin</title><script>
async function viaFetch(url, query) {
  try {
    const response = await fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ query }) });
    return { body: await response.text() };
  } catch (error) {
    return { failed: error.name };
  }
}
function viaWebSocket(url, query) {
  return new Promise((resolve) => {
    const socket = new WebSocket(url, 'graphql-transport-ws');
    const timer = setTimeout(() => { socket.close(); resolve({ failed: 'timeout' }); }, 10000);
    socket.onopen = () => socket.send(JSON.stringify({ type: 'connection_init' }));
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.type === 'connection_ack') {
        socket.send(JSON.stringify({ id: '1', type: 'subscribe', payload: { query } }));
      } else if (message.type === 'next') {
        clearTimeout(timer);
        socket.close();
        resolve({ body: JSON.stringify(message.payload) });
      }
    };
    socket.onerror = () => { clearTimeout(timer); resolve({ failed: 'error' }); };
  });
}
</script>`;

describe('a page of another origin in chromium', () => {
  let site;
  let siteOrigin;
  let browser;
  let chromium;

  before(async () => {
    site = http.createServer((request, response) => {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(PAGE);
    });
    await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
    siteOrigin = `http://localhost:${site.address().port}`;
    chromium = await launchChromium();
    browser = chromium.browser;
  });

  after(async () => {
    await chromium?.close();
    await new Promise((resolve) => site?.close(resolve));
  });

  // Starts orv with `env`, opens the page and has it ask by both ways.
  async function askFromPage(env) {
    const orv = await startOrv({ env });
    const page = await browser.newPage();
    try {
      await page.goto(`${siteOrigin}/`);
      const base = `127.0.0.1:${orv.port}/query`;
      return await page.evaluate(async ([httpUrl, wsUrl, query]) => ({
        fetch: await viaFetch(httpUrl, query),
        webSocket: await viaWebSocket(wsUrl, query),
      }), [`http://${base}`, `ws://${base}`, TYPICAL_QUERY]);
    } finally {
      await page.close();
      await orv.stop();
    }
  }

  test('with the page\'s origin listed, both ways get the answer', async () => {
    const answers = await askFromPage({ ORV_CORS_ORIGINS: `https://a.example,${siteOrigin}` });
    assert.deepEqual(answers, { fetch: { body: TYPICAL_ANSWER }, webSocket: { body: TYPICAL_ANSWER } });
  });

  test('without it, the browser refuses the fetch and the server the WebSocket', async () => {
    const answers = await askFromPage({});
    assert.deepEqual(answers, { fetch: { failed: 'TypeError' }, webSocket: { failed: 'error' } });
  });
});
