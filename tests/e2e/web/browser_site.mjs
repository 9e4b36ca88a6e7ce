// What the browser tests and the page's benchmark share: the site served on 127.0.0.1 from a
// folder, Debian's chromium started headless with a new empty profile (never a browser of
// playwright's own), and the native program's screenshot as RGBA pixels.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../../..');

// The built site and the native program; the settings name others.
export const siteDir = path.resolve(process.env.SCHNITT_SITE || path.join(root, 'build/web/site'));
export const nativeProgram =
  path.resolve(process.env.SCHNITT_NATIVE || path.join(root, 'build/ci/schnitt'));

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.json': 'application/json',
};

// Serves the folder on 127.0.0.1 at a free port; only files inside it, GET and HEAD. The
// browser keeps nothing unless `cache` says it may (a return visit).
// `pages` adds files of the test's own by name (a page that embeds the site's).
export function serve(dir = siteDir, { cache = false, pages = {} } = {}) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    let name = decodeURIComponent(url.pathname);
    if (name.endsWith('/'))
      name += 'index.html';
    if (Object.hasOwn(pages, name.slice(1))) {
      response.writeHead(200, { 'Content-Type': types['.html'], 'Cache-Control': 'no-store' });
      response.end(pages[name.slice(1)]);
      return;
    }
    const file = path.join(dir, path.normalize(name));
    if (!file.startsWith(dir + path.sep) || (request.method !== 'GET' && request.method !== 'HEAD')) {
      response.writeHead(404).end();
      return;
    }
    fs.readFile(file, (error, body) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, {
        'Content-Type': types[path.extname(file)] || 'application/octet-stream',
        'Content-Length': body.length,
        'Cache-Control': cache ? 'max-age=3600' : 'no-store',
      });
      response.end(request.method === 'HEAD' ? undefined : body);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

// Debian's chromium: SCHNITT_CHROMIUM, else the first chromium on PATH.
export function chromiumPath() {
  if (process.env.SCHNITT_CHROMIUM)
    return process.env.SCHNITT_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

// The browser with a profile of its own in a new temporary folder, removed by close(). Nothing
// it does reaches beyond this machine: no first-run, sync, component or background fetches.
export async function startBrowser() {
  const executablePath = chromiumPath();
  if (!executablePath)
    throw new Error('no chromium on PATH (set SCHNITT_CHROMIUM)');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'schnitt-chromium-'));
  const asRoot = process.getuid?.() === 0;
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    chromiumSandbox: !asRoot,
    args: [
      '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
    ],
    viewport: { width: 1400, height: 900 },
    deviceScaleFactor: 1,
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// -- The native program's pictures ---------------------------------------------------------------

// The scene's options as a fragment's values, e.g. {line: '0,0,1,0'} -> ['--line=0,0,1,0'].
export function optionsOf(scene) {
  return Object.entries(scene).map(([k, v]) => `--${k}=${v}`);
}

export function fragmentOf(scene, view) {
  const parts = view ? [`view=${view}`] : [];
  for (const [k, v] of Object.entries(scene))
    parts.push(`${k}=${encodeURIComponent(v).replace(/%2C/gi, ',')}`);
  return parts.length ? `#${parts.join('&')}` : '';
}

// One offscreen run of the native program: its exit status, standard output and the screenshot's
// pixels as RGBA (null when none was written).
export function runNative(args, dir) {
  const shot = path.join(dir, `native-${process.pid}-${Math.random().toString(36).slice(2)}.png`);
  const result = spawnSync(nativeProgram, ['--display', 'offscreen', '--screenshot', shot, ...args], {
    input: '',
    encoding: 'latin1',
  });
  let rgba = null;
  if (fs.existsSync(shot)) {
    rgba = decodePng(fs.readFileSync(shot));
    fs.rmSync(shot);
  }
  return { status: result.status, stdout: result.stdout, stderr: result.stderr, rgba };
}

// The screenshot's PNG as 640 x 480 RGBA: 8-bit indexed (or RGB/RGBA), no interlacing, as the
// program writes it.
export function decodePng(bytes) {
  let at = 8;
  let width = 0;
  let height = 0;
  let depth = 0;
  let colour = 0;
  let palette = null;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      depth = body[8];
      colour = body[9];
      if (body[12] !== 0)
        throw new Error('interlaced PNG');
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const channels = { 0: 1, 2: 3, 3: 1, 6: 4 }[colour];
  const bitsPerPixel = depth * channels;
  const stride = Math.ceil((width * bitsPerPixel) / 8);
  const unit = Math.max(1, bitsPerPixel / 8);
  const rows = Buffer.alloc(stride * height);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    for (let i = 0; i < stride; ++i) {
      const a = i >= unit ? out[i - unit] : 0;
      const b = previous[i];
      const c = i >= unit ? previous[i - unit] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[i] = v & 255;
    }
    previous = out;
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const o = (y * width + x) * 4;
      const row = rows.subarray(y * stride);
      if (colour === 3 || colour === 0) {
        const bit = x * depth;
        const index = (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
        if (colour === 3) {
          rgba[o] = palette[index * 3];
          rgba[o + 1] = palette[index * 3 + 1];
          rgba[o + 2] = palette[index * 3 + 2];
        } else {
          const grey = depth === 8 ? index : Math.round((index * 255) / ((1 << depth) - 1));
          rgba[o] = rgba[o + 1] = rgba[o + 2] = grey;
        }
        rgba[o + 3] = 255;
      } else {
        rgba[o] = row[x * channels];
        rgba[o + 1] = row[x * channels + 1];
        rgba[o + 2] = row[x * channels + 2];
        rgba[o + 3] = channels === 4 ? row[x * channels + 3] : 255;
      }
    }
  }
  return { width, height, rgba };
}

// The first pixels where two RGBA pictures differ, for a message that says where to look.
export function differences(a, b, width = 640, most = 5) {
  const found = [];
  let count = 0;
  for (let i = 0; i < Math.min(a.length, b.length); i += 4) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) {
      ++count;
      if (found.length < most) {
        const p = i / 4;
        found.push(`(${p % width},${Math.floor(p / width)}) ` +
                   `${[a[i], a[i + 1], a[i + 2]]} vs ${[b[i], b[i + 1], b[i + 2]]}`);
      }
    }
  }
  return count === 0 ? '' : `${count} pixels differ, first ${found.join('; ')}`;
}

// An RGBA picture as an RGB PNG: a failing comparison writes both pictures to look at.
export function encodePng(rgba, width = 640, height = 480) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const o = (y * width + x) * 4;
      raw[y * (width * 3 + 1) + 1 + x * 3] = rgba[o];
      raw[y * (width * 3 + 1) + 2 + x * 3] = rgba[o + 1];
      raw[y * (width * 3 + 1) + 3 + x * 3] = rgba[o + 2];
    }
  }
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

function crc32(bytes) {
  let c = ~0;
  for (const byte of bytes) {
    c ^= byte;
    for (let k = 0; k < 8; ++k)
      c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return (~c) >>> 0;
}

export function gitRevision() {
  try {
    return execFileSync('git', ['-C', root, 'rev-parse', '--short', 'HEAD'], { encoding: 'utf8' }).trim();
  } catch {
    return 'unknown';
  }
}
