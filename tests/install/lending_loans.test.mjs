// The lending example's richer schema as its clients see it: the Lendable
// interface and the SearchResult union behind fragments, a grid of items, the
// BookFormat enum both ways, the custom scalar Date and its refusals, the
// LoanInput input object with its default, and the mutations that lend and
// give back, in order and under concurrent requests; over HTTP POST, through
// the urql client and over the graphql-ws client.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Client, fetchExchange } from '@urql/core';
import { createClient } from 'graphql-ws/client';
import WebSocket from 'ws';

import { client } from '../e2e/lib/graphql.mjs';
import { startOrv } from '../e2e/lib/server.mjs';

const BORROW = `mutation Borrow($input: LoanInput!) {
  borrow(input: $input) {
    id days returned due grace: due(graceDays: 3)
    item { __typename id available }
    borrower { name }
  }
}`;

// A server of its own for each group, as mutations change its state.
function serve() {
  const server = { gql: undefined, orv: undefined };
  before(async () => {
    server.orv = await startOrv();
    server.gql = client(server.orv.port);
  });
  after(async () => {
    server.gql.close();
    await server.orv.stop();
  });
  return server;
}

describe('the lending schema read over HTTP POST', () => {
  const server = serve();

  // query | status | the exact body
  const cases = [
    // Fragments on the interface's object types inside a list of lists.
    [`{ shelf(name: "science-fiction") { rows { __typename id title available
        ... on Book { format author { name } } ... on Film { minutes rating director { name } } } } }`,
    200, {
      data: {
        shelf: {
          rows: [
            [
              { __typename: 'Book', id: 'dispossessed', title: 'The Dispossessed', available: false,
                format: 'PAPERBACK', author: { name: 'Ursula K. Le Guin' } },
              { __typename: 'Book', id: 'solaris', title: 'Solaris', available: true,
                format: 'PAPERBACK', author: { name: 'Stanisław Lem' } },
              { __typename: 'Book', id: 'cyberiad', title: 'The Cyberiad', available: true,
                format: 'EBOOK', author: { name: 'Stanisław Lem' } },
            ],
            [
              { __typename: 'Film', id: 'solaris-1972', title: 'Solaris', available: true,
                minutes: 167, rating: 4.5, director: { name: 'Andrei Tarkovsky' } },
            ],
          ],
        },
      },
    }],
    // The union, with a fragment on the interface among those on its members.
    [`{ sol: search(text: "SOL") { ...found } sta: search(text: "sta") { ...found } none: search(text: "zz") { ...found } }
      fragment found on SearchResult { __typename ... on Lendable { id title }
        ... on Book { subtitle } ... on Film { rating } ... on Person { name } }`,
    200, {
      data: {
        sol: [
          { __typename: 'Book', id: 'solaris', title: 'Solaris', subtitle: null },
          { __typename: 'Film', id: 'solaris-1972', title: 'Solaris', rating: 4.5 },
        ],
        sta: [
          { __typename: 'Film', id: 'stalker', title: 'Stalker', rating: null },
          { __typename: 'Person', name: 'Stanisław Lem' },
        ],
        none: [],
      },
    }],
    ['{ film: item(id: "stalker") { __typename title } book: item(id: "earthsea") { __typename } none: item(id: "nemo") { title } }',
      200, { data: { film: { __typename: 'Film', title: 'Stalker' }, book: { __typename: 'Book' }, none: null } }],
    // A deprecated enum value is still answered; an enum argument chooses.
    ['{ book(id: "beowulf") { format onShelf } shelf(name: "poetry") { audio: holds(format: AUDIO) paper: holds(format: PAPERBACK) } }',
      200, { data: { book: { format: 'AUDIO', onShelf: true }, shelf: { audio: true, paper: false } } }],
    ['{ shelf(name: "poetry") { holds(format: VINYL) } }', 422, {
      errors: [{
        message: 'Value "VINYL" does not exist in "BookFormat!" enum.',
        locations: [{ line: 1, column: 41 }],
        extensions: { code: 'GRAPHQL_VALIDATION_FAILED' },
      }],
      data: null,
    }],
    ['{ loan(id: "loan-1") { id days returned due late: due(graceDays: 10) item { id } borrower { id } } }', 200, {
      data: {
        loan: {
          id: 'loan-1', days: 21, returned: false, due: '2026-12-22', late: '2027-01-01',
          item: { id: 'dispossessed' }, borrower: { id: 'lem' },
        },
      },
    }],
    // A due day past 9999 (or before year 1) has no text: the error nulls the
    // loan, as due is non-null. One root field each: errors of root fields
    // resolved at the same time come in the order they happened.
    ['{ loan(id: "loan-1") { id due(graceDays: 2147483647) } }', 200, {
      errors: [{ message: 'the date has no yyyy-mm-dd text', path: ['loan', 'due'] }],
      data: { loan: null },
    }],
    ['{ early: loan(id: "loan-1") { due(graceDays: -800000) } }', 200, {
      errors: [{ message: 'the date has no yyyy-mm-dd text', path: ['early', 'due'] }],
      data: { early: null },
    }],
    // What introspection tells of the descriptions, deprecations, the scalar and the abstract types.
    [`{ book: __type(name: "Book") { interfaces { name } fields(includeDeprecated: true) { name isDeprecated deprecationReason } }
        format: __type(name: "BookFormat") { enumValues(includeDeprecated: true) { name description isDeprecated deprecationReason } }
        visible: __type(name: "BookFormat") { enumValues { name } }
        date: __type(name: "Date") { kind description specifiedByURL }
        lendable: __type(name: "Lendable") { kind description possibleTypes { name } }
        result: __type(name: "SearchResult") { kind possibleTypes { name } }
        input: __type(name: "LoanInput") { inputFields { name description defaultValue type { kind name ofType { name } } } } }`,
    200, {
      data: {
        book: {
          interfaces: [{ name: 'Lendable' }],
          fields: [
            { name: 'id', isDeprecated: false, deprecationReason: null },
            { name: 'title', isDeprecated: false, deprecationReason: null },
            { name: 'subtitle', isDeprecated: false, deprecationReason: null },
            { name: 'available', isDeprecated: false, deprecationReason: null },
            { name: 'author', isDeprecated: false, deprecationReason: null },
            { name: 'format', isDeprecated: false, deprecationReason: null },
            { name: 'onShelf', isDeprecated: true, deprecationReason: 'Use `available`.' },
          ],
        },
        format: {
          enumValues: [
            { name: 'HARDCOVER', description: null, isDeprecated: false, deprecationReason: null },
            { name: 'PAPERBACK', description: null, isDeprecated: false, deprecationReason: null },
            { name: 'EBOOK', description: null, isDeprecated: false, deprecationReason: null },
            { name: 'AUDIO', description: 'A book read aloud.', isDeprecated: true,
              deprecationReason: 'Audio books are catalogued as films.' },
          ],
        },
        visible: { enumValues: [{ name: 'HARDCOVER' }, { name: 'PAPERBACK' }, { name: 'EBOOK' }] },
        date: {
          kind: 'SCALAR', description: 'A calendar day, written yyyy-mm-dd (ISO 8601).',
          specifiedByURL: 'https://www.iso.org/iso-8601-date-and-time-format.html',
        },
        lendable: {
          kind: 'INTERFACE', description: 'Anything the library lends.',
          possibleTypes: [{ name: 'Book' }, { name: 'Film' }],
        },
        result: { kind: 'UNION', possibleTypes: [{ name: 'Book' }, { name: 'Film' }, { name: 'Person' }] },
        input: {
          inputFields: [
            { name: 'itemId', description: null, defaultValue: null,
              type: { kind: 'NON_NULL', name: null, ofType: { name: 'ID' } } },
            { name: 'borrowerId', description: null, defaultValue: null,
              type: { kind: 'NON_NULL', name: null, ofType: { name: 'ID' } } },
            { name: 'start', description: 'The loan\'s first day.', defaultValue: null,
              type: { kind: 'NON_NULL', name: null, ofType: { name: 'Date' } } },
            { name: 'days', description: 'How many days the loan lasts.', defaultValue: '14',
              type: { kind: 'NON_NULL', name: null, ofType: { name: 'Int' } } },
          ],
        },
      },
    }],
  ];
  for (const [query, status, body] of cases) {
    test(query, async () => {
      const answer = await server.gql.post({ query });
      assert.equal(answer.status, status, answer.body);
      assert.deepEqual(answer.json, body);
    });
  }
});

