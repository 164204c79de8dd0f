// A raw WebSocket client over node:net with hand-built frames, for tests that
// check the exact bytes the server sends: the handshake answer, every frame
// with its opcode, and close codes and texts.

import crypto from 'node:crypto';
import net from 'node:net';

const GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

export const OPCODES = { continuation: 0, text: 1, binary: 2, close: 8, ping: 9, pong: 10 };
const NAMES = Object.fromEntries(Object.entries(OPCODES).map(([name, code]) => [code, name]));

export function acceptFor(key) {
  return crypto.createHash('sha1').update(key + GUID).digest('base64');
}

// One client frame, masked as RFC 6455 requires of clients.
export function encodeFrame(opcode, payload = Buffer.alloc(0), { fin = true, mask = true } = {}) {
  const data = Buffer.isBuffer(payload) ? payload : Buffer.from(payload);
  const length = data.length;
  let head;
  if (length < 126) {
    head = Buffer.from([0, length]);
  } else if (length < 65536) {
    head = Buffer.alloc(4);
    head[1] = 126;
    head.writeUInt16BE(length, 2);
  } else {
    head = Buffer.alloc(10);
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(length), 2);
  }
  head[0] = (fin ? 0x80 : 0) | opcode;
  if (!mask) return Buffer.concat([head, data]);
  head[1] |= 0x80;
  const key = crypto.randomBytes(4);
  const masked = Buffer.alloc(length);
  for (let i = 0; i < length; i++) masked[i] = data[i] ^ key[i % 4];
  return Buffer.concat([head, key, masked]);
}

export function closePayload(code, reason = '') {
  if (code === undefined) return Buffer.alloc(0);
  const payload = Buffer.alloc(2 + Buffer.byteLength(reason));
  payload.writeUInt16BE(code, 0);
  payload.write(reason, 2);
  return payload;
}

// Splits server frames off the front of `data`; returns [frames, rest].
function decodeFrames(data) {
  const frames = [];
  let offset = 0;
  for (;;) {
    if (data.length - offset < 2) break;
    const first = data[offset];
    const second = data[offset + 1];
    let length = second & 0x7f;
    let at = offset + 2;
    if (length === 126) {
      if (data.length - at < 2) break;
      length = data.readUInt16BE(at);
      at += 2;
    } else if (length === 127) {
      if (data.length - at < 8) break;
      length = Number(data.readBigUInt64BE(at));
      at += 8;
    }
    const masked = (second & 0x80) !== 0;
    if (masked) at += 4;
    if (data.length - at < length) break;
    frames.push({
      fin: (first & 0x80) !== 0,
      rsv: (first >> 4) & 0x7,
      opcode: first & 0x0f,
      masked,
      payload: data.subarray(at, at + length),
    });
    offset = at + length;
  }
  return [frames, data.subarray(offset)];
}

// A connection after a successful or refused handshake. Events, in order:
// { type: 'text' | 'binary', data (text), frames (count) } for data messages,
// { type: 'close', code, reason, payload } for a close frame,
// { type: 'ping' | 'pong', data (Buffer) }, and { type: 'end' } when the
// server has closed the TCP connection.
class Connection {
  constructor(socket, rest) {
    this.socket = socket;
    this.data = rest;
    this.events = [];
    this.waiters = [];
    this.ended = false;
    this.partial = null;
    socket.on('data', (chunk) => this.receive(chunk));
    const end = () => {
      if (this.ended) return;
      this.ended = true;
      this.events.push({ type: 'end' });
      this.wake();
    };
    socket.on('end', end);
    socket.on('close', end);
    socket.on('error', end);
    this.receive(Buffer.alloc(0));
  }

  receive(chunk) {
    this.data = Buffer.concat([this.data, chunk]);
    const [frames, rest] = decodeFrames(this.data);
    this.data = rest;
    for (const frame of frames) this.frame(frame);
    this.wake();
  }

  frame(frame) {
    const name = NAMES[frame.opcode];
    if (name === 'close') {
      const payload = Buffer.from(frame.payload);
      this.events.push({
        type: 'close',
        payload,
        code: payload.length >= 2 ? payload.readUInt16BE(0) : undefined,
        reason: payload.subarray(2).toString('utf8'),
        masked: frame.masked,
      });
    } else if (name === 'ping' || name === 'pong') {
      this.events.push({ type: name, data: Buffer.from(frame.payload) });
    } else if (name === 'text' || name === 'binary' || name === 'continuation') {
      if (name !== 'continuation') this.partial = { type: name, pieces: [], masked: frame.masked };
      this.partial.pieces.push(Buffer.from(frame.payload));
      if (frame.fin) {
        const { type, pieces, masked } = this.partial;
        this.events.push({ type, data: Buffer.concat(pieces).toString('utf8'), frames: pieces.length, masked, rsv: frame.rsv });
        this.partial = null;
      }
    } else {
      this.events.push({ type: 'unknown', opcode: frame.opcode });
    }
  }

  wake() {
    this.waiters.splice(0).forEach((waiter) => waiter());
  }

