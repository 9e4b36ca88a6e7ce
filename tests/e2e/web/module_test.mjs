// The page's own module (build/web/site/schnitt.js) run in node on a table of scenes, one after
// another in the one module as the page runs them, each against the native program's run of the
// same options: the screen's colours, the --json line and the plot file byte for byte, the
// report lines, the exit status and the line of a refusal or a run-time error (whose location may
// differ between the builds), the screenshot offered as PNG, and the command line the module gives
// for the scene drawing the same screen natively; last, the functions' code offsets the page
// hands the glue, against the glue's own.
//
//   node --no-experimental-fetch module_test.mjs SITE_DIR NATIVE_PROGRAM
//
// Node 18 and later have a fetch of their own, which emscripten's loader would take to get the
// wasm file by URL; without it the loader reads the file from disk.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { inflateSync } from 'node:zlib';

const [siteDir, program] = process.argv.slice(2);
if (!siteDir || !program) {
  console.error('usage: node --no-experimental-fetch module_test.mjs SITE_DIR NATIVE_PROGRAM');
  process.exit(2);
}

// name | the options as the page hands them over, split at spaces as a shell would.
const scenes = [
  ['built-in', ''],
  ['no point', '--line=0,12,1,0'],
  ['a tangent', '--line=-4,0,0,1'],
  ['two points', '--line 0,0,1,0'],
  ['outside the tangent by 1e-8', '--line=-4.00000001,-2,0,1'],
  ['inside by 1e-6', '--line=-3.999999,-2,0,1'],
  ['a secant inside by 1e-5', '--line=-3.99999,-2,0,1'],
  ['a slanted tangent', '--line=6,10,1,0'],
  ['a radius of 1e2000', '--circle=6,0,1e2000'],
  ['the square of a radius of 1e4000', '--circle=6,0,1e4000'],
  ['the next scene after an error', '--line=0,0,1,0 --scale=1'],
  ['a point at 1e2466', '--line=1e2466,0,0,1'],
  ['a direction of 1e2500', '--line=0,0,1e2500,0'],
  ['a scale of 1e4000', '--scale=1e4000'],
  ['a scale of 1e4000 at the origin', '--scale=1e4000 --corner=0,0'],
  ['a scale of 4.5e6', '--scale=4.5e6'],
  ['a scale of 5e6', '--scale=5e6'],
  ['the plotter at 2.6e5', '--plot --scale=2.6e5'],
  ['the plotter at 2.7e5', '--plot --scale=2.7e5'],
  ['a window too far', '--scale=1e-4000'],
  ['a scale of 1e-4', '--scale=1e-4'],
  ['a far corner', '--corner=1e5,1e5'],
  ['a far corner below', '--corner=-1e6,-1e6'],
  ['a line far away', '--line=1e100,0,0,1'],
  ['a circle far away', '--circle=100,100,5'],
  ['below the smallest number', '--line=1e-5000,-2,0,1'],
  ['not a number', '--scale=x'],
  ['too few numbers', '--line=1,2'],
  ['a small circle', '--circle=0.1,0.2,0.3 --scale=20 --corner=-0.5,-0.4'],
  ['a large circle', '--circle=-150,80,400 --scale=0.02 --corner=-700,-500 --line=-10,-3,3,7'],
  ['the odd scene', '--line 1.5,-3.25,0.3,1 --circle 2.5,1,7.3 --scale 0.37 --corner -13,-21'],
  ['the odd scene plotted', '--plot --line=1.5,-3.25,0.3,1 --circle=2.5,1,7.3 --scale=0.37 --corner=-13,-21'],
];

// -- The native program -----------------------------------------------------------------------------

