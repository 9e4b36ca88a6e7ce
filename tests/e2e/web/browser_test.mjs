// The page in a real browser (Debian's chromium, headless): the embed view's pixels against the
// native program's screenshot, the report as text, the program's own refusals and run-time errors,
// a drag with pointer events whose scene the native program draws again pixel for pixel, and the
// downloads against the native program's files.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  decodePng, differences, encodePng, fragmentOf, optionsOf, runNative, serve, siteDir, startBrowser,
} from './browser_site.mjs';

const WIDTH = 640;
const HEIGHT = 480;
const YELLOW = [0xff, 0xff, 0x55];

let site;
let browser;
let work;

before(async () => {
  assert.ok(fs.existsSync(path.join(siteDir, 'index.html')), `no site in ${siteDir}: build it first`);
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'schnitt-browser-'));
  site = await serve(siteDir, {
    pages: {
      // A teacher's page with the scene in a frame, as the README shows it.
      'host.html': '<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>host</title>' +
        '</head><body><p>Two points:</p><iframe src="index.html#view=canvas&line=0,0,1,0" ' +
        'width="640" height="480" style="border: 0" title="schnitt"></iframe></body></html>',
    },
  });
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await site?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// A new page on the scene, its module started and the scene drawn; errors in the page fail.
async function open(scene, view) {
  const page = await browser.context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.problems = problems;
  await page.goto(`${site.url}index.html${fragmentOf(scene, view)}`);
  await page.waitForSelector('html[data-ready]', { timeout: 20000 });
  return page;
}

// The canvas's pixels as RGBA, of a page or of a frame in one.
async function canvasPixels(page) {
  const text = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let s = '';
    for (let i = 0; i < data.length; i += 0x8000)
      s += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return btoa(s);
  });
  return Buffer.from(text, 'base64');
}

// Equal pixels, or the failure names the first that differ and leaves both pictures to look at.
function assertSamePicture(actual, expected, name) {
  const found = differences(actual, expected);
  if (found) {
    const base = path.join(process.cwd(), `failed-${name.replace(/[^a-z0-9]+/gi, '_')}`);
    fs.writeFileSync(`${base}-page.png`, encodePng(actual));
    fs.writeFileSync(`${base}-native.png`, encodePng(expected));
    assert.fail(`${name}: ${found}; see ${base}-page.png and ${base}-native.png`);
  }
}

function nativeShot(scene) {
  const run = runNative(optionsOf(scene), work);
  assert.equal(run.status, 0, `native run of ${JSON.stringify(scene)}: ${run.stdout}${run.stderr}`);
  return run.rgba.rgba;
}

function nativeReport(scene) {
  const run = runNative(['--report', ...optionsOf(scene)], work);
  return run.stdout.replace(/\r/g, '').replace(/\n$/, '');
}

// The handle the exploration starts with selected (the line's point) is a filled square: the
// middle of a 7 x 7 block of yellow.
async function selectedHandle(page) {
  const pixels = await canvasPixels(page);
  const yellow = (x, y) => {
    const o = (y * WIDTH + x) * 4;
    return pixels[o] === YELLOW[0] && pixels[o + 1] === YELLOW[1] && pixels[o + 2] === YELLOW[2];
  };
  for (let y = 3; y < HEIGHT - 3; ++y) {
    for (let x = 3; x < WIDTH - 3; ++x) {
      let full = true;
      for (let dy = -3; dy <= 3 && full; ++dy)
        for (let dx = -3; dx <= 3 && full; ++dx)
          full = yellow(x + dx, y + dy);
      if (full)
        return { x, y };
    }
  }
  return null;
}

// A canvas pixel's middle in the page's coordinates.
async function pagePoint(page, x, y) {
  const box = await page.locator('#screen').boundingBox();
  return { x: box.x + ((x + 0.5) * box.width) / WIDTH, y: box.y + ((y + 0.5) * box.height) / HEIGHT };
}

const fragmentScene = (url) => {
  const scene = {};
  for (const part of new URL(url).hash.slice(1).split('&')) {
    const [k, v] = part.split('=');
    if (['line', 'circle', 'scale', 'corner'].includes(k))
      scene[k] = decodeURIComponent(v);
  }
  return scene;
};

