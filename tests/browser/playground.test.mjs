// The playground page in a real browser: Debian's chromium, driven by
// playwright-core, loads "/" from the running server. The CDN's files are
// answered from the npm packages installed for these tests, so the page's
// integrity digests are checked by the browser against the very files they
// name, and nothing leaves the machine.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchChromium } from './lib/chromium.mjs';
import { runTypedQuery } from './lib/editor.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const nodeModules = path.resolve(here, '..', 'node_modules');
const fixtures = path.resolve(here, '..', 'fixtures');
const STARTUP_TIMEOUT_MS = 30_000;
const RENDER_TIMEOUT_MS = 15_000;

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Starts the server and resolves once it logged that it is up.
function startServer(binary, port) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, [], {
      env: { ...process.env, PORT: String(port) },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let stderr = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`server did not start within ${STARTUP_TIMEOUT_MS} ms; stderr:\n${stderr}`));
    }, STARTUP_TIMEOUT_MS);
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
      if (stderr.includes(`connect to http://localhost:${port}/ for GraphQL playground`)) {
        clearTimeout(timer);
        resolve(child);
      }
    });
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`server exited (${code ?? signal}) before it was up; stderr:\n${stderr}`));
    });
  });
}

async function stopServer(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
  await exited;
  clearTimeout(timer);
}

// The CDN files the page names, read from its own link and script elements:
// https://<host>/npm/<package>@<version>/<file> -> tests/node_modules/<package>/<file>.
function cdnAssets(html) {
  const urls = [...html.matchAll(/<(?:link|script)\b[^>]*?\s(?:href|src)="([^"]+)"/g)].map(
    (match) => new URL(match[1].replaceAll('&amp;', '&')),
  );
  assert.equal(urls.length, 4, 'the page loads one stylesheet and three scripts');
  const hosts = new Set(urls.map((url) => url.host));
  assert.equal(hosts.size, 1, `all assets come from one CDN host, got ${[...hosts]}`);
  const assets = new Map();
  for (const url of urls) {
    assert.equal(url.protocol, 'https:', `${url} is loaded over HTTPS`);
    const match = /^\/npm\/((?:@[^/]+\/)?[^@/]+)@([^/]+)\/(.+)$/.exec(url.pathname);
    assert.ok(match, `${url} follows the CDN's /npm/<package>@<version>/<file> layout`);
    const [, name, version, file] = match;
    const packageDir = path.join(nodeModules, name);
    const installed = JSON.parse(readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
    assert.equal(installed.version, version, `installed ${name} is the version the page loads`);
    const contentType = file.endsWith('.css') ? 'text/css' : 'application/javascript';
    assets.set(url.href, { file, body: readFileSync(path.join(packageDir, file)), contentType });
  }
  return { host: [...hosts][0], assets };
}

// Waits for the editor; when it does not come, says what the page ran into.
async function rendered(page, selector, problems) {
  try {
    await page.locator(selector).first().waitFor({ timeout: RENDER_TIMEOUT_MS });
  } catch (error) {
    throw new Error(`${selector} did not appear: ${error.message}\n${problems.join('\n')}`);
  }
}

