// The route table: "/query" exactly is the endpoint, every other path the
// page; paths not in canonical form are redirected; the target "*" is refused.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { rawConnection, rawRequest, request, startOrv } from './lib/server.mjs';

const NOT_SUPPORTED = '{"errors":[{"message":"transport not supported"}],"data":null}';

describe('route table', () => {
  let orv;
  before(async () => { orv = await startOrv(); });
  after(async () => { await orv.stop(); });

  test('every path but /query gets the page, whatever the method', async () => {
    const page = await request(orv.port, { path: '/' });
    assert.equal(page.status, 200);
    assert.equal(page.headers['content-type'], 'text/html');
    assert.match(page.body, /^<!DOCTYPE html>/i);
    assert.equal(page.headers['content-length'], String(Buffer.byteLength(page.body)));
    assert.ok(!Number.isNaN(Date.parse(page.headers.date)));

    const cases = [
      ['GET', '/anything'], ['GET', '/query/'], ['GET', '/query/x'], ['GET', '/Query'],
      ['GET', '/queryx'], ['GET', '/?query'], ['POST', '/'], ['PUT', '/a/b'], ['DELETE', '/x'],
    ];
    for (const [method, path] of cases) {
      const response = await request(orv.port, { method, path });
      assert.equal(response.status, 200, `${method} ${path}`);
      assert.equal(response.headers['content-type'], 'text/html', `${method} ${path}`);
      assert.equal(response.body, page.body, `${method} ${path}`);
    }
  });

  test('HEAD on the page gets the headers of GET and no body', async () => {
    const page = await request(orv.port, { path: '/' });
    const head = await rawRequest(orv.port, 'HEAD / HTTP/1.1\r\nHost: t\r\n\r\n', { head: true });
    assert.equal(head.status, 200);
    assert.equal(head.headers['content-type'], 'text/html');
    assert.equal(head.headers['content-length'], page.headers['content-length']);
    assert.equal(head.body, '');
  });

  test('/query exactly reaches the endpoint', async () => {
    for (const path of ['/query', '/query?x=1', '/%71uery']) {
      const response = await request(orv.port, { method: 'PUT', path });
      assert.equal(response.status, 400, path);
      assert.equal(response.body, NOT_SUPPORTED, path);
    }
  });

  test('paths not in canonical form are redirected, query kept', async () => {
    const cases = [
      // method, target, Location
      ['GET', '//query', '/query'],
      ['GET', '/a/../query?x=1', '/query?x=1'],
      ['POST', '/a/../query?x=1', '/query?x=1'],
      ['POST', '//query', '/query'],
      ['GET', '/./query/', '/query/'],
      ['GET', '/x//y?a=b&c', '/x/y?a=b&c'],
      ['GET', '/..', '/'],
    ];
    for (const [method, target, location] of cases) {
      const response = await rawRequest(orv.port,
        `${method} ${target} HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}`);
      assert.equal(response.status, 301, `${method} ${target}`);
      assert.equal(response.headers.location, location, `${method} ${target}`);
      if (method === 'GET') {
        assert.equal(response.headers['content-type'], 'text/html; charset=utf-8');
        assert.equal(response.body, `<a href="${location.replaceAll('&', '&amp;')}">Moved Permanently</a>.\n\n`);
      } else {
        assert.equal(response.body, '', `${method} ${target}`);
        assert.equal(response.headers['content-length'], '0');
      }
    }
  });

  test('the target * gets 400 and the connection closes', async () => {
    const connection = await rawConnection(orv.port);
    await connection.send('OPTIONS * HTTP/1.1\r\nHost: t\r\n\r\n');
    const response = await connection.response();
    assert.equal(response.status, 400);
    assert.equal(response.headers.connection, 'close');
    assert.equal(response.headers['content-length'], '0');
    assert.equal(response.body, '');
    assert.equal(await connection.closed(), '');
  });

  test('CONNECT is matched on its path as sent', async () => {
    const redirected = await rawRequest(orv.port, 'CONNECT /a/../query HTTP/1.1\r\nHost: t\r\n\r\n');
    assert.equal(redirected.status, 200);
    assert.equal(redirected.headers['content-type'], 'text/html');
    const endpoint = await rawRequest(orv.port, 'CONNECT /query HTTP/1.1\r\nHost: t\r\n\r\n');
    assert.equal(endpoint.status, 400);
    assert.equal(endpoint.body, NOT_SUPPORTED);
  });

  test('a connection serves request after request', async () => {
    const connection = await rawConnection(orv.port);
    await connection.send('GET //query HTTP/1.1\r\nHost: t\r\n\r\nOPTIONS /query HTTP/1.1\r\nHost: t\r\n\r\n');
    assert.equal((await connection.response()).status, 301);
    assert.equal((await connection.response()).status, 200);
    await connection.send('GET / HTTP/1.1\r\nHost: t\r\n\r\n');
    assert.equal((await connection.response()).headers['content-type'], 'text/html');
    connection.destroy();
  });
});
