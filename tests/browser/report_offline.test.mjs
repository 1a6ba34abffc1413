// The selection report without a network: node report_offline.test.mjs MAKE_REPORT_PAGE
// Every request other than a file is refused. With the chart library written beside the
// page the charts are drawn from that copy; without it the chart areas say what is
// missing. Exit 0 on success, 1 on a failed check or a missing npm package (77, skipped,
// for a missing package only when QUELLIN_ALLOW_MISSING_TOOLS=1).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  const allowed = process.env.QUELLIN_ALLOW_MISSING_TOOLS === '1';
  console.log(`${allowed ? 'SKIP' : 'FAIL'}: playwright-core missing (run scripts/install-deps.sh)`);
  process.exit(allowed ? 77 : 1);
}
const makePage = process.argv[2];

const base = fs.mkdtempSync(path.join(os.tmpdir(), 'quellin-offline-'));
fs.mkdirSync(path.join(base, 'result'));
const rows = ['animal\tbrd\tend_date\tend_wt\tIndex', 'A1\tD\t2024-01-05\t96\t101.5',
  'A2\tL\t2024-02-11\t101\t99.25', 'A3\tY\t2024-02-20\t104\t103'];
fs.writeFileSync(path.join(base, 'result', 'selection_list.dat'), rows.join('\n') + '\n');
execFileSync(makePage, [base], { stdio: 'pipe' });
const pagePath = path.join(base, 'result', 'selection_report.html');
const libraryPath = path.join(base, 'result', 'plotly-2.27.0.min.js');

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quellin-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.QUELLIN_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1400, height: 1000 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run'],
});
const refused = [];
await context.route('**/*', (route) => {
  const url = route.request().url();
  if (url.startsWith('file:')) return route.continue();
  refused.push(url);
  return route.abort('internetdisconnected');
});

let failed = false;
async function check(name, fn) {
  try {
    await fn();
    console.log('ok   ' + name);
  } catch (e) {
    failed = true;
    console.log('FAIL ' + name + '\n' + (e.stack || e));
  }
}

async function open() {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto('file://' + pagePath);
  await page.waitForFunction(() => document.getElementById('kpi-total').textContent !== '');
  return { page, errors };
}

await check('the copy beside the page draws the charts when the CDN is unreachable', async () => {
  assert.ok(fs.existsSync(libraryPath), 'the report was written without the chart library beside it');
  // The copy is the very file the page's integrity hash names.
  const html = fs.readFileSync(pagePath, 'utf8');
  const sri = /src="https:\/\/cdn\.plot\.ly\/plotly-2\.27\.0\.min\.js" integrity="([^"]+)"/.exec(html)[1];
  assert.equal('sha384-' + createHash('sha384').update(fs.readFileSync(libraryPath)).digest('base64'), sri);
  const { page, errors } = await open();
  assert.ok(refused.some((u) => u.startsWith('https://cdn.plot.ly/')), 'the page did not try the CDN first');
  assert.equal(await page.evaluate(() => window.Plotly && window.Plotly.version), '2.27.0');
  await page.waitForSelector('#chart-pie .main-svg');
  await page.waitForSelector('#chart-trend .main-svg');
  assert.equal(await page.locator('#chart-pie .slice').count(), 3);
  await page.click('nav button[data-tab="analytics"]');
  await page.waitForSelector('#chart-analytics .main-svg');
  assert.deepEqual(errors, []);
  await page.close();
});

await check('without the copy the chart areas say what the charts need', async () => {
  fs.rmSync(libraryPath);
  const { page } = await open();
  assert.equal(await page.evaluate(() => window.Plotly), undefined);
  for (const id of ['#chart-pie', '#chart-trend']) {
    const text = await page.locator(id).innerText();
    assert.match(text, /charting library could not be loaded/);
    assert.match(text, /plotly-2\.27\.0\.min\.js beside this page/);
    assert.match(text, /internet connection/);
  }
  // The rest of the page works without charts.
  assert.equal(await page.locator('#kpi-total').innerText(), '3');
  assert.equal(await page.locator('#top10 tbody tr').count(), 3);
  await page.close();
});

await context.close();
fs.rmSync(profile, { recursive: true, force: true });
fs.rmSync(base, { recursive: true, force: true });
process.exit(failed ? 1 : 0);
