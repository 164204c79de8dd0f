// The operation pipeline as clients see it: every error that ends a
// preparation with its code and status, persisted queries and their cache,
// variable coercion, and the response form.

import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { after, before, describe, test } from 'node:test';

import { TYPICAL_ANSWER, TYPICAL_QUERY, client, errorBody, htmlSafe } from './lib/graphql.mjs';
import { startOrv } from './lib/server.mjs';

const sha256 = (text) => createHash('sha256').update(text, 'utf8').digest('hex');
const apq = (hash, version = 1) => ({ persistedQuery: { sha256Hash: hash, version } });
const coded = (message, code, more = {}) => htmlSafe(JSON.stringify({
  errors: [{ message, ...more, extensions: { code } }], data: null,
}));
const NOT_FOUND = coded('PersistedQueryNotFound', 'PERSISTED_QUERY_NOT_FOUND');
const HUMAN_BY_ID = 'query ($id: ID!) { human(id: $id) { name } }';

describe('operation pipeline', () => {
  let orv;
  let gql;
  before(async () => {
    orv = await startOrv();
    gql = client(orv.port);
  });
  after(async () => {
    gql.close();
    await orv.stop();
  });

  test('errors that end a preparation, with their codes and statuses', async () => {
    const cases = [
      { body: { query: '{ human(id: "pelvar") { name }' }, status: 422,
        expect: coded('Expected Name, found <EOF>', 'GRAPHQL_PARSE_FAILED',
          { locations: [{ line: 1, column: 31 }] }) },
      { body: { query: "{ human(id: 'x') { name } }" }, status: 422,
        expect: coded('Unexpected single quote character (\'), did you mean to use a double quote (")?',
          'GRAPHQL_PARSE_FAILED', { locations: [{ line: 1, column: 13 }] }) },
      { body: { query: '' }, status: 422, expect: coded('no operation provided', 'GRAPHQL_VALIDATION_FAILED') },
      { body: {}, status: 422, expect: coded('no operation provided', 'GRAPHQL_VALIDATION_FAILED') },
      { body: { query: ' \n# only a comment\n' }, status: 422,
        expect: coded('no operation provided', 'GRAPHQL_VALIDATION_FAILED') },
      { body: { query: 'fragment F on Human { nope }' }, status: 422,
        expect: coded('no operation provided', 'GRAPHQL_VALIDATION_FAILED') },
      { body: { query: '{ human(id: "pelvar") { nope } }' }, status: 422,
        expect: coded('Cannot query field "nope" on type "Human". Did you mean "name"?',
          'GRAPHQL_VALIDATION_FAILED', { locations: [{ line: 1, column: 25 }] }) },
      { body: { query: 'query A { __typename } query B { __typename }' }, status: 422,
        expect: coded('operation  not found', 'GRAPHQL_VALIDATION_FAILED') },
      { body: { query: 'query A { __typename }', operationName: 'B' }, status: 422,
        expect: coded('operation B not found', 'GRAPHQL_VALIDATION_FAILED') },
      { body: { query: '{ __typename }', operationName: 'A' }, status: 422,
        expect: coded('operation A not found', 'GRAPHQL_VALIDATION_FAILED') },
      { body: { query: HUMAN_BY_ID }, status: 422,
        expect: coded('must be defined', 'GRAPHQL_VALIDATION_FAILED', { path: ['variable', 'id'] }) },
      { body: { query: '{ __typename }', extensions: { persistedQuery: 'x' } }, status: 200,
        expect: errorBody('invalid APQ extension data') },
      { body: { query: '{ __typename }', extensions: { persistedQuery: 7 } }, status: 200,
        expect: errorBody('invalid APQ extension data') },
      { body: { query: '{ __typename }', extensions: { persistedQuery: { sha256Hash: 1, version: 1 } } },
        status: 200, expect: errorBody('invalid APQ extension data') },
      { body: { query: '{ __typename }', extensions: { persistedQuery: { sha256Hash: 'a', version: '1' } } },
        status: 200, expect: errorBody('invalid APQ extension data') },
      { body: { query: '{ __typename }', extensions: apq(sha256('{ __typename }'), 2) }, status: 200,
        expect: errorBody('unsupported APQ version') },
      { body: { query: '{ __typename }', extensions: { persistedQuery: { sha256Hash: sha256('{ __typename }') } } },
        status: 200, expect: errorBody('unsupported APQ version') },
      { body: { extensions: apq('0'.repeat(64)) }, status: 200, expect: NOT_FOUND },
      { body: { query: '{ __typename }', extensions: apq('0'.repeat(64)) }, status: 200,
        expect: errorBody('provided APQ hash does not match query') },
    ];
    for (const c of cases) {
      const response = await gql.post(c.body);
      const what = JSON.stringify(c.body);
      assert.equal(response.status, c.status, what);
      assert.equal(response.body, c.expect, what);
    }
    // A null persistedQuery is no persisted query at all.
    const plain = await gql.post({ query: TYPICAL_QUERY, extensions: { persistedQuery: null } });
    assert.equal(plain.body, TYPICAL_ANSWER);
  });

  test('a validation failure reports every error, in order', async () => {
    const response = await gql.post({ query: '{ human(id: "pelvar") { nope } __schema { nada } }' });
    assert.equal(response.status, 422);
    assert.deepEqual(response.json.errors.map((e) => [e.message, e.locations, e.extensions.code]), [
      ['Cannot query field "nope" on type "Human". Did you mean "name"?', [{ line: 1, column: 25 }], 'GRAPHQL_VALIDATION_FAILED'],
      ['Cannot query field "nada" on type "__Schema".', [{ line: 1, column: 43 }], 'GRAPHQL_VALIDATION_FAILED'],
    ]);
    // Failures are not cached: the same text fails the same way again.
    assert.equal((await gql.post({ query: '{ human(id: "pelvar") { nope } __schema { nada } }' })).body, response.body);
  });

  test('persisted queries: miss, register, hit, mismatch', async () => {
    const query = '{ human(id: "pelvar") { name } }';
    const hash = sha256(query);
    assert.equal((await gql.post({ extensions: apq(hash) })).body, NOT_FOUND);
    // Upper-case digits never match, and register nothing.
    const upper = await gql.post({ query, extensions: apq(hash.toUpperCase()) });
    assert.equal(upper.body, errorBody('provided APQ hash does not match query'));
    assert.equal((await gql.post({ extensions: apq(hash.toUpperCase()) })).body, NOT_FOUND);
    // Registering runs the query too.
    const registered = await gql.post({ query, extensions: apq(hash) });
    assert.equal(registered.status, 200);
    assert.equal(registered.body, '{"data":{"human":{"name":"pelvar"}}}');
    // The hash alone now runs the registered text, by POST and by GET.
    assert.equal((await gql.post({ extensions: apq(hash) })).body, '{"data":{"human":{"name":"pelvar"}}}');
    assert.equal((await gql.get({ extensions: apq(hash) })).body, '{"data":{"human":{"name":"pelvar"}}}');
    // A registered text that fails validation stays registered.
    const invalid = '{ human(id: "pelvar") { nope } }';
    const invalidAnswer = await gql.post({ query: invalid, extensions: apq(sha256(invalid)) });
    assert.equal(invalidAnswer.status, 422);
    const again = await gql.post({ extensions: apq(sha256(invalid)) });
    assert.equal(again.status, 422);
    assert.equal(again.body, invalidAnswer.body);
  });

  test('the persisted-query cache keeps the 100 most recently used hashes', async () => {
    const text = (i) => `{ apq${i}: __typename }`;
    const answer = (i) => `{"data":{"apq${i}":"Query"}}`;
    for (let i = 0; i < 100; i++) {
      const response = await gql.post({ query: text(i), extensions: apq(sha256(text(i))) });
      assert.equal(response.body, answer(i));
    }
    // Using hash 0 makes it the most recent; the next registration evicts hash 1.
    assert.equal((await gql.post({ extensions: apq(sha256(text(0))) })).body, answer(0));
    await gql.post({ query: text(100), extensions: apq(sha256(text(100))) });
    assert.equal((await gql.post({ extensions: apq(sha256(text(1))) })).body, NOT_FOUND);
    assert.equal((await gql.post({ extensions: apq(sha256(text(0))) })).body, answer(0));
    // After 100 other hashes, hash 0 is gone as well.
    for (let i = 101; i < 201; i++) {
      await gql.post({ query: text(i), extensions: apq(sha256(text(i))) });
    }
    assert.equal((await gql.post({ extensions: apq(sha256(text(0))) })).body, NOT_FOUND);
    assert.equal((await gql.post({ extensions: apq(sha256(text(200))) })).body, answer(200));
  });

  test('the query cache serves texts after 1000 others, parsed again', async () => {
    // Parsing is not observable from outside; what is: a text evicted from the
    // cache answers exactly as before, and so does everything in between.
    const text = (i) => `{ q${i}: human(id: "pelvar") { name } }`;
    assert.equal((await gql.post({ query: text(0) })).body, '{"data":{"q0":{"name":"pelvar"}}}');
    const batch = 50;
    for (let i = 1; i <= 1001; i += batch) {
      const bodies = await Promise.all(Array.from({ length: Math.min(batch, 1002 - i) },
        (_, k) => gql.post({ query: text(i + k) }).then((r) => r.body)));
      bodies.forEach((body, k) => assert.equal(body, `{"data":{"q${i + k}":{"name":"pelvar"}}}`));
    }
    assert.equal((await gql.post({ query: text(0) })).body, '{"data":{"q0":{"name":"pelvar"}}}');
  });

  test('variable coercion errors carry their message and path', async () => {
    const cases = [
      [{}, 'must be defined'],
      [{ id: null }, 'cannot be null'],
      [{ id: true }, 'cannot use bool as ID'],
      [{ id: [1] }, 'cannot use slice as ID'],
      [{ id: { a: 1 } }, 'cannot use map as ID'],
    ];
    for (const [variables, message] of cases) {
      const response = await gql.post({ query: HUMAN_BY_ID, variables });
      const what = JSON.stringify(variables);
      assert.equal(response.status, 422, what);
      assert.equal(response.body, coded(message, 'GRAPHQL_VALIDATION_FAILED', { path: ['variable', 'id'] }), what);
    }
    // The schema only takes ID, String and Boolean variables; the other types
    // are covered by the coercion's unit tests.
    const typed = [
      ['query ($s: String!) { __type(name: $s) { name } }', { s: false }, 'cannot use bool as String', ['variable', 's']],
      ['query ($s: String!) { __type(name: $s) { name } }', { s: ['Human'] }, 'cannot use slice as String', ['variable', 's']],
      ['query ($b: Boolean!) { __typename @include(if: $b) }', { b: 'true' }, 'cannot use string as Boolean', ['variable', 'b']],
      ['query ($b: Boolean!) { __typename @include(if: $b) }', { b: 1 }, 'cannot use string as Boolean', ['variable', 'b']],
      ['query ($a: ID!, $b: ID!) { a: human(id: $a) { id } b: human(id: $b) { id } }', { b: true, a: true },
        'cannot use bool as ID', ['variable', 'a']],
      ['query ($a: ID!, $b: ID!) { a: human(id: $a) { id } b: human(id: $b) { id } }', { a: 'x' },
        'must be defined', ['variable', 'b']],
    ];
    for (const [query, variables, message, path] of typed) {
      const response = await gql.post({ query, variables });
      assert.equal(response.status, 422, query);
      assert.equal(response.body, coded(message, 'GRAPHQL_VALIDATION_FAILED', { path }), query);
    }
  });

  test('variables that coerce run', async () => {
    const cases = [
      { query: HUMAN_BY_ID, variables: { id: 'pelvar' }, body: '{"data":{"human":{"name":"pelvar"}}}' },
      // A number passes where an ID is expected; undeclared variables are dropped.
      { query: HUMAN_BY_ID, variables: { id: 7, other: [1, 2], more: { x: null } },
        body: '{"errors":[{"message":"human was not found given id","path":["human"]}],"data":{"human":null}}' },
      { query: 'query ($id: ID! = "pelvar") { human(id: $id) { name } }', variables: {},
        body: '{"data":{"human":{"name":"pelvar"}}}' },
      // A number passes coercion as a String (the argument decoder of __type
      // then refuses it at the field).
      { query: 'query ($s: String!) { __type(name: $s) { name } }', variables: { s: 9007199254740993 },
        body: '{"errors":[{"message":"number is not a string","path":["__type","name"]}],"data":{"__type":null}}' },
      { query: 'query ($s: String = "Human") { __type(name: $s) { name } }', variables: {},
        body: '{"data":{"__type":{"name":"Human"}}}' },
      { query: 'query ($b: Boolean!) { __typename @include(if: $b) }', variables: { b: false },
        body: '{"data":{}}' },
    ];
    for (const c of cases) {
      const response = await gql.post(JSON.stringify({ query: c.query, variables: c.variables })
        .replace('9007199254740992', '9007199254740993'));
      assert.equal(response.status, 200, c.query);
      assert.equal(response.body, c.body, c.query);
    }
  });

  test('the body escapes "<", ">", "&", U+2028 and U+2029 everywhere', async () => {
    const cases = [
      ['{ < }', 'Cannot parse the unexpected character \\"\\u003c\\".'],
      ['{ a\u2028 }', 'Cannot parse the unexpected character \\"\\u2028\\".'],
      ['{ a\u2029 }', 'Cannot parse the unexpected character \\"\\u2029\\".'],
      ['{ & }', 'Expected Name, found \\u0026'],
      ['{ __type(name: ["<&>"]) { name } }', 'String cannot represent a non string value: [\\"\\u003c\\u0026\\u003e\\"]'],
    ];
    for (const [query, message] of cases) {
      const response = await gql.post({ query });
      assert.ok(response.body.includes(`"message":"${message}"`), response.body);
      assert.doesNotMatch(response.body, /[<>&\u2028\u2029]/);
    }
  });

  test('a successful answer holds only "data"; a failing field puts "errors" first', async () => {
    const ok = await gql.post({ query: TYPICAL_QUERY });
    assert.deepEqual(Object.keys(ok.json), ['data']);
    const failing = await gql.post({ query: '{ a: human(id: "x") { id } b: human(id: "pelvar") { id } }' });
    assert.deepEqual(Object.keys(failing.json), ['errors', 'data']);
    assert.deepEqual(failing.json.errors, [{ message: 'human was not found given id', path: ['a'] }]);
    assert.deepEqual(failing.json.data, { a: null, b: { id: 'some-id' } });
  });

  test('introspection is allowed', async () => {
    const response = await gql.post({ query: '{ __schema { queryType { fields { name } } } __type(name: "Human") { name } }' });
    assert.equal(response.body,
      '{"data":{"__schema":{"queryType":{"fields":[{"name":"human"}]}},"__type":{"name":"Human"}}}');
  });
});
