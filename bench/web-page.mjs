// The page's speed in headless Chromium (Debian's chromium through playwright-core, as the
// browser tests drive it): from navigation to the first frame in the canvas (every file fetched
// anew each time) and to the normal view whole (data-ready), then inside the page one plain run
// of the built-in scene and one exploring frame (a key that moves the circle's centre by a pixel,
// and its RGBA put into a canvas), each the median of many.
//
//   bash bench/web-page.sh [rounds]     (the site in build/web/site; SCHNITT_SITE names another)
//
// SCHNITT_SITE_BEFORE names a second site (an earlier build) whose visits are measured in the same
// rounds, each after the site's own, so that the two meet the machine's load alike.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

import { serve, siteDir, startBrowser } from '../tests/e2e/web/browser_site.mjs';

// The browser's own floor, measured in the same run: a page without a module that puts a 640 x
// 480 picture into its canvas, as the page's first frame does (the first page of each new browser).
const bare = `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>bare</title>
<link rel="icon" href="data:,"></head><body><canvas id="screen" width="640" height="480"></canvas>
<script>
const c = document.getElementById('screen').getContext('2d', { alpha: false });
const image = c.createImageData(640, 480);
for (let i = 3; i < image.data.length; i += 4) image.data[i] = 255;
c.putImageData(image, 0, 0);
document.documentElement.dataset.firstFrame = performance.now().toFixed(2);
</script></body></html>`;
function copied(dir) {
  const into = fs.mkdtempSync(path.join(os.tmpdir(), 'schnitt-web-bench-'));
  for (const name of fs.readdirSync(dir))
    fs.copyFileSync(path.join(dir, name), path.join(into, name));
  fs.writeFileSync(path.join(into, 'bare.html'), bare);
  return into;
}
const served = copied(siteDir);
const before = process.env.SCHNITT_SITE_BEFORE ? copied(path.resolve(process.env.SCHNITT_SITE_BEFORE)) : null;

const rounds = Number(process.argv[2] || 30);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
const ms = (x) => `${x.toFixed(2)} ms`;

// Navigation to the first frame for each kind of visit, all of them in each round so that the
// machine's load falls on them alike. Each round starts a new browser: its first visit to the page
// compiles the module from nothing; later visits find the browser's code caches warm.
const visits = [
  ['a bare page, a canvas filled by a script', 'bare.html'],
  ['the page, the first visit of a new browser', 'index.html'],
  ['the page again, the normal view', 'index.html'],
  ['the page again, the embed view', 'index.html#view=canvas'],
];

// One round: a new browser, its visits one after another.
async function firstFrames(dir, withBare) {
  const site = await serve(dir);
  const times = visits.map(() => []);
  const wasm = visits.map(() => []);
  const whole = visits.map(() => []);
  const browser = await startBrowser();
  // When the page is whole (its report, form and exploring frame there: data-ready), as a
  // microtask of the task that sets it.
  await browser.context.addInitScript(() => {
    new MutationObserver((changes, observer) => {
      window.schnittWhole = performance.now();
      observer.disconnect();
    }).observe(document, { subtree: true, attributeFilter: ['data-ready'] });
  });
  try {
    for (const [k, [, file]] of visits.entries()) {
      if (k === 0 && !withBare)
        continue;
      const page = await browser.context.newPage();
      await page.goto(`${site.url}${file}`);
      await page.waitForSelector(k === 0 ? 'html[data-first-frame]' : 'html[data-ready]');
      const t = await page.evaluate(() => {
        const entry = performance.getEntriesByType('resource').find((e) => e.name.endsWith('.wasm'));
        return [Number(document.documentElement.dataset.firstFrame), entry ? entry.duration : NaN,
          window.schnittWhole ?? NaN];
      });
      await page.close();
      times[k].push(t[0]);
      wasm[k].push(t[1]);
      whole[k].push(t[2]);
    }
  } finally {
    await browser.close();
    await site.close();
  }
  return { times, wasm, whole };
}