describe('the embed view', () => {
  const scenes = [
    ['the built-in scene', {}],
    ['no point', { line: '0,12,1,0' }],
    ['the tangent', { line: '-4,0,0,1' }],
    ['two points', { line: '0,0,1,0' }],
    ['the odd scene', { line: '1.5,-3.25,0.3,1', circle: '2.5,1,7.3', scale: '0.37', corner: '-13,-21' }],
    ['a radius of 1e2000', { circle: '6,0,1e2000' }],
    ['a window far from the origin', { corner: '1e5,1e5' }],
    ['a small scale', { scale: '1e-4' }],
  ];
  for (const [name, scene] of scenes) {
    test(`${name}: the canvas alone at the top left, the native screenshot's pixels`, async () => {
      const page = await open(scene, 'canvas');
      const layout = await page.evaluate(() => {
        const box = document.getElementById('screen').getBoundingClientRect();
        return {
          box: [box.left, box.top, box.width, box.height],
          text: document.body.innerText.trim(),
          height: document.body.getBoundingClientRect().height,
        };
      });
      assert.deepEqual(layout.box, [0, 0, WIDTH, HEIGHT]);
      assert.equal(layout.text, '', 'nothing but the canvas is shown');
      assert.equal(layout.height, HEIGHT, 'nothing under the canvas');
      assertSamePicture(await canvasPixels(page), nativeShot(scene), name);
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }

  test('in another page\'s frame: the native pixels, no scroll bars; a click explores', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${site.url}host.html`);
    const frame = page.frameLocator('iframe');
    await frame.locator('html[data-ready]').waitFor();
    const inner = page.frames().find((f) => f.url().includes('view=canvas'));
    const size = await inner.evaluate(() => [document.documentElement.scrollWidth,
                                             document.documentElement.scrollHeight]);
    assert.deepEqual(size, [WIDTH, HEIGHT]);
    assertSamePicture(await canvasPixels(inner), nativeShot({ line: '0,0,1,0' }), 'in a frame');
    // The embed view shows the plain run; a click in it starts exploring, and the handles appear.
    await frame.locator('#screen').click({ position: { x: 5, y: 470 } });
    await inner.waitForFunction(() => document.documentElement.dataset.exploring === 'true');
    await page.close();
  });

  test('a run-time error is its line where the picture stands; the next scene draws', async () => {
    const scene = { circle: '6,0,1e4000' };
    const native = runNative(optionsOf(scene), work);
    assert.equal(native.status, 205);
    const page = await open(scene, 'canvas');
    const shown = (await page.textContent('#failure')).trim();
    assert.match(shown, /^Runtime error 205 at [0-9A-F]{4}:[0-9A-F]{4}\.$/);
    assert.equal(shown.slice(0, 20), native.stdout.slice(0, 20));
    assert.equal(await page.locator('#screen').isVisible(), false);
    const next = { line: '0,0,1,0' };
    await page.evaluate((f) => { location.hash = f; }, fragmentOf(next, 'canvas'));
    await page.waitForFunction(() => document.documentElement.dataset.status === '0');
    assert.equal(await page.locator('#failure').isVisible(), false);
    assertSamePicture(await canvasPixels(page), nativeShot(next), 'after the error');
    await page.close();
  });
});

// The vector pictures' downloads need a module that writes them; until then they are skipped.
const vectors = fs.readFileSync(path.join(siteDir, 'schnitt.js'), 'latin1')
  .includes('_schnitt_svg') ? {} : { skip: 'the module writes no vector pictures' };

// The exploring tests need a module built with the exploration; until then they are skipped.
const exploration = fs.readFileSync(path.join(siteDir, 'schnitt.js'), 'latin1')
  .includes('_schnitt_explore_event') ? {} : { skip: 'the module has no exploration' };

describe('the normal view', () => {
  // At a desktop's width and at a phone's, where the title would take two lines if it could.
  for (const viewport of [null, { width: 360, height: 640 }]) {
    const where = viewport ? ` (${viewport.width} px wide)` : '';
    test(`the first frame is drawn alone; the page appears around it and the canvas stays${where}`, async () => {
      const page = await browser.context.newPage();
      if (viewport)
        await page.setViewportSize(viewport);
      // What the page is when the first frame is put into the canvas, in that same task.
      await page.addInitScript(() => {
        new MutationObserver((changes, observer) => {
          const box = document.getElementById('screen').getBoundingClientRect();
          window.atFirstFrame = {
            box: [box.left, box.top, box.width, box.height],
            report: document.getElementById('report').getClientRects().length,
          };
          observer.disconnect();
        }).observe(document, { subtree: true, attributeFilter: ['data-first-frame'] });
      });
      await page.goto(`${site.url}index.html#line=0,0,1,0`);
      await page.waitForSelector('html[data-ready]');
      const { first, box } = await page.evaluate(() => {
        const b = document.getElementById('screen').getBoundingClientRect();
        return { first: window.atFirstFrame, box: [b.left, b.top, b.width, b.height] };
      });
      assert.equal(first.report, 0, 'the report is laid out after the first frame');
      assert.deepEqual(box, first.box);
      assert.ok(await page.locator('#report').isVisible());
      await page.close();
    });
  }

  test('the six report lines are text, the native --report\'s', async () => {
    for (const scene of [{}, { line: '0,0,1,0', circle: '2.5,1,7.3' }]) {
      const page = await open(scene);
      const report = await page.textContent('pre#report');
      assert.equal(report.split('\n').length, 6, report);
      assert.equal(report, nativeReport(scene));
      await page.close();
    }
  });

  test('a wrong value is the program\'s own line; the picture stays; a good one draws', async () => {
    const page = await open({ line: '0,0,1,0' });
    const before = await canvasPixels(page);
    await page.fill('#circle', '6,0');
    await page.click('button[type=submit]');
    await page.waitForFunction(() => document.getElementById('message').textContent !== '');
    const native = runNative(['--circle=6,0'], work);
    assert.equal(native.status, 2);
    assert.equal(await page.textContent('#message'), native.stderr.split('\n')[0]);
    assert.equal(await page.getAttribute('#circle', 'aria-invalid'), 'true');
    assertSamePicture(await canvasPixels(page), before, 'the picture kept');
    // A value reaches the parser whole, spaces and all, from the form and from a link alike.
    for (const [value, how] of [['1 2,0,0,1', 'form'], ['1 3,0,0,1', 'link']]) {
      if (how === 'form') {
        await page.fill('#line', value);
        await page.click('button[type=submit]');
      } else {
        await page.evaluate((v) => { location.hash = `line=${encodeURIComponent(v)}`; }, value);
      }
      const line = runNative([`--line=${value}`], work).stderr.split('\n')[0];
      await page.waitForFunction((l) => document.getElementById('message').textContent === l, line);
    }
    await page.fill('#line', '0,0,1,0');
    await page.fill('#circle', '2.5,1,7.3');
    await page.click('button[type=submit]');
    await page.waitForFunction(() => document.getElementById('message').textContent === '');
    assert.equal(fragmentScene(page.url()).circle, '2.5,1,7.3');
    assert.equal(await page.textContent('#report'), nativeReport({ line: '0,0,1,0', circle: '2.5,1,7.3' }));
    await page.close();
  });

  // A drag by the pointer's kind: a mouse through the browser's own input, a touch through the
  // DevTools protocol's touch events; each a burst of moves between the frames.
  const drags = {
    async mouse(page, from, to) {
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      // A burst of moves in one task is one frame.
      const frames = await page.evaluate(async ([x, y]) => {
        const canvas = document.getElementById('screen');
        const before = Number(document.documentElement.dataset.frames);
        for (let i = 1; i <= 40; ++i)
          canvas.dispatchEvent(new PointerEvent('pointermove', {
            pointerId: 1, pointerType: 'mouse', isPrimary: true, buttons: 1,
            clientX: x + i * 0.25, clientY: y, bubbles: true,
          }));
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        return Number(document.documentElement.dataset.frames) - before;
      }, [from.x, from.y]);
      assert.equal(frames, 1, 'a burst of moves is one frame');
      await page.mouse.move(to.x, to.y, { steps: 8 });
      await page.mouse.up();
    },
    async touch(page, from, to) {
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [from] });
      for (let i = 1; i <= 8; ++i) {
        const at = { x: from.x + ((to.x - from.x) * i) / 8, y: from.y + ((to.y - from.y) * i) / 8 };
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [at] });
      }
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      await cdp.detach();
    },
  };

  for (const [kind, drag] of Object.entries(drags)) {
    test(`a ${kind} drags the tangent to two points: the report, the fragment, the native frame`, exploration, async () => {
      const start = { line: '-4,0,0,1' };
      const page = await open(start);
      const startReport = await page.textContent('#report');
      assert.match(startReport.split('\n')[5], /Tangente/);
      const handle = await selectedHandle(page);
      assert.ok(handle, 'the line point\'s handle is drawn');
      await drag(page, await pagePoint(page, handle.x, handle.y),
                 await pagePoint(page, handle.x + 24, handle.y - 6));
      await page.waitForFunction(() => /^#line=/.test(location.hash) && location.hash !== '#line=-4,0,0,1');

      const report = (await page.textContent('#report')).split('\n');
      assert.match(report[5], /^2 Schnittpunkte:/);
      const scene = fragmentScene(page.url());
      assert.equal(await page.inputValue('#line'), scene.line);
      assert.equal(report.join('\n'), nativeReport(scene));
      // Esc ends the exploration: the last frame without its handles is the native run's screen.
      await page.locator('#screen').press('Escape');
      await page.waitForFunction(() => document.documentElement.dataset.exploring === 'false');
      assertSamePicture(await canvasPixels(page), nativeShot(scene), `after the ${kind}'s drag`);
      assert.deepEqual(fragmentScene(page.url()), scene);
      // The drag is one entry in the history: Back is the tangent again.
      await page.goBack();
      await page.waitForFunction((s) => document.getElementById('report').textContent === s, startReport);
      assert.deepEqual(fragmentScene(page.url()), start);
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }

  test('the keys step the selected handle; the command line draws the same scene', exploration, async () => {
    const page = await open({});
    const canvas = page.locator('#screen');
    await canvas.focus();
    // The centre selected (two Tabs) and moved ten pixels' worth to the left.
    await canvas.press('Tab');
    await canvas.press('Tab');
    await canvas.press('Shift+ArrowLeft');
    await page.waitForFunction(() => /circle=/.test(location.hash));
    const command = (await page.textContent('#command')).trim().split(/\s+/);
    assert.equal(command[0], 'schnitt');
    // The copy button puts that line on the clipboard.
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: site.url });
    await page.click('#copy');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), command.join(' '));
    await canvas.focus();
    const scene = fragmentScene(page.url());
    assert.match(scene.circle, /^[0-9.]+,0,10$/);
    assert.ok(Number(scene.circle.split(',')[0]) < 6);
    await canvas.press('Escape');
    await page.waitForFunction(() => document.documentElement.dataset.exploring === 'false');
    const native = runNative(command.slice(1), work);
    assert.equal(native.status, 0);
    assertSamePicture(await canvasPixels(page), native.rgba.rgba, 'the command line');
    await page.close();
  });
});

