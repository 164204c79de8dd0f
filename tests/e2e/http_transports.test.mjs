// GraphQL over HTTP GET and POST: the typical query, every refusal of the two
// transports with its status and body, and what the JSON body decoding takes.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { TYPICAL_ANSWER, TYPICAL_QUERY, client, errorBody } from './lib/graphql.mjs';
import { rawRequest, startOrv } from './lib/server.mjs';

describe('HTTP transports', () => {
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

  test('the typical query by POST and by GET', async () => {
    for (const response of [
      await gql.post({ query: TYPICAL_QUERY }),
      await gql.get({ query: TYPICAL_QUERY }),
    ]) {
      assert.equal(response.status, 200);
      assert.equal(response.headers['content-type'], 'application/json');
      assert.equal(response.body, TYPICAL_ANSWER);
      assert.equal(response.headers['content-length'], String(TYPICAL_ANSWER.length));
      for (const name of ['access-control-allow-origin', 'allow', 'cache-control']) {
        assert.equal(response.headers[name], undefined, name);
      }
    }
  });

  test('a miss answers 200 with the field error and data', async () => {
    const response = await gql.post({ query: '{ human(id: "nobody") { name } }' });
    assert.equal(response.status, 200);
    assert.equal(response.body,
      '{"errors":[{"message":"human was not found given id","path":["human"]}],"data":{"human":null}}');
  });

  test('GET refusals', async () => {
    const cases = [
      { params: { query: '{ __typename }', variables: '[1]' }, status: 400,
        body: errorBody('variables could not be decoded') },
      { params: { query: '{ __typename }', variables: '"text"' }, status: 400,
        body: errorBody('variables could not be decoded') },
      { params: { query: '{ __typename }', variables: '{"a":' }, status: 400,
        body: errorBody('variables could not be decoded') },
      { params: { query: '{ __typename }', variables: ' ' }, status: 400,
        body: errorBody('variables could not be decoded') },
      { params: { query: '{ __typename }', extensions: '[]' }, status: 400,
        body: errorBody('extensions could not be decoded') },
      { params: { query: '{ __typename }', extensions: '5' }, status: 400,
        body: errorBody('extensions could not be decoded') },
      { params: { query: 'mutation { human(id: "pelvar") { id } }' }, status: 406,
        body: errorBody('GET requests only allow query operations') },
      { params: { query: 'subscription { human(id: "pelvar") { id } }' }, status: 406,
        body: errorBody('GET requests only allow query operations') },
      // Preparation comes first: a mutation that does not parse gets its parse error.
      { params: { query: 'mutation {' }, status: 422,
        body: '{"errors":[{"message":"Expected Name, found \\u003cEOF\\u003e","locations":[{"line":1,"column":11}],"extensions":{"code":"GRAPHQL_PARSE_FAILED"}}],"data":null}' },
      { params: {}, status: 422,
        body: '{"errors":[{"message":"no operation provided","extensions":{"code":"GRAPHQL_VALIDATION_FAILED"}}],"data":null}' },
    ];
    for (const c of cases) {
      const response = await gql.get(c.params);
      const what = JSON.stringify(c.params);
      assert.equal(response.status, c.status, what);
      assert.equal(response.headers['content-type'], 'application/json', what);
      assert.equal(response.body, c.body, what);
    }
  });

  test('GET reads the query string as forms are read', async () => {
    const cases = [
      // Null variables and extensions are no variables and no extensions.
      `query=${encodeURIComponent(TYPICAL_QUERY)}&variables=null&extensions=null`,
      // Only the first value of a repeated parameter counts; "+" is a space.
      `query=${encodeURIComponent(TYPICAL_QUERY).replaceAll('%20', '+')}&query=%7B`,
      // Pairs with a raw ";" or a malformed escape are skipped.
      `query=%zz&query=${encodeURIComponent(TYPICAL_QUERY)}&a=1;b=2`,
      `query=${encodeURIComponent(TYPICAL_QUERY)}&variables=%7B%7D&operationName=`,
      // Only the first JSON value of a parameter is read.
      `query=${encodeURIComponent(TYPICAL_QUERY)}&variables=%7B%7D%20junk`,
    ];
    for (const query of cases) {
      const response = await gql.getRaw(query);
      assert.equal(response.status, 200, query);
      assert.equal(response.body, TYPICAL_ANSWER, query);
    }
  });

  test('GET with variables and an operation name', async () => {
    const response = await gql.get({
      query: 'query A { __typename } query B($id: ID!) { human(id: $id) { name } }',
      operationName: 'B',
      variables: { id: 'pelvar' },
    });
    assert.equal(response.status, 200);
    assert.equal(response.body, '{"data":{"human":{"name":"pelvar"}}}');
  });

  test('POST bodies that cannot be decoded get 400 and the reader\'s description', async () => {
    const prefix = 'json body could not be decoded: ';
    const cases = [
      ['', 'EOF'],
      ['   \n', 'EOF'],
      ['{"query":', 'unexpected EOF'],
      ['{"query":"{ __typename }"', 'unexpected EOF'],
      ['x', "invalid character 'x' looking for beginning of value"],
      ['{"query" 1}', "invalid character '1' after object key"],
      ['{"query":"a" "b"}', "invalid character '\"' after object key:value pair"],
      ['[1]', 'cannot unmarshal array into value of type object'],
      ['"query"', 'cannot unmarshal string into value of type object'],
      ['{"query":5}', 'cannot unmarshal number into field query of type string'],
      ['{"variables":[]}', 'cannot unmarshal array into field variables of type object'],
      ['{"extensions":"x"}', 'cannot unmarshal string into field extensions of type object'],
      ['{"operationName":true}', 'cannot unmarshal bool into field operationName of type string'],
    ];
    for (const [body, description] of cases) {
      const response = await gql.post(body);
      assert.equal(response.status, 400, body);
      assert.equal(response.headers['content-type'], 'application/json', body);
      assert.equal(response.json.errors[0].message, prefix + description, body);
      assert.deepEqual(Object.keys(response.json), ['errors', 'data'], body);
      assert.deepEqual(Object.keys(response.json.errors[0]), ['message'], body);
    }
  });

  test('a POST body of JSON null is answered 422 "internal system error"', async () => {
    const response = await gql.post('null');
    assert.equal(response.status, 422);
    assert.equal(response.headers['content-type'], 'application/json');
    assert.equal(response.body, errorBody('internal system error'));
  });

  test('what a POST body may look like', async () => {
    const cases = [
      // Anything after the first value is ignored.
      `{"query":${JSON.stringify(TYPICAL_QUERY)}} trailing {{{ junk`,
      // Member names match without regard to case, the exact name first.
      `{"QUERY":${JSON.stringify(TYPICAL_QUERY)}}`,
      `{"Query":"{","query":${JSON.stringify(TYPICAL_QUERY)}}`,
      // Null members are absent ones; unknown members and "headers" are dropped.
      `{"query":${JSON.stringify(TYPICAL_QUERY)},"operationName":null,"variables":null,"extensions":null,"headers":{"a":["b"]},"other":[1,{"x":2}]}`,
    ];
    for (const body of cases) {
      const response = await gql.post(body);
      assert.equal(response.status, 200, body);
      assert.equal(response.body, TYPICAL_ANSWER, body);
    }
    // The media type is compared without case, white space or parameters.
    for (const type of ['Application/JSON; charset=utf-8', ' application/json ', 'application/json;charset="x"']) {
      const response = await gql.post({ query: TYPICAL_QUERY }, type);
      assert.equal(response.status, 200, type);
      assert.equal(response.body, TYPICAL_ANSWER, type);
    }
  });

  test('POST passes every operation kind on; mutations get the schema\'s own error', async () => {
    for (const query of ['mutation { human(id: "pelvar") { id } }', 'subscription { human(id: "pelvar") { id } }']) {
      const response = await gql.post({ query });
      assert.equal(response.status, 200, query);
      assert.equal(response.body, errorBody('unsupported GraphQL operation'), query);
    }
  });

  test('a body sent in pieces, chunked, is decoded as it comes', async () => {
    const body = JSON.stringify({ query: TYPICAL_QUERY });
    const chunks = [];
    for (let i = 0; i < body.length; i += 3) {
      const piece = body.slice(i, i + 3);
      chunks.push(`${Buffer.byteLength(piece).toString(16)}\r\n${piece}\r\n`);
    }
    const response = await rawRequest(orv.port,
      `POST /query HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n${chunks.join('')}0\r\n\r\n`);
    assert.equal(response.status, 200);
    assert.equal(response.body, TYPICAL_ANSWER);
  });

  test('a GET with an Upgrade header is not served by GET', async () => {
    const response = await gql.send({
      method: 'GET',
      path: `/query?query=${encodeURIComponent(TYPICAL_QUERY)}`,
      headers: { upgrade: 'h2c', connection: 'upgrade' },
    }).catch((error) => ({ error }));
    // Taken by the WebSocket transport (refused there), never answered as a query.
    assert.ok(response.error || response.body !== TYPICAL_ANSWER);
  });
});
