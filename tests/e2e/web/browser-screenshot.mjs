// The README's picture of the page (docs/web-page.png): the normal view of a scene with two
// points, exploring, in headless chromium at a desktop's width.
//
//   node tests/e2e/web/browser-screenshot.mjs [docs/web-page.png]
import path from 'node:path';

import { root, serve, startBrowser } from './browser_site.mjs';

const out = path.resolve(process.argv[2] || path.join(root, 'docs/web-page.png'));
const site = await serve();
const browser = await startBrowser();
try {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1120, height: 760 });
  await page.goto(`${site.url}index.html#line=-2.5,-2,0.2,1&circle=6,0,10`);
  await page.waitForSelector('html[data-ready]');
  await page.screenshot({ path: out, fullPage: true });
  console.log(`the page's picture: ${out}`);
} finally {
  await browser.close();
  await site.close();
}