  // The next event; rejects after `ms` without one.
  next(ms = 5000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        if (this.events.length > 0) {
          clearTimeout(timer);
          resolve(this.events.shift());
        } else {
          this.waiters.push(check);
        }
      };
      // A waiter that timed out must not take a later event.
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((waiter) => waiter !== check);
        reject(new Error('timed out waiting for a frame'));
      }, ms);
      check();
    });
  }

  // The next data message parsed as JSON; fails on any other event.
  async message(ms) {
    const event = await this.next(ms);
    if (event.type !== 'text') throw new Error(`expected a text message, got ${JSON.stringify(event)}`);
    if (!event.data.endsWith('\n')) throw new Error(`message without its line feed: ${event.data}`);
    return JSON.parse(event.data);
  }

  // Whether nothing arrives within `ms`.
  async quiet(ms) {
    try {
      const event = await this.next(ms);
      this.events.unshift(event);
      return false;
    } catch {
      return true;
    }
  }

  write(bytes) {
    return new Promise((resolve) => {
      if (this.socket.destroyed) return resolve(false);
      this.socket.write(bytes, (error) => resolve(!error));
    });
  }

  send(value, { opcode = OPCODES.text } = {}) {
    const text = typeof value === 'string' ? value : JSON.stringify(value);
    return this.write(encodeFrame(opcode, Buffer.from(text)));
  }

  ping(data = '') {
    return this.write(encodeFrame(OPCODES.ping, Buffer.from(data)));
  }

  close(code, reason) {
    return this.write(encodeFrame(OPCODES.close, closePayload(code, reason)));
  }

  destroy() {
    this.socket.destroy();
  }
}

// Sends an upgrade request and reads the answer's head. Resolves with
// { status, statusLine, head (the raw head text), headers, body, connection }
// where `connection` is set for a 101 answer; for other answers `body` holds
// the body (read to its Content-Length).
export function upgrade(port, { path = '/query', method = 'GET', protocols, headers = {},
  key = crypto.randomBytes(16).toString('base64'), extra = Buffer.alloc(0), omit = [] } = {}) {
  const fields = {
    Host: `127.0.0.1:${port}`,
    Upgrade: 'websocket',
    Connection: 'Upgrade',
    'Sec-WebSocket-Key': key,
    'Sec-WebSocket-Version': '13',
    ...(protocols !== undefined ? { 'Sec-WebSocket-Protocol': protocols } : {}),
    ...headers,
  };
  for (const name of omit) delete fields[name];
  let head = `${method} ${path} HTTP/1.1\r\n`;
  for (const [name, value] of Object.entries(fields)) {
    if (value === undefined) continue;
    for (const one of Array.isArray(value) ? value : [value]) head += `${name}: ${one}\r\n`;
  }
  head += '\r\n';
  return new Promise((resolve, reject) => {
    const socket = net.connect({ port, host: '127.0.0.1' });
    let data = Buffer.alloc(0);
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error('timed out waiting for the handshake answer'));
    }, 10000);
    const finish = (result) => {
      clearTimeout(timer);
      socket.removeAllListeners('data');
      socket.removeAllListeners('end');
      socket.removeAllListeners('close');
      resolve(result);
    };
    const onData = (chunk) => {
      data = Buffer.concat([data, chunk]);
      const end = data.indexOf('\r\n\r\n');
      if (end < 0) return;
      const headText = data.subarray(0, end + 4).toString('latin1');
      const lines = headText.split('\r\n').slice(0, -2);
      const statusLine = lines.shift();
      const status = Number(statusLine.split(' ')[1]);
      const parsed = {};
      for (const line of lines) {
        const colon = line.indexOf(':');
        parsed[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
      }
      const rest = data.subarray(end + 4);
      if (status === 101) {
        clearTimeout(timer);
        socket.removeAllListeners('data');
        socket.removeAllListeners('end');
        socket.removeAllListeners('close');
        resolve({ status, statusLine, head: headText, headers: parsed, connection: new Connection(socket, rest), key });
        return;
      }
      const length = Number(parsed['content-length'] ?? 0);
      if (rest.length < length) return;
      socket.destroy();
      finish({ status, statusLine, head: headText, headers: parsed, body: rest.subarray(0, length).toString('utf8') });
    };
    socket.on('data', onData);
    const closed = () => {
      clearTimeout(timer);
      resolve({ status: 0, closedWithoutAnswer: data.length === 0, data: data.toString('latin1') });
    };
    socket.on('end', closed);
    socket.on('close', closed);
    socket.on('error', () => {});
    socket.once('connect', () => socket.write(Buffer.concat([Buffer.from(head, 'latin1'), extra])));
    socket.once('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
  });
}

// Opens a connection that speaks `protocols` and, unless `init` is false,
// sends "connection_init" and reads the acknowledgement (and the first "ka"
// under "graphql-ws").
export async function open(port, { protocols, init = true, initPayload } = {}) {
  const answer = await upgrade(port, { protocols });
  if (answer.status !== 101) throw new Error(`upgrade refused: ${answer.status}`);
  const { connection } = answer;
  if (init) {
    await connection.send(initPayload === undefined ? { type: 'connection_init' }
      : { type: 'connection_init', payload: initPayload });
    const ack = await connection.message();
    if (ack.type !== 'connection_ack') throw new Error(`expected the acknowledgement, got ${JSON.stringify(ack)}`);
    if (protocols !== 'graphql-transport-ws') {
      const ka = await connection.message();
      if (ka.type !== 'ka') throw new Error(`expected "ka", got ${JSON.stringify(ka)}`);
    }
  }
  return connection;
}
