// Timings of a selection report page in headless Chromium, for bench/run_chain.sh:
//   node page_timings.mjs PAGE.html
// Prints the time from navigation to the drawn Overview (both charts and the top ten) and
// until the page has prepared its search texts and text sort keys, then the time of a search, a breed
// filter and sorts of the main table, each from the input event to the redrawn table.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = await import('playwright-core');
const pageFile = path.resolve(process.argv[2]);
const plotly = fs.readFileSync(path.join(here, 'node_modules', 'plotly.js-dist-min', 'plotly.min.js'));

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quellin-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1400, height: 1000 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', '--js-flags=--max-old-space-size=8192'],
});
await context.route('https://cdn.plot.ly/**', (route) => route.fulfill({
  status: 200, body: plotly, contentType: 'application/javascript',
  headers: { 'Access-Control-Allow-Origin': '*' },
}));
const page = await context.newPage();
const errors = [];
page.on('pageerror', (e) => errors.push(String(e)));

const mb = (fs.statSync(pageFile).size / 1048576).toFixed(0);
const t0 = Date.now();
await page.goto('file://' + pageFile, { timeout: 600000, waitUntil: 'commit' });
await page.waitForFunction(() => document.querySelector('#chart-pie .main-svg')
  && document.querySelector('#chart-trend .main-svg') && document.querySelectorAll('#top10 tbody tr').length > 0,
undefined, { timeout: 600000, polling: 50 });
const overview = (Date.now() - t0) / 1000;
await page.click('nav button[data-tab="list"]');
await page.waitForFunction(() => document.getElementById('list-info').textContent.startsWith('Showing'),
  undefined, { timeout: 600000 });

// The search texts are prepared in idle slices after loading; a search before that
// finishes them first (timed separately below).
const tReady = Date.now();
await page.waitForFunction(() => document.body.dataset.searchReady === 'true', undefined, { timeout: 600000 });
const searchReady = (Date.now() - t0) / 1000;
const readyWait = (Date.now() - tReady) / 1000;
// Then the sort keys of the text columns, also in idle slices (pages that make them).
const makesKeys = await page.evaluate(() => [...document.scripts].some((s) => s.textContent.includes('sortReady')));
if (makesKeys) await page.waitForFunction(() => document.body.dataset.sortReady === 'true', undefined, { timeout: 600000 });
const sortReady = makesKeys ? `${((Date.now() - t0) / 1000).toFixed(1)} s` : 'not made ahead';

// One interaction, timed inside the page from the event to the table's next paint.
async function timed(action) {
  return page.evaluate(async (what) => {
    const info = document.getElementById('list-info');
    const start = performance.now();
    if (what.kind === 'search') {
      const s = document.getElementById('f-search');
      s.value = what.value;
      s.dispatchEvent(new Event('input'));
    } else if (what.kind === 'select') {
      const s = document.getElementById(what.id);
      s.value = what.value;
      s.dispatchEvent(new Event('change'));
    } else {
      document.querySelector(`#main-table th[data-col="${what.col}"]`).click();
    }
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return { seconds: (performance.now() - start) / 1000, info: info.textContent };
  }, action);
}
const results = [];
const run = async (name, action) => { const r = await timed(action); results.push([name, r]); };
await run('search "12" (every row)', { kind: 'search', value: '12' });
await run('clear the search', { kind: 'search', value: '' });
await run('breed filter L', { kind: 'select', id: 'f-brd', value: 'L' });
await run('all breeds again', { kind: 'select', id: 'f-brd', value: '' });
await run('sort by Index (first sort)', { kind: 'sort', col: 'Index' });
await run('sort by Index again (ascending)', { kind: 'sort', col: 'Index' });
await run('sort by animal (text)', { kind: 'sort', col: 'animal' });
await run('sort by end_date', { kind: 'sort', col: 'end_date' });

console.log(`  page ${mb} MB; time to the drawn Overview: ${overview.toFixed(1)} s; search ready ${searchReady.toFixed(1)} s after opening (${readyWait.toFixed(1)} s after the list was shown), sort keys of the text columns ${sortReady}`);
for (const [name, r] of results) console.log(`  ${name}: ${r.seconds.toFixed(2)} s  (${r.info})`);
if (errors.length) console.log('  script errors: ' + errors.join('; '));
await context.close();
fs.rmSync(profile, { recursive: true, force: true });