describe('the lending schema refuses bad input', () => {
  const server = serve();
  const START = '2026-12-21';

  // payload | status | the exact body; none of them lends anything.
  const cases = [
    [{ query: 'mutation { borrow(input: {itemId: "solaris", borrowerId: "lem", start: "2026-02-30"}) { id } }' },
      200, { errors: [{ message: 'not a date: want yyyy-mm-dd', path: ['borrow', 'input', 'start'] }], data: { borrow: null } }],
    [{ query: BORROW, variables: { input: { itemId: 'solaris', borrowerId: 'lem', start: '21.12.2026' } } },
      422, {
        errors: [{
          message: 'not a date: want yyyy-mm-dd',
          path: ['variable', 'input', 'start'],
          extensions: { code: 'GRAPHQL_VALIDATION_FAILED' },
        }],
        data: null,
      }],
    [{ query: 'mutation { borrow(input: {borrowerId: "lem", start: "2026-12-21"}) { id } }' },
      422, {
        errors: [{
          message: 'Field "LoanInput.itemId" of required type "ID!" was not provided.',
          locations: [{ line: 1, column: 26 }],
          extensions: { code: 'GRAPHQL_VALIDATION_FAILED' },
        }],
        data: null,
      }],
    [{ query: BORROW, variables: { input: { borrowerId: 'lem', start: START } } },
      422, {
        errors: [{
          message: 'must be defined',
          path: ['variable', 'input', 'itemId'],
          extensions: { code: 'GRAPHQL_VALIDATION_FAILED' },
        }],
        data: null,
      }],
    [{ query: BORROW, variables: { input: { itemId: 'solaris', borrowerId: 'lem', start: START, days: 0 } } },
      200, { errors: [{ message: 'a loan lasts at least one day', path: ['borrow'] }], data: { borrow: null } }],
    [{ query: BORROW, variables: { input: { itemId: 'dispossessed', borrowerId: 'lem', start: START } } },
      200, { errors: [{ message: 'the item is lent out', path: ['borrow'] }], data: { borrow: null } }],
    [{ query: BORROW, variables: { input: { itemId: 'nemo', borrowerId: 'lem', start: START } } },
      200, { errors: [{ message: 'no book or film has this id', path: ['borrow'] }], data: { borrow: null } }],
    [{ query: BORROW, variables: { input: { itemId: 'solaris', borrowerId: 'nobody', start: START } } },
      200, { errors: [{ message: 'no person has this id', path: ['borrow'] }], data: { borrow: null } }],
    [{ query: 'mutation { giveBack(loanId: "loan-9") { id } }' },
      200, { errors: [{ message: 'no loan has this id', path: ['giveBack'] }], data: { giveBack: null } }],
  ];
  for (const [payload, status, body] of cases) {
    test(JSON.stringify(payload), async () => {
      const answer = await server.gql.post(payload);
      assert.equal(answer.status, status, answer.body);
      assert.deepEqual(answer.json, body);
    });
  }

  test('lends nothing on a refusal', async () => {
    const answer = await server.gql.post({ query: '{ book(id: "solaris") { available } loan(id: "loan-2") { id } }' });
    assert.equal(answer.body, '{"data":{"book":{"available":true},"loan":null}}');
  });
});

