// POST /query as a GraphQL multipart request: the form, every refusal and its
// status, where uploads go, and a request as a standard client builds it.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { rawConnection, startOrv, waitFor } from './lib/server.mjs';
import {
  BOUNDARY, CLOSE, CONTENT_TYPE, MiB, UPLOAD_LIMIT, chunk, errorBody, file, form, head, map,
  operations, part, post,
} from './lib/multipart.mjs';

const QUERY = '{ human(id: "pelvar") { name } }';
const PELVAR = '{"data":{"human":{"name":"pelvar"}}}';
const OPS = operations({ query: QUERY, variables: { file: null, list: [null, null] } });
const MAP = map({ 0: ['variables.file'] });
const FILE = file('0', 'hello');

describe('multipart form transport', () => {
  let orv;
  before(async () => { orv = await startOrv(); });
  after(async () => { await orv.stop(); });

  test('an upload placed in an undeclared variable is dropped with it', async () => {
    const response = await post(orv.port, form([OPS, MAP, FILE]));
    assert.equal(response.status, 200);
    assert.equal(response.headers['content-type'], 'application/json');
    assert.equal(response.body, PELVAR);
  });

  test('one file at several paths, several files, chunked or with a length', async () => {
    const body = form([
      OPS,
      map({ a: ['variables.list.0', 'variables.list.1'], b: ['variables.file'], c: ['variables.new'] }),
      file('a', 'first'), file('b', ''), file('c', Buffer.alloc(3 * MiB, 7), { type: '' }),
    ]);
    for (const length of [body.length, null]) {
      const response = await post(orv.port, body, { length });
      assert.equal(response.status, 200, `length ${length}`);
      assert.equal(response.body, PELVAR);
    }
  });

  test('an upload in a declared variable is refused by variable coercion', async () => {
    const body = form([
      operations({ query: 'query($id: ID!) { human(id: $id) { name } }', variables: { id: '1' } }),
      map({ 0: ['variables.id'] }), FILE,
    ]);
    const response = await post(orv.port, body);
    assert.equal(response.status, 422);
    assert.equal(response.body, JSON.stringify({
      errors: [{
        message: 'cannot use struct as ID',
        path: ['variable', 'id'],
        extensions: { code: 'GRAPHQL_VALIDATION_FAILED' },
      }],
      data: null,
    }));
  });

  test('a failed preparation is answered by the status rule', async () => {
    const parse = await post(orv.port, form([operations({ query: '{' }), map({})]));
    assert.equal(parse.status, 422);
    assert.equal(parse.json.errors[0].extensions.code, 'GRAPHQL_PARSE_FAILED');
    const persisted = await post(orv.port, form([
      operations({ extensions: { persistedQuery: { version: 1, sha256Hash: 'ab'.repeat(32) } } }),
      map({}),
    ]));
    assert.equal(persisted.status, 200);
    assert.equal(persisted.body, JSON.stringify({
      errors: [{ message: 'PersistedQueryNotFound', extensions: { code: 'PERSISTED_QUERY_NOT_FOUND' } }],
      data: null,
    }));
    // "operations" null carries nothing, so there is no operation.
    const empty = await post(orv.port, form([operations('null'), map('null')]));
    assert.equal(empty.status, 422);
    assert.equal(empty.json.errors[0].message, 'no operation provided');
  });

  test('only the first JSON value of "operations" and "map" counts', async () => {
    const response = await post(orv.port, form([
      part('operations', `${JSON.stringify({ query: QUERY, variables: { file: null } })} {"query":"{"}`),
      part('map', '{"0":["variables.file"]} [1]'),
      part('0', 'x', { filename: 'x' }),
    ]));
    assert.equal(response.status, 200);
    assert.equal(response.body, PELVAR);
  });

  // Every refusal of the form itself.
  const refusals = [
    ['no boundary', 'failed to parse multipart form',
      { body: form([OPS, MAP, FILE]), contentType: 'multipart/form-data' }],
    ['an empty boundary', 'failed to parse multipart form',
      { body: form([OPS, MAP, FILE]), contentType: 'multipart/form-data; boundary=""' }],
    ['an empty body', 'first part must be operations', { body: Buffer.alloc(0) }],
    ['no part at all', 'first part must be operations', { body: CLOSE }],
    ['another boundary', 'first part must be operations',
      { body: form([OPS, MAP, FILE]), contentType: 'multipart/form-data; boundary=other' }],
    ['a first part whose header does not parse', 'first part must be operations',
      { body: Buffer.from(`--${BOUNDARY}\r\nno colon here\r\n\r\n{}\r\n--${BOUNDARY}--\r\n`) }],
    ['map before operations', 'first part must be operations', { body: form([MAP, OPS, FILE]) }],
    ['"operations" in another case', 'first part must be operations',
      { body: form([part('Operations', '{}'), MAP]) }],
    ['"operations" not a form-data disposition', 'first part must be operations',
      { body: form([part('', '{}', { headers: 'Content-Disposition: inline; name="operations"\r\n' }), MAP]) }],
    ['a list of operations', 'operations form field could not be decoded',
      { body: form([operations([{ query: QUERY }, { query: QUERY }]), MAP, FILE]) }],
    ['"operations" not JSON', 'operations form field could not be decoded',
      { body: form([operations('{"query":'), MAP, FILE]) }],
    ['"operations" with a query of the wrong type', 'operations form field could not be decoded',
      { body: form([operations({ query: 1 }), MAP, FILE]) }],
    ['no second part', 'second part must be map', { body: form([OPS]) }],
    ['a file where "map" belongs', 'second part must be map', { body: form([OPS, FILE, MAP]) }],
    ['"map" not JSON', 'map form field could not be decoded', { body: form([OPS, map('{0:1}'), FILE]) }],
    ['"map" a list', 'map form field could not be decoded',
      { body: form([OPS, map([['variables.file']]), FILE]) }],
    ['"map" with a path that is not a text', 'map form field could not be decoded',
      { body: form([OPS, map({ 0: [1] }), FILE]) }],
    ['a file part whose header does not parse', 'failed to parse part',
      { body: Buffer.concat([OPS, MAP, Buffer.from(`--${BOUNDARY}\r\nno colon\r\n\r\nx\r\n`), CLOSE]) }],
    ['a body that ends after "map"', 'failed to parse part', { body: form([OPS, MAP], { close: false }) }],
    ['a file whose key is not in the map', 'invalid empty operations paths list for key 1',
      { body: form([OPS, MAP, file('1', 'x')]) }],
    ['a file whose key has no paths', 'invalid empty operations paths list for key 0',
      { body: form([OPS, map({ 0: [] }), FILE]) }],
    ['a second file with the same key', 'invalid empty operations paths list for key 0',
      { body: form([OPS, MAP, FILE, FILE]) }],
    ['a file that ends with the body', 'failed to read file for key 0',
      { body: Buffer.concat([OPS, MAP, FILE.subarray(0, FILE.length - 3)]) }],
    ['a path outside the variables', 'invalid operations paths for key 0',
      { body: form([OPS, map({ 0: ['query'] }), FILE]) }],
    ['a path into null', 'path is missing "variables." prefix, key: 0, path: variables.file.x',
      { body: form([OPS, map({ 0: ['variables.file.x'] }), FILE]) }],
    ['a path into an absent member', 'path is missing "variables." prefix, key: 0, path: variables.none.0',
      { body: form([OPS, map({ 0: ['variables.none.0'] }), FILE]) }],
    ['a mapped key without a file', 'failed to get key 1 from form',
      { body: form([OPS, map({ 0: ['variables.file'], 1: ['variables.list.0'] }), FILE]) }],
  ];
  for (const [what, message, { body, contentType }] of refusals) {
    test(`422 "${message}" for ${what}`, async () => {
      const response = await post(orv.port, body, { contentType });
      assert.equal(response.status, 422);
      assert.equal(response.headers['content-type'], 'application/json');
      assert.equal(response.body, errorBody(message));
    });
  }

  test('a file key in a message is escaped, and bytes that are not UTF-8 are replaced', async () => {
    const disposition = (name) => Buffer.concat([Buffer.from('Content-Disposition: form-data; name="'),
      name, Buffer.from('"; filename="f"\r\n')]);
    const cases = [
      [Buffer.from('<a&b>'), '{"errors":[{"message":"invalid empty operations paths list for key \\u003ca\\u0026b\\u003e"}],"data":null}'],
      [Buffer.from([0x6b, 0xff, 0xc3]), '{"errors":[{"message":"invalid empty operations paths list for key k\\ufffd\\ufffd"}],"data":null}'],
      [Buffer.from('ключ'), '{"errors":[{"message":"invalid empty operations paths list for key ключ"}],"data":null}'],
    ];
    for (const [name, answer] of cases) {
      const response = await post(orv.port, form([OPS, MAP, part('', 'x', { headers: disposition(name) })]));
      assert.equal(response.status, 422);
      assert.equal(response.body, answer);
    }
  });

  test('a path that does not fit the variables is an internal failure, reported', async () => {
    const cases = [
      [operations({ query: QUERY }), 'variables.file'],  // no variables object
      [OPS, 'variables.list.2'],  // outside the list
      [OPS, 'variables.list.x'],  // a name into a list
      [OPS, 'variables.0'],  // an index into the variables object
      [operations({ query: QUERY, variables: { s: 'text' } }), 'variables.s.x'],
    ];
    for (const [ops, path] of cases) {
      const before = orv.run.stderr.length;
      const response = await post(orv.port, form([ops, map({ 0: [path] }), FILE]));
      assert.equal(response.status, 422, path);
      assert.equal(response.headers['content-type'], 'application/json');
      assert.equal(response.body, errorBody('internal system error'));
      // The report comes with the failure's text and the call stack.
      const text = `upload path ${path} of key 0 does not fit the variables`;
      await waitFor(() => orv.run.stderr.slice(before).includes(text), 5000, 'the report');
    }
  });

  test('a declared length one byte above 32 MiB is refused at 200 before reading', async () => {
    const connection = await rawConnection(orv.port);
    await connection.send(head({ length: UPLOAD_LIMIT + 1 }));
    const response = await connection.response();
    assert.equal(response.status, 200);
    assert.equal(response.headers['content-type'], 'application/json');
    assert.equal(response.body, errorBody('failed to parse multipart form, request body too large'));
    await connection.closed();  // the body is never read
    connection.destroy();
  });

  test('a chunked body stops being read at 32 MiB', async () => {
    // The file part would hold more than the limit: reading it fails there.
    const connection = await rawConnection(orv.port);
    await connection.send(head({ length: null }));
    await connection.send(chunk(Buffer.concat([OPS, MAP, part('0', '', { filename: 'f' }).subarray(0, -2)])));
    const piece = chunk(Buffer.alloc(MiB, 'y'));
    let sent = 0;
    let response;
    const answered = connection.response().then((r) => { response = r; });
    while (response === undefined && sent < UPLOAD_LIMIT + 4 * MiB) {
      if (!(await connection.send(piece))) break;
      sent += MiB;
    }
    await answered;
    assert.ok(sent >= UPLOAD_LIMIT - MiB, `answered after ${sent} bytes`);
    assert.equal(response.status, 422);
    assert.equal(response.body, errorBody('failed to read file for key 0'));
    assert.equal(response.headers.connection, 'close');
    await connection.closed();
    connection.destroy();
  });

  test('the media type is matched whatever its case, with other parameters', async () => {
    const body = form([OPS, MAP, FILE]);
    const response = await post(orv.port, body,
      { contentType: `Multipart/Form-Data ; charset=utf-8; boundary="${BOUNDARY}"` });
    assert.equal(response.status, 200);
    assert.equal(response.body, PELVAR);
    const mixed = await post(orv.port, body, { contentType: `multipart/mixed; boundary=${BOUNDARY}` });
    assert.equal(mixed.status, 400);
    assert.equal(mixed.body, errorBody('transport not supported'));
  });

  test('a request built by fetch with FormData and a Blob', async () => {
    const send = async (query, variables, paths) => {
      const body = new FormData();
      body.append('operations', JSON.stringify({ query, variables }));
      body.append('map', JSON.stringify({ 1: paths }));
      body.append('1', new Blob([Buffer.alloc(2 * MiB, 'z')], { type: 'image/png' }), 'dir/pic.png');
      const response = await fetch(`http://127.0.0.1:${orv.port}/query`, { method: 'POST', body });
      return { status: response.status, type: response.headers.get('content-type'), body: await response.text() };
    };
    const dropped = await send(QUERY, { pic: null, more: [null] }, ['variables.pic', 'variables.more.0']);
    assert.deepEqual(dropped, { status: 200, type: 'application/json', body: PELVAR });
    const refused = await send('query($id: ID!) { human(id: $id) { name } }', { id: null }, ['variables.id']);
    assert.equal(refused.status, 422);
    assert.equal(JSON.parse(refused.body).errors[0].message, 'cannot use struct as ID');
  });
});