const work = mkdtempSync(join(tmpdir(), 'schnitt-web-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

function words(args) {
  return args.split(' ').filter((w) => w !== '');
}

// The native run with its screenshot and plot file in the test's folder; stdin at its end.
function runNative(tokens, answer) {
  const screen = join(work, 'screen.png');
  const plot = join(work, 'plot.hpgl');
  rmSync(screen, { force: true });
  rmSync(plot, { force: true });
  const args = ['--display=offscreen', `--screenshot=${screen}`, answer,
    ...tokens.map((t) => (t === '--plot' ? `--plot=${plot}` : t))];
  const r = spawnSync(program, args, { input: '', env: { PATH: process.env.PATH } });
  const read = (path) => {
    try {
      return readFileSync(path);
    } catch {
      return null;
    }
  };
  return { status: r.status, out: r.stdout.toString('latin1'), err: r.stderr.toString('latin1'),
    screen: read(screen), plot: read(plot) };
}

// An indexed PNG's pixels as RGB, three bytes a pixel, by node's own zlib.
function decodePng(bytes) {
  let at = 8;
  let width = 0;
  let height = 0;
  let depth = 0;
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
      if (body[9] !== 3 || body[12] !== 0)
        throw new Error(`not an indexed, non-interlaced PNG: colour type ${body[9]}`);
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const rowBytes = Math.ceil((width * depth) / 8);
  const rows = Buffer.alloc(rowBytes * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (rowBytes + 1)];
    const line = raw.subarray(y * (rowBytes + 1) + 1, (y + 1) * (rowBytes + 1));
    for (let i = 0; i < rowBytes; ++i) {
      const a = i > 0 ? rows[y * rowBytes + i - 1] : 0;
      const b = y > 0 ? rows[(y - 1) * rowBytes + i] : 0;
      const c = i > 0 && y > 0 ? rows[(y - 1) * rowBytes + i - 1] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a);
      const pb = Math.abs(p - b);
      const pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      rows[y * rowBytes + i] = (line[i] + predictor) & 0xff;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  const perByte = 8 / depth;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const byte = rows[y * rowBytes + Math.floor(x / perByte)];
      const shift = 8 - depth * ((x % perByte) + 1);
      const index = (byte >> shift) & ((1 << depth) - 1);
      palette.copy(rgb, (y * width + x) * 3, index * 3, index * 3 + 3);
    }
  }
  return { width, height, rgb };
}

// -- The module ---------------------------------------------------------------------------------

const require = createRequire(import.meta.url);
const createSchnitt = require(resolve(siteDir, 'schnitt.js'));
let m;
try {
  m = await createSchnitt({ print: () => {}, printErr: () => {} });
} catch (e) {
  console.log(`not ok 1 the module did not load (node's own fetch in the way?): ${e.message}`);
  process.exit(1);
}
// An abort leaves the module unusable: nothing after it can be checked.
const call = (name, ...args) => {
  try {
    return m.ccall(name, 'number', args.map((a) => (typeof a === 'string' ? 'string' : 'number')), args);
  } catch (e) {
    console.log(`not ok ${number} ${name}(${args.join(', ')}): the module aborted: ${e.message}`);
    process.exit(1);
  }
};
const text = (name) => m.UTF8ToString(call(name));
const bytesOf = (pointer, length) => Buffer.from(m.HEAPU8.subarray(pointer, pointer + length));

function moduleRgb() {
  const rgba = bytesOf(call('schnitt_rgba'), 640 * 480 * 4);
  const rgb = Buffer.alloc(640 * 480 * 3);
  for (let i = 0; i < 640 * 480; ++i)
    rgba.copy(rgb, i * 3, i * 4, i * 4 + 3);
  return rgb;
}

function firstDifference(a, b) {
  for (let i = 0; i < a.length; ++i) {
    if (a[i] !== b[i]) {
      const pixel = Math.floor(i / 3);
      return `pixel (${pixel % 640}, ${Math.floor(pixel / 640)}) differs`;
    }
  }
  return a.length === b.length ? null : 'sizes differ';
}

// -- The table ----------------------------------------------------------------------------------

const runtimeLine = /^Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.$/;
let failures = 0;
let number = 0;
let shown = moduleRgb();  // the frame on the page: kept by a refusal and by a run-time error