describe('the lending mutations over HTTP POST', () => {
  const server = serve();

  test('borrow applies the default days and an explicit value, and a query sees the loans', async () => {
    const lent = await server.gql.post({
      query: BORROW, variables: { input: { itemId: 'solaris', borrowerId: 'le-guin', start: '2026-12-21' } },
    });
    assert.deepEqual(lent.json, {
      data: {
        borrow: {
          id: 'loan-2', days: 14, returned: false, due: '2027-01-04', grace: '2027-01-07',
          item: { __typename: 'Book', id: 'solaris', available: false }, borrower: { name: 'Ursula K. Le Guin' },
        },
      },
    });
    const short = await server.gql.post({
      query: BORROW, variables: { input: { itemId: 'stalker', borrowerId: 'lem', start: '2028-02-27', days: 3 } },
    });
    assert.deepEqual(short.json, {
      data: {
        borrow: {
          id: 'loan-3', days: 3, returned: false, due: '2028-03-01', grace: '2028-03-04',
          item: { __typename: 'Film', id: 'stalker', available: false }, borrower: { name: 'Stanisław Lem' },
        },
      },
    });
    const seen = await server.gql.post({
      query: `{ book(id: "solaris") { available onShelf } item(id: "stalker") { available }
        shelf(name: "science-fiction") { rows { id available } } loan(id: "loan-2") { returned borrower { id } } }`,
    });
    assert.deepEqual(seen.json, {
      data: {
        book: { available: false, onShelf: false },
        item: { available: false },
        shelf: {
          rows: [
            [{ id: 'dispossessed', available: false }, { id: 'solaris', available: false },
              { id: 'cyberiad', available: true }],
            [{ id: 'solaris-1972', available: true }],
          ],
        },
        loan: { returned: false, borrower: { id: 'le-guin' } },
      },
    });
  });

  test('runs the mutations of one document in order', async () => {
    // The second giveBack sees the first's change, and the borrow finds the
    // item given back.
    const answer = await server.gql.post({
      query: `mutation {
        first: giveBack(loanId: "loan-2") { id returned item { available } }
        again: giveBack(loanId: "loan-2") { id }
        lend: borrow(input: {itemId: "solaris", borrowerId: "lem", start: "2026-12-31", days: 1}) { id due item { available } }
      }`,
    });
    assert.equal(answer.status, 200);
    assert.deepEqual(answer.json, {
      errors: [{ message: 'the loan has ended', path: ['again'] }],
      data: {
        first: { id: 'loan-2', returned: true, item: { available: true } },
        again: null,
        lend: { id: 'loan-4', due: '2027-01-01', item: { available: false } },
      },
    });
  });

  test('lends an item once to many borrowers at the same time', async () => {
    const people = ['lem', 'le-guin', 'tarkovsky'];
    const answers = await Promise.all(Array.from({ length: 12 }, (_, i) => server.gql.post({
      query: BORROW,
      variables: { input: { itemId: 'cyberiad', borrowerId: people[i % people.length], start: '2026-12-21' } },
    })));
    const loans = answers.filter((answer) => answer.json.data.borrow !== null);
    assert.equal(loans.length, 1, JSON.stringify(answers.map((answer) => answer.json)));
    assert.equal(loans[0].json.data.borrow.id, 'loan-5');
    for (const answer of answers.filter((a) => a.json.data.borrow === null)) {
      assert.deepEqual(answer.json.errors, [{ message: 'the item is lent out', path: ['borrow'] }]);
    }
    const shelf = await server.gql.post({ query: '{ book(id: "cyberiad") { available } }' });
    assert.equal(shelf.body, '{"data":{"book":{"available":false}}}');
  });
});

