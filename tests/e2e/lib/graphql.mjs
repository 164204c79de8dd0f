// GraphQL requests to a running orv over one keep-alive connection pool.

import http from 'node:http';

export const TYPICAL_QUERY = '{ human(id: "pelvar") { id name friends { name } } }';
export const TYPICAL_ANSWER = '{"data":{"human":{"id":"some-id","name":"pelvar","friends":[{"name":"Brix"}]}}}';

// `timeoutMs`: how long a request may go without a byte before it fails.
export function client(port, { timeoutMs = 20000 } = {}) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 16 });
  const send = ({ method, path, headers = {}, body }) => new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path, headers, agent }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json;
        try { json = JSON.parse(text); } catch { json = undefined; }
        resolve({ status: res.statusCode, headers: res.headers, body: text, json });
      });
      res.on('error', reject);
    });
    req.setTimeout(timeoutMs, () => req.destroy(new Error('request timed out')));
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
  return {
    // POST with a JSON body: `body` is sent as it is when it is a string.
    post: (body, contentType = 'application/json') => send({
      method: 'POST',
      path: '/query',
      headers: { 'content-type': contentType },
      body: typeof body === 'string' ? body : JSON.stringify(body),
    }),
    // GET with the given query-string parameters (objects are sent as JSON).
    get: (params) => {
      const search = new URLSearchParams();
      for (const [name, value] of Object.entries(params)) {
        search.append(name, typeof value === 'string' ? value : JSON.stringify(value));
      }
      return send({ method: 'GET', path: `/query?${search}` });
    },
    getRaw: (query) => send({ method: 'GET', path: `/query?${query}` }),
    send,
    close: () => agent.destroy(),
  };
}

// JSON text as the server writes it: compact, with "<", ">", "&", U+2028 and
// U+2029 escaped.
export const htmlSafe = (text) => text.replace(/[<>&\u2028\u2029]/g,
  (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);

// The body of an answer that carries one error message and no data.
export const errorBody = (message) => htmlSafe(JSON.stringify({ errors: [{ message }], data: null }));