for (const [name, args] of scenes) {
  ++number;
  const problems = [];
  const check = (good, what) => {
    if (!good)
      problems.push(what);
  };
  const tokens = words(args);
  const native = runNative(tokens, '--json');
  const status = call('schnitt_run', args);
  const message = text('schnitt_message');
  check(status === native.status, `status ${status}, natively ${native.status}`);
  if (native.status === 0) {
    check(message === '', `a message after a good run: ${message}`);
    check(text('schnitt_json') === native.out, 'the --json line differs');
    const screen = decodePng(native.screen);
    const rgb = moduleRgb();
    const diff = firstDifference(rgb, screen.rgb);
    check(diff === null, `the screen differs from the native screenshot: ${diff}`);
    const pngLength = call('schnitt_png');
    const png = decodePng(bytesOf(call('schnitt_bytes'), pngLength));
    check(png.width === 640 && png.height === 480 && firstDifference(png.rgb, screen.rgb) === null,
      "the module's PNG is not the screen");
    check(bytesOf(call('schnitt_bytes'), pngLength).equals(native.screen),
      "the module's PNG is not the native screenshot's file");
    const plotLength = call('schnitt_plot');
    const plot = bytesOf(call('schnitt_bytes'), plotLength);
    check(native.plot === null ? plotLength === 0 : plot.equals(native.plot), 'the plot file differs');
    const report = runNative(tokens, '--report');
    check(text('schnitt_report') === report.out, 'the report lines differ');
    // The command line the page shows for the scene draws the same screen natively.
    const again = runNative(words(text('schnitt_command_line')).slice(1), '--report');
    check(again.status === 0 && firstDifference(decodePng(again.screen).rgb, rgb) === null,
      `the command line draws another screen: ${text('schnitt_command_line')}`);
    shown = rgb;
  } else {
    if (native.status === 2) {
      check(message === native.err.split('\n')[0], `the refusal "${message}", natively "${native.err}"`);
    } else {
      const matched = message.match(runtimeLine);
      // The native --json holds the report line in its one JSON object.
      const nativeLine = native.out.startsWith('{') ? JSON.parse(native.out).error.report
        : native.out.replace(/\r\n$/, '');
      const nativeMatched = nativeLine.match(runtimeLine);
      check(matched !== null && nativeMatched !== null && matched[1] === nativeMatched[1],
        `the error line "${message}", natively "${native.out.trim()}"`);
      // The same object but for the code's location, which is the build's own.
      const anywhere = (json) => json.replace(/[0-9A-F]{4}:[0-9A-F]{4}/g, 'SSSS:OOOO');
      check(anywhere(text('schnitt_json')) === anywhere(native.out), 'the --json error object differs');
    }
    check(firstDifference(moduleRgb(), shown) === null, 'the last good frame is not kept');
  }
  if (problems.length === 0) {
    console.log(`ok ${number} ${name}`);
  } else {
    ++failures;
    console.log(`not ok ${number} ${name} (${args}): ${problems.join('; ')}`);
  }
}

// What a page cannot ask for is refused with its line, and the module goes on.
for (const [args, expected] of [
  ['--explore', 'schnitt: --explore: not available in the page'],
  ['--plot=/tmp/x', 'schnitt: --plot: the page keeps the plot file itself; give --plot without a path'],
]) {
  ++number;
  const status = call('schnitt_run', args);
  const message = text('schnitt_message');
  if (status === 2 && message === expected) {
    console.log(`ok ${number} ${args} refused`);
  } else {
    ++failures;
    console.log(`not ok ${number} ${args}: status ${status}, "${message}"`);
  }
}

// Exploring: the same keys as the native --explore reads them from standard input give the same
// scene and, once ended, the same frame; a run in between (a download) leaves the exploration
// where it was.
{
  ++number;
  const problems = [];
  const start = '--line=-4,0,0,1 --scale=0.6';
  const keys = [[9, 0, 0], [9, 0, 0], [0, 77, 0], [0, 77, 0], [43, 0, 0], [0, 72, 1]];
  const native = spawnSync(program, ['--display=offscreen', `--screenshot=${join(work, 'explored.png')}`,
    '--explore', ...words(start)], { input: '\t\t\x1b[C\x1b[C+\x1b[1;2Aq', env: { PATH: process.env.PATH } });
  let status = call('schnitt_explore_start', start);
  if (status !== 0)
    problems.push(`explore_start gave ${status}`);
  const first = moduleRgb();
  const answers = [];
  for (const [index, [code, scan, mods]] of keys.entries()) {
    answers.push(call('schnitt_explore_event', 1, code, scan, mods));
    if (index === 2 && call('schnitt_run', '--line=0,0,1,0') !== 0)
      problems.push('the run in between failed');
  }
  if (answers.some((a) => a !== 1))
    problems.push(`the keys gave ${answers.join(',')}, not a new frame each`);
  if (firstDifference(moduleRgb(), first) === null)
    problems.push('the frame did not change');
  status = call('schnitt_explore_event', 1, 113, 0, 0);
  if (status !== -1)
    problems.push(`q gave ${status}`);
  const line = text('schnitt_command_line');
  if (native.status !== 0 || native.stdout.toString().trim() !== line)
    problems.push(`the command line "${line}", natively "${native.stdout.toString().trim()}" (${native.status})`);
  else if (firstDifference(moduleRgb(), decodePng(readFileSync(join(work, 'explored.png'))).rgb) !== null)
    problems.push("the last frame is not the native exploration's");
  const answered = spawnSync(program, ['--display=offscreen', '--explore', '--json', ...words(start)],
    { input: '\t\t\x1b[C\x1b[C+\x1b[1;2Aq', env: { PATH: process.env.PATH } });
  if (text('schnitt_json') !== answered.stdout.toString())
    problems.push("the JSON is not the native exploration's");
  if (problems.length === 0) {
    console.log(`ok ${number} exploring with keys`);
  } else {
    ++failures;
    console.log(`not ok ${number} exploring with keys: ${problems.join('; ')}`);
  }
}