describe('the lending schema through the urql client', () => {
  let orv;
  let urql;
  before(async () => {
    orv = await startOrv();
    urql = new Client({
      url: `http://127.0.0.1:${orv.port}/query`,
      exchanges: [fetchExchange],
      requestPolicy: 'network-only',
    });
  });
  after(async () => {
    await orv.stop();
  });

  test('queries the interface and the union, lends and gives back', async () => {
    const found = await urql.query(`query Find($text: String!) {
      search(text: $text) { __typename ... on Book { id format } ... on Film { id minutes } ... on Person { name } }
    }`, { text: 'solaris' }).toPromise();
    assert.equal(found.error, undefined);
    assert.deepEqual(found.data, {
      search: [
        { __typename: 'Book', id: 'solaris', format: 'PAPERBACK' },
        { __typename: 'Film', id: 'solaris-1972', minutes: 167 },
      ],
    });

    const lent = await urql.mutation(BORROW, {
      input: { itemId: 'earthsea', borrowerId: 'tarkovsky', start: '2026-12-21', days: 30 },
    }).toPromise();
    assert.equal(lent.error, undefined);
    assert.deepEqual(lent.data.borrow, {
      id: 'loan-2', days: 30, returned: false, due: '2027-01-20', grace: '2027-01-23',
      item: { __typename: 'Book', id: 'earthsea', available: false },
      borrower: { name: 'Andrei Tarkovsky' },
    });

    const again = await urql.mutation(BORROW, {
      input: { itemId: 'earthsea', borrowerId: 'lem', start: '2026-12-22' },
    }).toPromise();
    assert.deepEqual(again.data, { borrow: null });
    assert.deepEqual(again.error.graphQLErrors.map(({ message, path }) => ({ message, path })),
      [{ message: 'the item is lent out', path: ['borrow'] }]);

    const back = await urql.mutation('mutation ($id: ID!) { giveBack(loanId: $id) { returned item { available } } }',
      { id: 'loan-2' }).toPromise();
    assert.equal(back.error, undefined);
    assert.deepEqual(back.data.giveBack,
      { returned: true, item: { available: true } });

    const shelf = await urql.query('{ shelf(name: "fantasy") { rows { ... on Lendable { title available } } } }', {})
      .toPromise();
    assert.equal(shelf.error, undefined);
    assert.deepEqual(shelf.data.shelf.rows, [[{ title: 'A Wizard of Earthsea', available: true }]]);
  });
});

