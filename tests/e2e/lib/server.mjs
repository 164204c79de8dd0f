// Starts the real orv binary (ORV_BINARY) on a loopback port for a test file,
// and talks HTTP to it: node:http for ordinary requests, raw sockets where the
// exact bytes matter.

import { execFileSync, spawn } from 'node:child_process';
import http from 'node:http';
import net from 'node:net';

export const STARTUP_LINE = /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} connect to http:\/\/localhost:(.*)\/ for GraphQL playground$/;
export const LOG_LINE = /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} (.*)$/;

const binary = process.env.ORV_BINARY;
if (!binary) throw new Error('ORV_BINARY must name the orv binary');

// A TCP port that nothing listens on right now (on every interface).
export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.unref();
    probe.on('error', reject);
    probe.listen({ port: 0, host: '::' }, () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Whether something accepts connections on the port.
export function portInUse(port) {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.once('error', () => resolve(true));
    probe.listen({ port, host: '::' }, () => probe.close(() => resolve(false)));
  });
}

function connectOnce(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ port, host: '127.0.0.1' });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// Runs the binary with the given environment (PORT among it, or not) and
// collects what it writes. `exited` settles with { code, signal }. With
// `fileLimit` the process may hold at most that many file descriptors; with
// `cpus` (a list for taskset, "0,1") it runs on those CPUs only, and so with
// as many io threads.
// The first CPU this process may run on, for `cpus`.
export function firstCpu() {
  return execFileSync('taskset', ['-pc', String(process.pid)], { encoding: 'utf8' })
    .replace(/.*:\s*/, '').trim().split(/[,-]/)[0];
}

export function spawnOrv(env, { fileLimit, cpus } = {}) {
  const options = { env, stdio: ['ignore', 'pipe', 'pipe'] };
  let child;
  if (fileLimit !== undefined) {
    child = spawn('/bin/sh', ['-c', `ulimit -n ${Number(fileLimit)} && exec "$0"`, binary], options);
  } else if (cpus !== undefined) {
    child = spawn('taskset', ['-c', String(cpus), binary], options);
  } else {
    child = spawn(binary, [], options);
  }
  const run = { child, stdout: '', stderr: '' };
  child.stdout.setEncoding('utf8').on('data', (text) => { run.stdout += text; });
  child.stderr.setEncoding('utf8').on('data', (text) => { run.stderr += text; });
  run.exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve({ code, signal }));
  });
  run.stderrLines = () => run.stderr.split('\n').filter((line) => line !== '');
  return run;
}

// Settles once `predicate()` holds, or rejects after `ms`.
export async function waitFor(predicate, ms, what) {
  const deadline = Date.now() + ms;
  while (!(await predicate())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Starts orv on a free port (or the given one), waits for its start-up line
// and for its listener, and returns { port, run, stop }.
export async function startOrv({ port, env = {}, fileLimit, cpus } = {}) {
  for (let attempt = 0; ; attempt++) {
    const chosen = port ?? (await freePort());
    const run = spawnOrv({ ...process.env, ...env, PORT: String(chosen) }, { fileLimit, cpus });
    let exited = false;
    run.exited.then(() => { exited = true; });
    await waitFor(() => exited || STARTUP_LINE.test(run.stderrLines()[0] ?? ''), 10000,
      'the start-up line');
    await waitFor(async () => exited || (await connectOnce(chosen)), 10000, 'the listener');
    if (exited) {
      // Another process took the port between the probe and the start: try another.
      if (port === undefined && attempt < 3) continue;
      throw new Error(`orv exited at start: ${run.stderr}`);
    }
    const stop = async () => {
      if (!exited) run.child.kill('SIGKILL');
      await run.exited;
    };
    return { port: chosen, run, stop };
  }
}

// An HTTP request through node:http on a fresh connection; resolves with
// { status, headers, body }.
export function request(port, { method = 'GET', path = '/', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path, headers, agent: false },
      (res) => {
        const chunks = [];
        res.on('data', (chunk) => chunks.push(chunk));
        res.on('end', () => resolve({
          status: res.statusCode,
          headers: res.headers,
          body: Buffer.concat(chunks).toString('utf8'),
        }));
        res.on('error', reject);
      });
    req.setTimeout(10000, () => req.destroy(new Error('request timed out')));
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// Parses one response out of `data` (a Buffer); null while it is incomplete.
function parseResponse(data, { head = false } = {}) {
  const end = data.indexOf('\r\n\r\n');
  if (end < 0) return null;
  const lines = data.subarray(0, end).toString('latin1').split('\r\n');
  const statusLine = lines.shift();
  const headers = {};
  for (const line of lines) {
    const colon = line.indexOf(':');
    headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
  }
  const length = head ? 0 : Number(headers['content-length'] ?? 0);
  if (data.length < end + 4 + length) return null;
  return {
    statusLine,
    status: Number(statusLine.split(' ')[1]),
    headers,
    body: data.subarray(end + 4, end + 4 + length).toString('utf8'),
    rest: data.subarray(end + 4 + length),
  };
}

// Opens a raw connection. `send` writes bytes; `response()` resolves with the
// next response; `closed()` resolves once the server has closed the connection.
export function rawConnection(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ port, host: '127.0.0.1' });
    let data = Buffer.alloc(0);
    let ended = false;
    const waiters = [];
    const wake = () => waiters.splice(0).forEach((waiter) => waiter());
    socket.on('data', (chunk) => { data = Buffer.concat([data, chunk]); wake(); });
    socket.on('end', () => { ended = true; wake(); });
    socket.on('close', () => { ended = true; wake(); });
    socket.on('error', () => { ended = true; wake(); });
    const until = (ready, what) => new Promise((done, fail) => {
      const timer = setTimeout(() => fail(new Error(`timed out waiting for ${what}`)), 10000);
      const check = () => {
        const value = ready();
        if (value !== undefined) {
          clearTimeout(timer);
          done(value);
        } else {
          waiters.push(check);
        }
      };
      check();
    });
    const connection = {
      socket,
      send: (bytes) => new Promise((done) => {
        if (socket.destroyed) return done(false);
        socket.write(bytes, (error) => done(!error));
      }),
      response: ({ head = false } = {}) => until(() => {
        const parsed = parseResponse(data, { head });
        if (parsed) {
          data = parsed.rest;
          return parsed;
        }
        return ended ? null : undefined;  // null: closed before a whole response came
      }, 'a response'),
      closed: () => until(() => (ended ? data.toString('utf8') : undefined), 'the server to close'),
      destroy: () => socket.destroy(),
    };
    socket.once('connect', () => resolve(connection));
    socket.once('error', reject);
  });
}

// Sends `bytes` on a new raw connection and resolves with the response.
export async function rawRequest(port, bytes, options) {
  const connection = await rawConnection(port);
  await connection.send(bytes);
  const response = await connection.response(options);
  connection.destroy();
  return response;
}
