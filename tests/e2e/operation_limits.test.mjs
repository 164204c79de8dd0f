// The operation limits as clients see them: ORV_MAX_DEPTH, ORV_MAX_ALIASES
// and ORV_MAX_COMPLEXITY refuse what is over them with 422 (an "error"
// message over WebSocket) and the exact error; what is within them is served;
// documents a hundred thousand levels deep are refused, and the server
// serves on; unset, nothing is refused; an unusable value stops start-up.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { TYPICAL_ANSWER, TYPICAL_QUERY, client } from './lib/graphql.mjs';
import { startOrv } from './lib/server.mjs';
import { open } from './lib/websocket.mjs';

const LIMITS = { ORV_MAX_DEPTH: '3', ORV_MAX_ALIASES: '2', ORV_MAX_COMPLEXITY: '6' };

const refusal = (message, code, line = 1, column = 1) =>
  ({ message, locations: [{ line, column }], extensions: { code } });

const DEEP = '{ human(id: "pelvar") { friends { friends { name } } } }';
const ALIASED = '{ a: __typename b: __typename c: __typename }';
const COMPLEX = 'query Big {\n  __typename\n  human(id: "pelvar") { id name friends { id name } }\n}';
const REFUSED = [
  { query: DEEP, error: refusal('operation has depth 4, which exceeds the limit of 3', 'DEPTH_LIMIT_EXCEEDED') },
  { query: ALIASED, error: refusal('document has 3 aliases, which exceeds the limit of 2', 'ALIAS_LIMIT_EXCEEDED') },
  { query: COMPLEX,
    error: refusal('operation has complexity 7, which exceeds the limit of 6', 'COMPLEXITY_LIMIT_EXCEEDED') },
];

// `levels` fragments, each a level of friends below the last: that many
// levels deep without nesting in the text.
function fragmentChain(levels) {
  const parts = ['{ human(id: "pelvar") { ...F0 } }'];
  for (let i = 0; i < levels; i++) parts.push(`fragment F${i} on Human { friends { ...F${i + 1} } }`);
  parts.push(`fragment F${levels} on Human { name }`);
  return parts.join('\n');
}

describe('operation limits set', () => {
  let orv;
  let gql;
  before(async () => {
    orv = await startOrv({ env: LIMITS });
    // The hundred-thousand-level documents take seconds to refuse on a busy
    // machine under the sanitizers.
    gql = client(orv.port, { timeoutMs: 90000 });
  });
  after(async () => {
    gql.close();
    await orv.stop();
  });

  test('over a limit: 422 with the exact body over POST and GET', async () => {
    for (const { query, error } of REFUSED) {
      const body = JSON.stringify({ errors: [error], data: null });
      // Twice: the run that parses the text and the one that finds it cached.
      for (let run = 0; run < 2; run++) {
        for (const response of [await gql.post({ query }), await gql.get({ query })]) {
          assert.equal(response.status, 422, query);
          assert.equal(response.body, body);
        }
      }
    }
  });

  test('over a limit: an "error" message over both WebSocket subprotocols', async () => {
    for (const protocols of ['graphql-ws', 'graphql-transport-ws']) {
      const connection = await open(orv.port, { protocols });
      const start = protocols === 'graphql-ws' ? 'start' : 'subscribe';
      for (const { query, error } of REFUSED) {
        await connection.send({ type: start, id: '1', payload: { query } });
        assert.deepEqual(await connection.message(), { payload: [error], id: '1', type: 'error' });
        assert.deepEqual(await connection.message(), { id: '1', type: 'complete' });
      }
      await connection.send({ type: start, id: '2', payload: { query: TYPICAL_QUERY } });
      const data = await connection.message();
      assert.equal(data.type, protocols === 'graphql-ws' ? 'data' : 'next');
      assert.deepEqual(data.payload, JSON.parse(TYPICAL_ANSWER));
      connection.destroy();
    }
  });

  test('within every limit: served', async () => {
    // Depth 3, no alias, complexity 5.
    assert.equal((await gql.post({ query: TYPICAL_QUERY })).body, TYPICAL_ANSWER);
    const get = await gql.get({ query: TYPICAL_QUERY });
    assert.equal(get.status, 200);
    assert.equal(get.body, TYPICAL_ANSWER);
    // Complexity 5, two aliases.
    const edge = await gql.post({ query: '{ a: human(id: "pelvar") { id name friends { b: name } } }' });
    assert.equal(edge.body,
      '{"data":{"a":{"id":"some-id","name":"pelvar","friends":[{"b":"Brix"}]}}}');
  });

  // The parser refuses nesting past 256 levels and validation a chain of
  // fragments too long to check, each with its own error; the limits
  // refuse the deepest documents that get past both.
  test('a hundred thousand levels: refused, and the server serves on', { timeout: 120000 },
    async () => {
      const nested = `{ human(id: "pelvar") { ${'friends { '.repeat(100000)}name${' }'.repeat(100000)} } }`;
      const parsed = await gql.post({ query: nested });
      assert.equal(parsed.status, 422);
      assert.equal(parsed.json.errors[0].extensions.code, 'GRAPHQL_PARSE_FAILED');
      const validated = await gql.post({ query: fragmentChain(100000) });
      assert.equal(validated.status, 422);
      assert.equal(validated.json.errors[0].extensions.code, 'GRAPHQL_VALIDATION_FAILED');
      const limited = await gql.post({ query: fragmentChain(1000) });
      assert.equal(limited.status, 422);
      assert.equal(limited.body, JSON.stringify({
        errors: [refusal('operation has depth 1002, which exceeds the limit of 3', 'DEPTH_LIMIT_EXCEEDED')],
        data: null,
      }));
      assert.equal((await gql.post({ query: TYPICAL_QUERY })).body, TYPICAL_ANSWER);
    });
});

describe('operation limits unset', () => {
  test('nothing is refused', async () => {
    const orv = await startOrv();
    const gql = client(orv.port);
    try {
      for (const { query } of REFUSED) {
        const response = await gql.post({ query });
        assert.equal(response.status, 200, response.body);
        assert.ok(response.json.data && !response.json.errors, response.body);
      }
    } finally {
      gql.close();
      await orv.stop();
    }
  });

  for (const name of Object.keys(LIMITS)) {
    test(`${name}=0 stops start-up with one line, exit 2`, async () => {
      const { code, stderr } = await new Promise((resolve) => {
        execFile(process.env.ORV_BINARY, [], { env: { ...process.env, [name]: '0', PORT: '0' }, timeout: 10000 },
          (error, stdout, text) => resolve({ code: error ? error.code : 0, stderr: text }));
      });
      assert.equal(code, 2);
      assert.equal(stderr, `orv: invalid ${name}="0": not a positive integer\n`);
    });
  }
});
