// Multipart bodies read as they arrive: text parts kept as values, file parts streamed to a file
// in the server's upload folder and hashed on the way, so a large recording is never held in
// memory. The parts stay in the order they came in; a route that keeps a file marks it `kept`,
// every other file is removed once the request is answered.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { Transform } from 'node:stream';

import busboy from 'busboy';

export function isMultipart(req) {
  return /^multipart\/form-data/i.test(req.headers['content-type'] ?? '');
}

/**
 * Reads the request's multipart body. Resolves with { parts, bytes } where each part is
 * { name, value } or { name, filename, contentType, size, sha256, path }.
 */
export function readMultipart(req, dir) {
  return new Promise((resolve, reject) => {
    const parts = [];
    const writes = [];
    let bytes = 0;
    let parser;
    try {
      parser = busboy({ headers: req.headers, preservePath: true, defParamCharset: 'utf8' });
    } catch (err) {
      reject(err);
      return;
    }
    req.on('data', (c) => (bytes += c.length));
    // A client that goes away mid-body (a killed app) fails this request only.
    req.on('error', reject);
    parser.on('field', (name, value) => parts.push({ name, value }));
    parser.on('file', (name, stream, info) => {
      const part = { name, filename: info.filename, contentType: info.mimeType, size: 0, sha256: '', path: path.join(dir, crypto.randomUUID()) };
      parts.push(part);
      const hash = crypto.createHash('sha256');
      const out = fs.createWriteStream(part.path);
      stream.on('data', (c) => {
        part.size += c.length;
        hash.update(c);
      });
      writes.push(
        new Promise((done, fail) => {
          out.on('finish', () => {
            part.sha256 = hash.digest('hex');
            done();
          });
          out.on('error', fail);
          stream.on('error', fail);
        }),
      );
      stream.pipe(out);
    });
    parser.on('error', reject);
    parser.on('close', () => Promise.all(writes).then(() => resolve({ parts, bytes }), reject));
    req.pipe(parser);
  });
}

/**
 * The request's body read at about `bytesPerSecond`, as a slow network delivers it (the request's
 * headers go along, so the multipart reader takes it for the request).
 */
export function throttled(req, bytesPerSecond) {
  const out = new Transform({
    transform(chunk, _enc, done) {
      const pieces = [];
      const step = Math.max(1, Math.floor(bytesPerSecond / 10));
      for (let at = 0; at < chunk.length; at += step) pieces.push(chunk.subarray(at, at + step));
      const next = () => {
        const piece = pieces.shift();
        if (!piece) return done();
        this.push(piece);
        setTimeout(next, 100);
      };
      next();
    },
  });
  out.headers = req.headers;
  req.on('error', (err) => out.destroy(err));
  req.on('close', () => {
    if (!req.complete) out.destroy(new Error('the client went away'));
  });
  return req.pipe(out);
}

/** Removes the files of the parts no route kept. */
export function discardUnkept(parts) {
  for (const p of parts ?? []) {
    if (p.path && !p.kept) fs.rm(p.path, { force: true }, () => {});
  }
}

/** The parts as the request log shows them: without the server's own file paths. */
export function loggedParts(parts) {
  return parts.map(({ path: _p, kept: _k, ...rest }) => rest);
}