describe('playground page in chromium', () => {
  let server;
  let browser;
  let origin;
  let cdn;
  let chromium;

  before(async () => {
    const binary = process.env.ORV_BINARY;
    assert.ok(binary, 'ORV_BINARY must name the server binary under test');
    const port = await freePort();
    server = await startServer(binary, port);
    origin = `http://localhost:${port}`;
    const response = await fetch(`${origin}/`);
    assert.equal(response.status, 200);
    cdn = cdnAssets(await response.text());

    chromium = await launchChromium();
    browser = chromium.browser;
  });

  after(async () => {
    await chromium?.close();
    await stopServer(server);
  });

  // Opens "/" in a fresh page (the routes are per page, so one page's
  // answers never reach another through a cache) and records what went wrong.
  async function openPlayground({ tamper } = {}) {
    const page = await browser.newPage();
    const problems = [];
    const served = [];
    const queryUrl = `${origin}/query`;
    // What the editor sends to the endpoint, in order.
    const posts = [];
    page.on('console', (message) => {
      if (message.type() !== 'error') return;
      problems.push(`console error: ${message.text()} (${message.location().url})`);
    });
    page.on('request', (request) => {
      if (request.url() === queryUrl && request.method() === 'POST') posts.push(request.postData());
    });
    page.on('pageerror', (error) => problems.push(`uncaught exception: ${error.message}`));
    page.on('requestfailed', (request) => {
      problems.push(`request failed: ${request.url()} (${request.failure()?.errorText})`);
    });
    await page.route('**/*', async (route) => {
      const url = new URL(route.request().url());
      if (url.origin === origin) return route.continue();
      const asset = cdn.assets.get(url.href);
      if (url.host !== cdn.host || !asset) {
        problems.push(`unexpected request: ${url.href}`);
        return route.abort('blockedbyclient');
      }
      served.push(asset.file);
      const body = tamper === asset.file ? Buffer.concat([asset.body, Buffer.from('\n')]) : asset.body;
      return route.fulfill({
        status: 200,
        headers: {
          'content-type': asset.contentType,
          // crossorigin="anonymous" makes these CORS requests
          'access-control-allow-origin': '*',
        },
        body,
      });
    });
    const response = await page.goto(`${origin}/`, { waitUntil: 'load' });
    return { page, response, problems, served, posts };
  }

  test('renders the GraphiQL editor with every digest accepted', async () => {
    const { page, response, problems, served } = await openPlayground();
    try {
      assert.equal(response.status(), 200);
      assert.equal(response.headers()['content-type'], 'text/html');
      await rendered(page, '.graphiql-container .CodeMirror', problems);
      assert.equal(await page.title(), 'GraphQL playground');
      // The page declares its encoding: the editor's scripts hold non-ASCII
      // text that a windows-1252 guess turns into stray "\u00c2" characters.
      assert.equal(await page.evaluate(() => document.characterSet), 'UTF-8');
      assert.ok(!(await page.locator('.graphiql-container').innerText()).includes('\u00c2'));
      // The stylesheet was applied, not only fetched.
      const display = await page.$eval('.graphiql-container', (el) => getComputedStyle(el).display);
      assert.equal(display, 'flex');
      assert.deepEqual(served.toSorted(), [
        'graphiql.min.css',
        'graphiql.min.js',
        'umd/react-dom.production.min.js',
        'umd/react.production.min.js',
      ]);
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('loads the schema by introspection and runs a query typed into the editor', async () => {
    const { page, problems, posts } = await openPlayground();
    try {
      await rendered(page, '.graphiql-container .query-editor .CodeMirror', problems);

      // The schema came by introspection: the documentation explorer lists
      // the root type's field.
      await page.locator('.docExplorerShow').click();
      await page.locator('.doc-explorer-contents .type-name', { hasText: 'Query' }).first().click();
      await page.locator('.doc-explorer-contents .field-name', { hasText: 'human' }).first()
        .waitFor({ timeout: RENDER_TIMEOUT_MS });
      // The introspection query GraphiQL sends is the fixture the benchmarks
      // and tests use, byte for byte.
      const introspection = JSON.parse(posts[0]);
      assert.equal(introspection.operationName, 'IntrospectionQuery');
      assert.equal(introspection.query,
        readFileSync(path.join(fixtures, 'introspection_query.graphql'), 'utf8'));

      const query = '{ human(id: "pelvar") { id name friends { name } } }';
      assert.deepEqual(await runTypedQuery(page, query, 'pelvar', RENDER_TIMEOUT_MS), {
        data: { human: { id: 'some-id', name: 'pelvar', friends: [{ name: 'Brix' }] } },
      });
      assert.deepEqual(JSON.parse(posts.at(-1)).query, query);
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  // Proves the check above means something: an intercepted answer is held to
  // its digest like any other.
  test('a file that does not match its digest is refused', async () => {
    const { page, problems } = await openPlayground({ tamper: 'graphiql.min.css' });
    try {
      await rendered(page, '.graphiql-container', problems);
      const refused = problems.filter((p) => p.includes('integrity') && p.includes('graphiql.min.css'));
      assert.equal(refused.length, 1, `one integrity error for the stylesheet, got:\n${problems.join('\n')}`);
      const display = await page.$eval('.graphiql-container', (el) => getComputedStyle(el).display);
      assert.notEqual(display, 'flex');
    } finally {
      await page.close();
    }
  });
});