// The vector pictures of the last good run, as the native --export writes them: the SVG byte for
// byte; the PDF the same but for its streams, stored here (no zlib in the page) and deflated
// natively, which must read the same.
function pdfStreams(pdf) {
  const text = pdf.toString('latin1');
  const streams = [];
  const start = /<<([^]*?)>>\s*stream\r?\n/g;
  for (let m; (m = start.exec(text)) !== null;) {
    const length = Number(/\/Length (\d+)/.exec(m[1])[1]);
    const data = pdf.subarray(m.index + m[0].length, m.index + m[0].length + length);
    streams.push(/\/FlateDecode/.test(m[1]) ? inflateSync(data) : Buffer.from(data));
  }
  return streams;
}

if (spawnSync(program, ['--help']).stdout.toString().includes('--export')) {
  for (const args of ['', '--line 1.5,-3.25,0.3,1 --circle 2.5,1,7.3 --scale 0.37 --corner -13,-21']) {
    ++number;
    const problems = [];
    if (call('schnitt_run', args) !== 0)
      problems.push('the run failed');
    for (const ending of ['svg', 'pdf']) {
      const path = join(work, `picture.${ending}`);
      const native = spawnSync(program, ['--display=offscreen', `--export=${path}`, ...words(args)], { input: '' });
      const length = call(`schnitt_${ending}`);
      const bytes = bytesOf(call('schnitt_bytes'), length);
      const expected = native.status === 0 ? readFileSync(path) : null;
      if (expected === null || length === 0) {
        problems.push(`no ${ending}: natively ${native.status}, ${length} bytes here`);
      } else if (ending === 'svg' && !bytes.equals(expected)) {
        problems.push('the SVG differs');
      } else if (ending === 'pdf') {
        const [ours, theirs] = [pdfStreams(bytes), pdfStreams(expected)];
        if (/\/FlateDecode/.test(bytes.toString('latin1')))
          problems.push('a deflated stream without zlib');
        if (ours.length === 0 || ours.length !== theirs.length || ours.some((o, i) => !o.equals(theirs[i])))
          problems.push('the PDF streams differ');
      }
    }
    if (text('schnitt_message') !== '')
      problems.push(`a message after the pictures: ${text('schnitt_message')}`);
    if (problems.length === 0) {
      console.log(`ok ${number} the vector pictures (${args || 'built-in'})`);
    } else {
      ++failures;
      console.log(`not ok ${number} the vector pictures (${args || 'built-in'}): ${problems.join('; ')}`);
    }
  }
}

// The page hands the glue the offsets of the functions' code that its converter of code places
// needs (a run-time error's location, where a browser names a place in a function), read from the
// module's bytes by page.js's codeOffsets: they must be the glue's own for the same module. Both
// are taken from the site's files as they stand.
{
  ++number;
  const problems = [];
  const glue = readFileSync(resolve(siteDir, 'schnitt.js'), 'latin1');
  const page = readFileSync(resolve(siteDir, 'page.js'), 'utf8');
  const glueStart = glue.indexOf('function WasmOffsetConverter(');
  const glueEnd = glue.indexOf('WasmOffsetConverter.prototype.convert=');
  const pageCode = /\n( *)function codeOffsets\(b, into\) \{\n[^]*?\n\1\}\n/.exec(page);
  if (glueStart < 0 || glueEnd < glueStart || !pageCode) {
    problems.push(`no converter in ${glueStart < 0 ? 'schnitt.js' : 'page.js'}`);
  } else {
    const bytes = new Uint8Array(readFileSync(resolve(siteDir, 'schnitt.wasm')));
    const Converter = new Function('UTF8ArrayToString',
      `${glue.slice(glueStart, glueEnd)}; return WasmOffsetConverter;`)(() => '');
    const theirs = new Converter(bytes, new WebAssembly.Module(bytes));
    const ours = { offset_map: {}, func_starts: [], name_map: {}, import_functions: 0 };
    new Function(`${pageCode[0]}; return codeOffsets;`)()(bytes, ours);
    if (theirs.func_starts.length === 0)
      problems.push('the glue found no functions');
    for (const key of ['import_functions', 'func_starts', 'offset_map']) {
      if (JSON.stringify(ours[key]) !== JSON.stringify(theirs[key]))
        problems.push(`${key} differs`);
    }
  }
  if (problems.length === 0) {
    console.log(`ok ${number} the page's code offsets are the glue's`);
  } else {
    ++failures;
    console.log(`not ok ${number} the page's code offsets: ${problems.join('; ')}`);
  }
}

console.log(failures === 0 ? `all ${number} passed` : `${failures} of ${number} failed`);
process.exit(failures === 0 ? 0 : 1);
