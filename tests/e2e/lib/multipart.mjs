// Builds GraphQL multipart requests byte by byte and sends them, with a
// declared length or chunked, whole or in parts.

import fs from 'node:fs';
import path from 'node:path';

import { rawConnection } from './server.mjs';

export const BOUNDARY = 'orv-test-boundary';
export const CONTENT_TYPE = `multipart/form-data; boundary=${BOUNDARY}`;
export const MiB = 1024 * 1024;
export const UPLOAD_LIMIT = 32 * MiB;

// One part: a form field, or a file when `filename` is given. `headers`
// (text, or bytes sent as they are) replaces the header lines.
export function part(name, content, { filename, type, headers } = {}) {
  const lines = headers ?? `Content-Disposition: form-data; name="${name}"` +
    (filename === undefined ? '' : `; filename="${filename}"`) + '\r\n' +
    (type === undefined ? '' : `Content-Type: ${type}\r\n`);
  return Buffer.concat([Buffer.from(`--${BOUNDARY}\r\n`), Buffer.from(lines), Buffer.from('\r\n'),
    Buffer.from(content), Buffer.from('\r\n')]);
}

export const operations = (value) =>
  part('operations', typeof value === 'string' ? value : JSON.stringify(value));
export const map = (value) => part('map', typeof value === 'string' ? value : JSON.stringify(value));
export const file = (key, content, { filename = 'a.txt', type = 'text/plain' } = {}) =>
  part(key, content, { filename, type });
export const CLOSE = Buffer.from(`--${BOUNDARY}--\r\n`);

// The parts followed by the close delimiter (unless `close` is false).
export function form(parts, { close = true } = {}) {
  return Buffer.concat([...parts, ...(close ? [CLOSE] : [])]);
}

// A form of exactly `size` bytes whose one file (key "0", placed at
// variables.file) fills what the other parts leave.
export function formOfSize(size, { query = '{ human(id: "pelvar") { name } }' } = {}) {
  const head = Buffer.concat([
    operations({ query, variables: { file: null } }),
    map({ 0: ['variables.file'] }),
  ]);
  const empty = file('0', '', { filename: 'big.bin', type: 'application/octet-stream' });
  const fill = size - head.length - empty.length - CLOSE.length;
  if (fill < 0) throw new Error('form too small for its parts');
  return form([head, file('0', Buffer.alloc(fill, 'x'), { filename: 'big.bin', type: 'application/octet-stream' })]);
}

// The request head for a multipart POST; `length` null sends the body chunked.
export function head({ length, contentType = CONTENT_TYPE, extra = '' }) {
  const framing = length === null ? 'Transfer-Encoding: chunked\r\n' : `Content-Length: ${length}\r\n`;
  return `POST /query HTTP/1.1\r\nHost: t\r\nContent-Type: ${contentType}\r\n${framing}${extra}\r\n`;
}

export function chunk(bytes) {
  return Buffer.concat([Buffer.from(bytes.length.toString(16) + '\r\n'), Buffer.from(bytes),
    Buffer.from('\r\n')]);
}
export const LAST_CHUNK = '0\r\n\r\n';

// Sends a whole multipart request on a fresh connection and resolves with the
// response. `length` defaults to the body's; null sends it chunked in one
// chunk. With `awaitClose` it also waits for the server to close the connection.
export async function post(port, body, { length = body.length, contentType, extra, awaitClose } = {}) {
  const connection = await rawConnection(port);
  try {
    await connection.send(head({ length, contentType, extra }));
    if (length === null) {
      await connection.send(chunk(body));
      await connection.send(LAST_CHUNK);
    } else {
      await connection.send(body);
    }
    const response = await connection.response();
    if (response === null) throw new Error('connection closed without a response');
    if (awaitClose) await connection.closed();
    return { ...response, json: JSON.parse(response.body) };
  } finally {
    connection.destroy();
  }
}

// The error body with one message.
export const errorBody = (message) => JSON.stringify({ errors: [{ message }], data: null });

// A fresh empty directory for the server's temporary files.
export function freshDirectory(prefix) {
  return fs.mkdtempSync(path.join(fs.realpathSync(process.env.TMPDIR || '/tmp'), prefix));
}

export const entries = (directory) => fs.readdirSync(directory);
