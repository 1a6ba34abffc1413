// The AI center web report in headless Chromium: node aic_report_browser.mjs REPORT.html
// Exit 0 on success, 1 on a failed check, 77 when Playwright is not installed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const browserDir = path.resolve(here, '..', '..', 'browser');
let chromium;
try {
  ({ chromium } = createRequire(path.join(browserDir, 'package.json'))('playwright-core'));
  fs.accessSync('/usr/bin/chromium');
} catch {
  console.log('SKIP: playwright-core or chromium missing');
  process.exit(77);
}

const report = process.argv[2];
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quellin-aic-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1300, height: 800 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'],
});
const page = await context.newPage();
await page.goto(pathToFileURL(report).href);

let failed = false;
async function check(name, fn) {
  try {
    await fn();
    console.log('ok   ' + name);
  } catch (e) {
    failed = true;
    console.log('FAIL ' + name + ': ' + e.message);
  }
}

const shown = () => page.evaluate(() => {
  const vis = (el) => el && getComputedStyle(el).display !== 'none';
  return {
    s0: vis(document.getElementById('sec-0')),
    s1: vis(document.getElementById('sec-1')),
    overview: vis(document.getElementById('sec-overview')),
    nav: vis(document.querySelector('.nav-bar')),
    method: vis(document.querySelector('.method-box')),
    header: vis(document.querySelector('.report-header')),
    breaks: [...document.querySelectorAll('.page-break')].some(vis),
  };
});

await check('markup in a center name shows literally', async () => {
  assert.equal(await page.textContent('#sec-0 h2'), 'A & <B>');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#sec-0 h2 b').length), 0);
  const option = await page.evaluate(() => document.querySelector('#printScope option[value="sec-0"]').textContent);
  assert.equal(option, 'A & <B>');
});

await check('navigation puts the section 70 px below the top', async () => {
  await page.click('.nav-bar a:nth-child(2)');
  await page.waitForFunction(() => {
    const top = document.getElementById('sec-0').getBoundingClientRect().top;
    return Math.abs(top - 70) < 2;
  }, null, { timeout: 5000 });
});

await check('print scope shows one center and restores afterwards', async () => {
  await page.evaluate(() => {
    window.__seen = null;
    window.print = () => { window.__seen = true; };
  });
  await page.selectOption('#printScope', 'sec-1');
  await page.click('.print-bar button.primary');
  await page.waitForFunction(() => window.__seen === true);
  assert.deepEqual(await shown(), { s0: false, s1: true, overview: false, nav: false, method: false, header: true, breaks: false });
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
  assert.deepEqual(await shown(), { s0: true, s1: true, overview: true, nav: true, method: true, header: true, breaks: true });
});

await check('overview scope keeps the methodology box', async () => {
  await page.evaluate(() => { window.__seen = null; });
  await page.selectOption('#printScope', 'sec-overview');
  await page.click('.print-bar button.primary');
  await page.waitForFunction(() => window.__seen === true);
  const s = await shown();
  assert.equal(s.overview, true);
  assert.equal(s.method, true);
  assert.equal(s.s0, false);
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
});

await context.close();
fs.rmSync(profile, { recursive: true, force: true });
process.exit(failed ? 1 : 0);