describe('the lending mutations over the graphql-ws client', () => {
  let orv;
  let ws;
  before(async () => {
    orv = await startOrv();
    ws = createClient({
      url: `ws://127.0.0.1:${orv.port}/query`,
      webSocketImpl: WebSocket,
      retryAttempts: 0,
      lazy: false,
    });
  });
  after(async () => {
    await ws.dispose();
    await orv.stop();
  });

  // The one result of an operation, or its failure.
  const run = (payload) => new Promise((resolve, reject) => {
    const seen = [];
    const timer = setTimeout(() => reject(new Error(`no end after ${JSON.stringify(seen)}`)), 10000);
    ws.subscribe(payload, {
      next: (value) => seen.push(value),
      error: (error) => {
        clearTimeout(timer);
        reject(error);
      },
      complete: () => {
        clearTimeout(timer);
        resolve(seen);
      },
    });
  });

  test('lends, and a query on the same connection sees it', async () => {
    const lent = await run({
      query: BORROW, variables: { input: { itemId: 'solaris-1972', borrowerId: 'le-guin', start: '2026-12-30' } },
    });
    assert.deepEqual(lent, [{
      data: {
        borrow: {
          id: 'loan-2', days: 14, returned: false, due: '2027-01-13', grace: '2027-01-16',
          item: { __typename: 'Film', id: 'solaris-1972', available: false }, borrower: { name: 'Ursula K. Le Guin' },
        },
      },
    }]);
    const seen = await run({ query: '{ item(id: "solaris-1972") { ... on Film { available } } }' });
    assert.deepEqual(seen, [{ data: { item: { available: false } } }]);
  });
});
