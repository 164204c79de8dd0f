// Real WebSocket GraphQL clients against the server, as black boxes: the
// graphql-ws client (subprotocol "graphql-transport-ws") and the
// subscriptions-transport-ws client (subprotocol "graphql-ws"). Queries are
// plain strings.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { createClient } from 'graphql-ws/client';
import subscriptions from 'subscriptions-transport-ws';
import WebSocket from 'ws';

import { startOrv } from './lib/server.mjs';

const { SubscriptionClient } = subscriptions;

const TYPICAL = '{ human(id: "pelvar") { id name friends { name } } }';
const TYPICAL_DATA = { data: { human: { id: 'some-id', name: 'pelvar', friends: [{ name: 'Brix' }] } } };
const INVALID = '{ human(id: "pelvar") { age } }';
const NOT_FOUND = '{ human(id: "nobody") { name } }';

let orv;
before(async () => { orv = await startOrv(); });
after(async () => { await orv.stop(); });

// Collects what an observer sees until complete or error (or a time-out).
function collect(start) {
  return new Promise((resolve, reject) => {
    const seen = { next: [], error: undefined, completed: false };
    const timer = setTimeout(() => reject(new Error(`no end after ${JSON.stringify(seen)}`)), 10000);
    start({
      next: (value) => seen.next.push(value),
      error: (error) => {
        clearTimeout(timer);
        seen.error = error;
        resolve(seen);
      },
      complete: () => {
        clearTimeout(timer);
        seen.completed = true;
        resolve(seen);
      },
    });
  });
}

describe('graphql-ws client (graphql-transport-ws)', () => {
  let client;
  let protocol;
  before(() => {
    client = createClient({
      url: `ws://127.0.0.1:${orv.port}/query`,
      webSocketImpl: class extends WebSocket {
        constructor(url, protocols) {
          super(url, protocols);
          this.once('open', () => { protocol = this.protocol; });
        }
      },
      retryAttempts: 0,
      // A lazy client that gets "error" and "complete" for one operation in
      // one read sometimes closes its socket later while operations still
      // run (seen as a normal closure from the client): this one stays
      // connected until it is disposed.
      lazy: false,
    });
  });
  after(async () => { await client.dispose(); });

  test('runs the typical query', async () => {
    const seen = await collect((sink) => client.subscribe({ query: TYPICAL }, sink));
    assert.equal(protocol, 'graphql-transport-ws');
    assert.deepEqual(seen, { next: [TYPICAL_DATA], error: undefined, completed: true });
  });

  test('gets the validation errors of a failing query', async () => {
    const seen = await collect((sink) => client.subscribe({ query: INVALID }, sink));
    assert.deepEqual(seen.next, []);
    assert.ok(Array.isArray(seen.error), `not an error list: ${seen.error}`);
    assert.equal(seen.error.length, 1);
    assert.match(seen.error[0].message, /age/);
    assert.deepEqual(seen.error[0].extensions, { code: 'GRAPHQL_VALIDATION_FAILED' });
  });

  test('gets a field error with its data', async () => {
    const seen = await collect((sink) => client.subscribe({ query: NOT_FOUND }, sink));
    assert.equal(seen.completed, true);
    assert.equal(seen.next.length, 1);
    assert.deepEqual(seen.next[0].data, { human: null });
    assert.deepEqual(seen.next[0].errors.map((error) => error.path), [['human']]);
  });

  test('runs variables and several operations at once', async () => {
    const runs = ['pelvar', 'nobody', 'pelvar'].map((id) => collect((sink) => client.subscribe(
      { query: 'query ($id: ID!) { human(id: $id) { name } }', variables: { id } }, sink)));
    const [pelvar, nobody, again] = await Promise.all(runs);
    assert.deepEqual(pelvar.next, [{ data: { human: { name: 'pelvar' } } }]);
    assert.deepEqual(nobody.next[0].data, { human: null });
    assert.deepEqual(again, pelvar);
  });
});

describe('subscriptions-transport-ws client (graphql-ws)', () => {
  let client;
  before(async () => {
    client = new SubscriptionClient(`ws://127.0.0.1:${orv.port}/query`,
      { reconnect: false, lazy: false }, WebSocket);
    await new Promise((resolve, reject) => {
      client.onConnected(resolve);
      client.onError(reject);
    });
  });
  after(() => { client.close(); });

  test('runs the typical query', async () => {
    assert.equal(client.client.protocol, 'graphql-ws');
    const seen = await collect((observer) => client.request({ query: TYPICAL }).subscribe(observer));
    assert.deepEqual(seen, { next: [TYPICAL_DATA], error: undefined, completed: true });
  });

  test('gets the validation error of a failing query', async () => {
    // This client hands its observer the first error of the list.
    const seen = await collect((observer) => client.request({ query: INVALID }).subscribe(observer));
    assert.deepEqual(seen.next, []);
    assert.match(seen.error.message, /age/);
    assert.deepEqual(seen.error.extensions, { code: 'GRAPHQL_VALIDATION_FAILED' });
  });

  test('gets a field error with its data', async () => {
    const seen = await collect((observer) => client.request({ query: NOT_FOUND }).subscribe(observer));
    assert.equal(seen.completed, true);
    assert.equal(seen.next.length, 1);
    assert.deepEqual(seen.next[0].data, { human: null });
    assert.deepEqual(seen.next[0].errors.map((error) => error.path), [['human']]);
  });
});
