// The lending example, built against the installed orv (example.cmake), as
// its clients see it: its schema's queries over HTTP POST and over the
// graphql-ws client, its resolvers' nulls and errors, and the settings it
// takes from the environment as orv does.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { createClient } from 'graphql-ws/client';
import WebSocket from 'ws';

import { client } from '../e2e/lib/graphql.mjs';
import { startOrv } from '../e2e/lib/server.mjs';

const DISPOSSESSED = '{ book(id: "dispossessed") { id title subtitle available author { id name } } }';
const DISPOSSESSED_DATA = {
  book: {
    id: 'dispossessed', title: 'The Dispossessed', subtitle: 'An Ambiguous Utopia',
    available: false, author: { id: 'le-guin', name: 'Ursula K. Le Guin' },
  },
};

describe('the lending example over HTTP POST', () => {
  let server;
  let gql;
  before(async () => {
    server = await startOrv();
    gql = client(server.port);
  });
  after(async () => {
    gql.close();
    await server.stop();
  });

  // query | status | the exact body
  const cases = [
    [DISPOSSESSED, 200, { data: DISPOSSESSED_DATA }],
    ['{ shelf(name: "science-fiction") { name books { title author { name } } } }', 200, {
      data: {
        shelf: {
          name: 'science-fiction',
          books: [
            { title: 'The Dispossessed', author: { name: 'Ursula K. Le Guin' } },
            { title: 'Solaris', author: { name: 'Stanisław Lem' } },
            { title: 'The Cyberiad', author: { name: 'Stanisław Lem' } },
          ],
        },
      },
    }],
    ['{ book(id: "beowulf") { title subtitle available author { name } } }', 200,
      { data: { book: { title: 'Beowulf', subtitle: null, available: true, author: null } } }],
    ['{ book(id: "nemo") { title } person(id: "lem") { name } }', 200, {
      errors: [{ message: 'no book has this id', path: ['book'] }],
      data: { book: null, person: { name: 'Stanisław Lem' } },
    }],
    ['{ person(id: "nobody") { name } shelf(name: "cookery") { name } }', 200,
      { data: { person: null, shelf: null } }],
    ['{ book(id: "solaris") { isbn } }', 422, {
      errors: [{
        message: 'Cannot query field "isbn" on type "Book".',
        locations: [{ line: 1, column: 25 }],
        extensions: { code: 'GRAPHQL_VALIDATION_FAILED' },
      }],
      data: null,
    }],
    // Both schema files are served, with their descriptions.
    ['{ __type(name: "Query") { fields { name description } } }', 200, {
      data: {
        __type: {
          fields: [
            { name: 'book', description: 'A book of the catalogue by its id; an error when there is none.' },
            { name: 'person', description: 'A person, an author say, by id, or null.' },
            { name: 'shelf', description: 'A shelf by its name, or null.' },
            { name: 'item', description: 'A book or film by its id, or null.' },
            { name: 'search', description: 'The books, films and people whose title or name holds the text, in any letter case.' },
            { name: 'loan', description: 'A loan by its id, or null.' },
          ],
        },
      },
    }],
    ['{ __type(name: "Book") { fields { name type { kind name ofType { name } } } } }', 200, {
      data: {
        __type: {
          fields: [
            { name: 'id', type: { kind: 'NON_NULL', name: null, ofType: { name: 'ID' } } },
            { name: 'title', type: { kind: 'NON_NULL', name: null, ofType: { name: 'String' } } },
            { name: 'subtitle', type: { kind: 'SCALAR', name: 'String', ofType: null } },
            { name: 'available', type: { kind: 'NON_NULL', name: null, ofType: { name: 'Boolean' } } },
            { name: 'author', type: { kind: 'OBJECT', name: 'Person', ofType: null } },
            { name: 'format', type: { kind: 'NON_NULL', name: null, ofType: { name: 'BookFormat' } } },
          ],
        },
      },
    }],
  ];
  for (const [query, status, body] of cases) {
    test(query, async () => {
      const answer = await gql.post({ query });
      assert.equal(answer.status, status);
      assert.deepEqual(answer.json, body);
    });
  }

  test('takes variables', async () => {
    const answer = await gql.post({
      query: 'query Shelf($name: String!) { shelf(name: $name) { books { id available } } }',
      variables: { name: 'fantasy' },
    });
    assert.equal(answer.body, '{"data":{"shelf":{"books":[{"id":"earthsea","available":true}]}}}');
  });
});

describe('the lending example over the graphql-ws client', () => {
  let server;
  let ws;
  before(async () => {
    server = await startOrv();
    ws = createClient({
      url: `ws://127.0.0.1:${server.port}/query`,
      webSocketImpl: WebSocket,
      retryAttempts: 0,
      lazy: false,
    });
  });
  after(async () => {
    await ws.dispose();
    await server.stop();
  });

  // Everything the client's observer sees, once it completes or fails.
  const run = (payload) => new Promise((resolve, reject) => {
    const seen = { next: [], error: undefined };
    const timer = setTimeout(() => reject(new Error(`no end after ${JSON.stringify(seen)}`)), 10000);
    ws.subscribe(payload, {
      next: (value) => seen.next.push(value),
      error: (error) => {
        clearTimeout(timer);
        seen.error = error;
        resolve(seen);
      },
      complete: () => {
        clearTimeout(timer);
        resolve(seen);
      },
    });
  });

  test('runs queries, with their errors', async () => {
    const [found, missing] = await Promise.all([
      run({ query: DISPOSSESSED }),
      run({ query: 'query ($id: ID!) { book(id: $id) { title } }', variables: { id: 'nemo' } }),
    ]);
    assert.deepEqual(found, { next: [{ data: DISPOSSESSED_DATA }], error: undefined });
    assert.deepEqual(missing, {
      next: [{ errors: [{ message: 'no book has this id', path: ['book'] }], data: { book: null } }],
      error: undefined,
    });
  });
});

test('the example takes orv settings from the environment', async () => {
  const server = await startOrv({ env: { ORV_MAX_DEPTH: '2' } });
  try {
    const gql = client(server.port);
    const deep = await gql.post({ query: '{ book(id: "solaris") { author { name } } }' });
    gql.close();
    assert.equal(deep.status, 422);
    assert.equal(deep.json.errors[0].extensions.code, 'DEPTH_LIMIT_EXCEEDED');
  } finally {
    await server.stop();
  }
});
