// Screenshots of the selection report for the user guide: Overview, Selection List, Analytics.
// node scripts/report_pictures.mjs REPORT.html OUT_DIR
import path from 'node:path';
import fs from 'node:fs';
import os from 'node:os';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'tests', 'browser', 'package.json'));
const { chromium } = require('playwright-core');
const plotlyFile = path.join(here, '..', 'tests', 'browser', 'node_modules', 'plotly.js-dist-min', 'plotly.min.js');

const [report, outDir] = process.argv.slice(2);
if (!report || !outDir) {
  console.error('usage: node scripts/report_pictures.mjs REPORT.html OUT_DIR');
  process.exit(2);
}
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quellin-pictures-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1280, height: 860 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'],
});
try {
  // No network here: the CDN's script is answered from the installed copy.
  const plotly = fs.readFileSync(plotlyFile);
  await context.route('https://cdn.plot.ly/**', (route) => route.fulfill({
    status: 200, body: plotly, contentType: 'application/javascript',
    headers: { 'Access-Control-Allow-Origin': '*' },
  }));
  const page = await context.newPage();
  await page.goto(pathToFileURL(path.resolve(report)).href);
  await page.waitForTimeout(1500);
  await page.screenshot({ path: path.join(outDir, 'report-overview.png') });
  for (const [tab, file] of [['Selection List', 'report-list.png'], ['Analytics', 'report-analytics.png']]) {
    await page.getByText(tab, { exact: true }).first().click();
    await page.waitForTimeout(800);
    await page.screenshot({ path: path.join(outDir, file) });
  }
} finally {
  await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
