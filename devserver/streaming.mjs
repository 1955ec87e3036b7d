// A stand-in for the streaming speech-to-text service on the same server: WebSocket upgrades of
// "/v1/listen". It records what each connection sent (query, sub-protocols, frames, text
// messages), answers with scripted interim and final results, and can refuse, hang or drop.
import { WebSocketServer } from 'ws';

export const STREAMING_PATH = '/v1/listen';

/** A result message in the service's shape. */
export function resultMessage({ text, final = true, start = 0, duration = 1 }) {
  return {
    type: 'Results',
    channel_index: [0, 1],
    duration,
    start,
    is_final: final,
    speech_final: final,
    channel: { alternatives: [{ transcript: text, confidence: 0.99, words: [] }] },
  };
}

/**
 * What the stand-in says when nobody scripted it: every 3 s of audio an interim, then a final
 * text that says where it comes from.
 */
export function defaultScript(frames) {
  if (frames % 30 === 15) return [resultMessage({ text: 'Live transcript from the local', final: false })];
  if (frames % 30 === 0 && frames > 0) {
    const start = (frames - 30) / 10;
    return [resultMessage({ text: `Live transcript from the local stand-in (${start}–${start + 3} s).`, start, duration: 3 })];
  }
  return [];
}

/**
 * Attaches the stand-in to an HTTP server. `keys` (a Set), when given, holds the keys the token
 * endpoint handed out; a connection with another key is refused with 401.
 *
 * Policy (all optional, replaced by setPolicy):
 *   refuse(query) -> falsy | HTTP status: refuse the handshake of matching connections
 *   hang: true  -> accept the TCP connection, never answer the handshake
 *   script(frames, conn) -> messages to send after each binary frame (defaultScript when absent)
 *   dropAfterFrames: n -> close the connection (code 1011) after n frames
 */
export function attachStreaming(server, { keys = null } = {}) {
  const wss = new WebSocketServer({
    noServer: true,
    handleProtocols: (protocols) => (protocols.has('bearer') ? 'bearer' : false),
  });
  const connections = [];
  const hanging = new Set();
  let policy = {};

  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://stand-in');
    if (url.pathname !== STREAMING_PATH) {
      socket.destroy();
      return;
    }
    const protocols = (req.headers['sec-websocket-protocol'] ?? '')
      .split(',')
      .map((p) => p.trim())
      .filter(Boolean);
    const conn = {
      id: connections.length + 1,
      query: [...url.searchParams],
      language: url.searchParams.get('language'),
      protocols,
      origin: req.headers.origin ?? null,
      frames: 0,
      frameSizes: [],
      texts: [],
      messages: [],
      refused: null,
      closed: null,
      openedAt: null,
    };
    connections.push(conn);

    const refuseWith = (status, text) => {
      conn.refused = status;
      socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
    };
    if (protocols[0] !== 'bearer' || !protocols[1]) return refuseWith(401, 'Unauthorized');
    if (keys && !keys.has(protocols[1])) return refuseWith(401, 'Unauthorized');
    const refusal = policy.refuse?.(Object.fromEntries(url.searchParams), conn);
    if (refusal) return refuseWith(typeof refusal === 'number' ? refusal : 400, 'Bad Request');
    if (policy.hang) {
      conn.refused = 'hang';
      hanging.add(socket);
      socket.on('close', () => hanging.delete(socket));
      return;
    }

    wss.handleUpgrade(req, socket, head, (ws) => {
      conn.openedAt = Date.now();
      conn.ws = ws;
      ws.on('message', (data, isBinary) => {
        if (isBinary) {
          conn.frames++;
          conn.frameSizes.push(data.length);
          const script = policy.script ?? defaultScript;
          for (const m of script(conn.frames, conn)) send(conn, m);
          if (policy.dropAfterFrames && conn.frames >= policy.dropAfterFrames) ws.close(1011, 'scripted drop');
          return;
        }
        const text = data.toString('utf8');
        conn.texts.push(text);
        let msg = null;
        try {
          msg = JSON.parse(text);
        } catch {
          /* recorded as it is */
        }
        if (msg?.type === 'CloseStream') {
          for (const m of policy.onCloseStream?.(conn) ?? []) send(conn, m);
          send(conn, { type: 'Metadata', duration: conn.frames / 10, channels: 1 });
          ws.close(1000);
        }
      });
      ws.on('close', (code, reason) => {
        conn.closed = { code, reason: reason.toString('utf8') };
      });
    });
  });

  function send(conn, message) {
    if (conn.ws?.readyState !== 1) return;
    conn.messages.push(message);
    conn.ws.send(JSON.stringify(message));
  }

  return {
    connections,
    setPolicy(next = {}) {
      policy = next;
    },
    /** Sends a message to every open connection. */
    broadcast(message) {
      for (const c of connections) send(c, message);
    },
    /** Closes every open connection from the service's side. */
    dropAll(code = 1011, reason = 'scripted drop') {
      for (const c of connections) if (c.ws?.readyState === 1) c.ws.close(code, reason);
    },
    reset() {
      policy = {};
      connections.length = 0;
    },
    summary() {
      return connections.map(({ ws, ...c }) => ({ ...c, open: ws?.readyState === 1 }));
    },
    close() {
      for (const s of hanging) s.destroy();
      for (const c of wss.clients) c.terminate();
      wss.close();
    },
  };
}
