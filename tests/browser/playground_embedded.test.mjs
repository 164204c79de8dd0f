// The playground page with ORV_PLAYGROUND_ASSETS=embedded in a real browser
// (Debian's chromium through playwright-core) that may reach the server and
// nothing else: every request to another origin is aborted. The editor must
// still load from the server's own files, pass their integrity checks, learn
// the schema by introspection and run a query typed into it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { TYPICAL_ANSWER, TYPICAL_QUERY } from '../e2e/lib/graphql.mjs';
import { startOrv } from '../e2e/lib/server.mjs';
import { launchChromium } from './lib/chromium.mjs';
import { runTypedQuery } from './lib/editor.mjs';

const RENDER_TIMEOUT_MS = 15_000;

describe('playground page with embedded assets in chromium without the CDN', () => {
  let orv;
  let chromium;

  before(async () => {
    orv = await startOrv({ env: { ORV_PLAYGROUND_ASSETS: 'embedded' } });
    chromium = await launchChromium();
  });

  after(async () => {
    await chromium?.close();
    await orv?.stop();
  });

  test('loads the editor from the server alone, introspects and answers a typed query', async () => {
    const origin = `http://127.0.0.1:${orv.port}`;
    const page = await chromium.browser.newPage();
    const problems = [];
    const blocked = [];
    const assets = [];
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
    });
    page.on('pageerror', (error) => problems.push(`uncaught exception: ${error.message}`));
    page.on('requestfailed', (request) => {
      problems.push(`request failed: ${request.url()} (${request.failure()?.errorText})`);
    });
    page.on('response', (response) => {
      const url = new URL(response.url());
      if (!url.pathname.startsWith('/playground-assets/')) return;
      assets.push(`${response.status()} ${url.pathname} ${response.headers()['content-type']}`);
    });
    await page.route('**/*', (route) => {
      const url = new URL(route.request().url());
      if (url.origin === origin) return route.continue();
      blocked.push(url.href);
      return route.abort('internetdisconnected');
    });
    try {
      const response = await page.goto(`${origin}/`, { waitUntil: 'load' });
      assert.equal(response.status(), 200);
      const editor = page.locator('.graphiql-container .query-editor .CodeMirror').first();
      try {
        await editor.waitFor({ timeout: RENDER_TIMEOUT_MS });
      } catch (error) {
        throw new Error(`the editor did not appear: ${error.message}\n${problems.join('\n')}`);
      }
      // The stylesheet was applied, not only fetched.
      const display = await page.$eval('.graphiql-container', (el) => getComputedStyle(el).display);
      assert.equal(display, 'flex');
      assert.deepEqual(assets.toSorted(), [
        '200 /playground-assets/graphiql@1.8.2/graphiql.min.css text/css; charset=utf-8',
        '200 /playground-assets/graphiql@1.8.2/graphiql.min.js application/javascript; charset=utf-8',
        '200 /playground-assets/react-dom@17.0.2/umd/react-dom.production.min.js application/javascript; charset=utf-8',
        '200 /playground-assets/react@17.0.2/umd/react.production.min.js application/javascript; charset=utf-8',
      ]);

      // The schema came by introspection: the documentation explorer lists
      // the root type's field.
      await page.locator('.docExplorerShow').click();
      await page.locator('.doc-explorer-contents .type-name', { hasText: 'Query' }).first().click();
      await page.locator('.doc-explorer-contents .field-name', { hasText: 'human' }).first()
        .waitFor({ timeout: RENDER_TIMEOUT_MS });

      assert.deepEqual(await runTypedQuery(page, TYPICAL_QUERY, 'pelvar', RENDER_TIMEOUT_MS),
        JSON.parse(TYPICAL_ANSWER));

      assert.deepEqual(blocked, [], 'the page asks no other host');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});