describe('the downloads', () => {
  const taker = (page) => async (kind) => {
    const [download] = await Promise.all([
      page.waitForEvent('download'), page.click(`[data-download=${kind}]`),
    ]);
    return fs.readFileSync(await download.path());
  };

  test('the PNG, the plot file and the JSON are the native program\'s', async () => {
    const scene = { line: '1.5,-3.25,0.3,1', circle: '2.5,1,7.3' };
    const page = await open(scene);
    const take = taker(page);
    const png = await take('png');
    assertSamePicture(decodePng(png).rgba, nativeShot(scene), 'the PNG');

    const plotFile = path.join(work, 'native.plt');
    const plot = runNative([`--plot=${plotFile}`, ...optionsOf(scene)], work);
    assert.equal(plot.status, 0);
    assert.ok((await take('plot')).equals(fs.readFileSync(plotFile)), 'the plot file');

    const json = runNative(['--json', ...optionsOf(scene)], work);
    assert.equal((await take('json')).toString('latin1'), json.stdout);
    await page.close();
  });

  test('the SVG is the native --export\'s; the PDF reads as the native one', vectors, async () => {
    const scene = { line: '0,0,1,0', circle: '2.5,1,7.3' };
    const page = await open(scene);
    const take = taker(page);
    const svg = path.join(work, 'native.svg');
    const pdf = path.join(work, 'native.pdf');
    for (const file of [svg, pdf])
      assert.equal(runNative([`--export=${file}`, ...optionsOf(scene)], work).status, 0);
    assert.ok((await take('svg')).equals(fs.readFileSync(svg)), 'the SVG');
    // The page's PDF keeps its streams stored (there is no zlib in the page): the same text, and
    // a file a PDF checker passes.
    const pagePdf = path.join(work, 'page.pdf');
    fs.writeFileSync(pagePdf, await take('pdf'));
    const text = (file) => execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' });
    assert.equal(text(pagePdf), text(pdf));
    execFileSync('qpdf', ['--check', pagePdf], { stdio: 'ignore' });
    await page.close();
  });
});