async function inPage(dir) {
  const site = await serve(dir);
  const browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${site.url}index.html#view=canvas`);
    await page.waitForSelector('html[data-ready]');
    return await page.evaluate(async (count) => {
      const m = await createSchnitt({ print: () => {}, printErr: () => {} });
      const run = m.cwrap('schnitt_run', 'number', ['string']);
      const rgba = m.cwrap('schnitt_rgba', 'number', []);
      const canvas = document.createElement('canvas');
      canvas.width = 640;
      canvas.height = 480;
      const context = canvas.getContext('2d', { alpha: false });
      const image = context.createImageData(640, 480);
      const show = () => {
        const at = rgba();
        image.data.set(m.HEAPU8.subarray(at, at + 640 * 480 * 4));
        context.putImageData(image, 0, 0);
      };
      const runs = [];
      for (let i = 0; i < count; ++i) {
        const t = performance.now();
        run('');
        show();
        runs.push(performance.now() - t);
      }
      const frames = [];
      const bare = [];
      if (typeof m._schnitt_explore_event === 'function') {
        const start = m.cwrap('schnitt_explore_start', 'number', ['string']);
        const event = m._schnitt_explore_event;
        start('');
        event(1, 9, 0, 0);  // Tab, Tab: the centre
        event(1, 9, 0, 0);
        for (let i = 0; i < count; ++i) {
          const scan = i % 2 ? 75 : 77;  // left, right: a pixel each
          let t = performance.now();
          event(1, 0, scan, 0);
          bare.push(performance.now() - t);
          t = performance.now();
          event(1, 0, i % 2 ? 77 : 75, 0);
          show();
          frames.push(performance.now() - t);
        }
      }
      return { runs, frames, bare };
    }, rounds * 20);
  } finally {
    await browser.close();
    await site.close();
  }
}

const t0 = performance.now();
const rows = [];
// Round by round, the site then the earlier one.
const frames = { times: visits.map(() => []), wasm: visits.map(() => []), whole: visits.map(() => []) };
const earlier = { times: visits.map(() => []), wasm: visits.map(() => []), whole: visits.map(() => []) };
for (let i = 0; i < rounds; ++i) {
  for (const [dir, into, withBare] of [[served, frames, true], [before, earlier, false]]) {
    if (!dir)
      continue;
    const got = await firstFrames(dir, withBare);
    for (const [k] of visits.entries()) {
      into.times[k].push(...got.times[k]);
      into.wasm[k].push(...got.wasm[k]);
      into.whole[k].push(...got.whole[k]);
    }
  }
}
const floor = median(frames.times[0]);
for (const [label, got] of [['', frames], [' (before)', earlier]]) {
  if (label && !before)
    continue;
  for (const [k, [name]] of visits.entries()) {
    if (k === 0 && label)
      continue;
    const t = got.times[k];
    const extra = k === 0 ? '' : `${(median(t) / floor).toFixed(1)} x the bare page; schnitt.wasm fetched in ${ms(median(got.wasm[k]))}`;
    rows.push(`| navigation to the first frame: ${name}${label} | ${ms(median(t))} | ${ms(quantile(t, 0.9))} | ${extra} |`);
  }
  // The normal view whole: its report, form and exploring frame there.
  const w = got.whole[2].filter((x) => !Number.isNaN(x));
  if (w.length)
    rows.push(`| navigation to the page whole: ${visits[2][0]}${label} | ${ms(median(w))} | ${ms(quantile(w, 0.9))} | |`);
}
for (const [dir, label] of [[served, ''], [before, ' (before)']]) {
  if (!dir)
    continue;
  const inside = await inPage(dir);
  rows.push(`| one plain run of the built-in scene, its RGBA into a canvas${label} | ${ms(median(inside.runs))} | ${ms(quantile(inside.runs, 0.9))} | |`);
  if (inside.frames.length) {
    rows.push(`| one exploring frame (a key moves the centre), the module alone${label} | ${ms(median(inside.bare))} | ${ms(quantile(inside.bare, 0.9))} | |`);
    rows.push(`| one exploring frame and its RGBA into a canvas${label} | ${ms(median(inside.frames))} | ${ms(quantile(inside.frames, 0.9))} | |`);
  }
}
console.log(`${rounds} navigations each, ${rounds * 20} runs and frames; ${((performance.now() - t0) / 1000).toFixed(1)} s`);
console.log('| what | median | 90 % | |');
console.log('| --- | --- | --- | --- |');
for (const row of rows)
  console.log(row);
fs.rmSync(served, { recursive: true, force: true });
if (before)
  fs.rmSync(before, { recursive: true, force: true });
