// The selection report page in headless Chromium, timed as a breeder meets it:
//   node bench/report_page.mjs PAGE.html [COLUMN ...]
// Every clock starts at the user's action: the page's load at navigation start, a click
// or a keystroke at its event; it stops at the first frame that shows the result. Nothing
// waits for the page to finish background work first.
//  1. Open: the Overview drawn (both charts and the top ten).
//  2. At once the List tab: the first rows shown; at once a search, then at once a sort
//     by animal ID; then later interactions (filters, sorts, paging, Reset).
//  3. For each COLUMN (default: several of each kind) a fresh page: open, the List tab,
//     and at once the first sort by that column.
//  4. The script heap of the page and of its workers after scenario 2, and the renderer's
//     resident memory.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const here = path.dirname(fileURLToPath(import.meta.url));
const browserDir = path.join(here, '..', 'tests', 'browser');
const require = createRequire(path.join(browserDir, 'package.json'));
const { chromium } = require('playwright-core');
const pageFile = path.resolve(process.argv[2]);
const sortColumns = process.argv.length > 3 ? process.argv.slice(3)
  : ['animal', 'Index', 'end_date', 'ani_notch', 'dam', 'animal_renum', 'sex'];
const plotly = fs.readFileSync(path.join(browserDir, 'node_modules', 'plotly.js-dist-min', 'plotly.min.js'));
const LONG = { timeout: 900000 };

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run', '--js-flags=--max-old-space-size=8192',
    // No network, as on a breeder's desk offline: the page takes the chart library written
    // beside it.
    '--host-resolver-rules=MAP * ~NOTFOUND'],
});
const context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
if (!fs.existsSync(path.join(path.dirname(pageFile), 'plotly-2.27.0.min.js'))) {
  fs.writeFileSync(path.join(path.dirname(pageFile), 'plotly-2.27.0.min.js'), plotly);
}
const errors = [];

// In the page: resolves with the time (ms since navigation start) of the first animation
// frame at which `cond` holds.
const FRAME_WAIT = `(cond) => new Promise((resolve) => {
  const f = () => (cond() ? resolve(performance.now()) : requestAnimationFrame(f));
  f();
})`;

async function open() {
  const page = await context.newPage();
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto('file://' + pageFile, { ...LONG, waitUntil: 'commit' });
  await page.evaluate(`window.__frame = ${FRAME_WAIT}`);
  const overview = await page.evaluate(() => window.__frame(() => document.querySelector('#chart-pie .main-svg')
    && document.querySelector('#chart-trend .main-svg') && document.querySelectorAll('#top10 tbody tr').length > 0));
  return { page, overview: overview / 1000 };
}

// One action, timed inside the page from just before it to the first frame that shows its
// result: `done` is a predicate over the page, given the state before the action.
async function timed(page, action) {
  return page.evaluate(async (a) => {
    const $ = (id) => document.getElementById(id);
    const before = { info: $('list-info').textContent, pager: $('pager').textContent,
      first: document.querySelector('#main-table tbody tr')?.textContent };
    const t0 = performance.now();
    if (a.kind === 'tab') document.querySelector(`nav button[data-tab="${a.tab}"]`).click();
    else if (a.kind === 'input') { $(a.id).value = a.value; $(a.id).dispatchEvent(new Event('input')); }
    else if (a.kind === 'change') { $(a.id).value = a.value === 'LAST' ? $('f-to').value : a.value; $(a.id).dispatchEvent(new Event('change')); }
    else if (a.kind === 'click') document.querySelector(a.selector).click();
    const mark = (col) => document.querySelector(`#main-table th[data-col="${col}"] .mark`)?.textContent;
    const checks = {
      list: () => $('page-list').offsetParent !== null && document.querySelectorAll('#main-table tbody tr').length > 0
        && $('list-info').textContent.startsWith('Showing'),
      info: () => $('list-info').textContent !== before.info,
      pager: () => $('pager').textContent !== before.pager,
      sorted: () => mark(a.col) === a.want && document.querySelector('#main-table tbody tr')?.textContent !== undefined
        && $('list-info').textContent.startsWith('Showing'),
    };
    // A click the page ignored (it may attach its handlers late) is made again each second,
    // as a user would; the clock keeps running from the first.
    const again = a.kind === 'tab' ? setInterval(() => {
      if (!checks[a.done]()) document.querySelector(`nav button[data-tab="${a.tab}"]`).click();
    }, 1000) : null;
    const t1 = await window.__frame(checks[a.done]);
    clearInterval(again);
    return { seconds: (t1 - t0) / 1000, info: $('list-info').textContent };
  }, action);
}

const lines = [];
const say = (s) => { lines.push(s); console.log(s); };
const mb = (fs.statSync(pageFile).size / 1048576).toFixed(0);
say(`page ${pageFile} (${mb} MB), ${os.loadavg()[0].toFixed(1)} load average at the start`);

// ---- 2. the page as a breeder uses it
{
  const { page, overview } = await open();
  say(`  Overview drawn ${overview.toFixed(2)} s after opening`);
  const steps = [
    ['List tab, at once', { kind: 'tab', tab: 'list', done: 'list' }],
    ['first search "12", at once', { kind: 'input', id: 'f-search', value: '12', done: 'info' }],
    ['first sort, by animal, at once', { kind: 'click', selector: '#main-table th[data-col="animal"]', col: 'animal', want: '▼', done: 'sorted' }],
    ['animal again (ascending)', { kind: 'click', selector: '#main-table th[data-col="animal"]', col: 'animal', want: '▲', done: 'sorted' }],
    ['search "das06"', { kind: 'input', id: 'f-search', value: 'das06', done: 'info' }],
    ['clear the search', { kind: 'input', id: 'f-search', value: '', done: 'info' }],
    ['breed filter L', { kind: 'change', id: 'f-brd', value: 'L', done: 'info' }],
    ['sex filter F', { kind: 'change', id: 'f-sex', value: 'F', done: 'info' }],
    ['all breeds, all sexes', { kind: 'change', id: 'f-brd', value: '', done: 'info' }],
    ['  (sexes)', { kind: 'change', id: 'f-sex', value: '', done: 'info' }],
    ['sort by Index', { kind: 'click', selector: '#main-table th[data-col="Index"]', col: 'Index', want: '▼', done: 'sorted' }],
    ['sort by end_date', { kind: 'click', selector: '#main-table th[data-col="end_date"]', col: 'end_date', want: '▼', done: 'sorted' }],
    ['page 2', { kind: 'click', selector: '#pager button:nth-child(3)', done: 'pager' }],
    ['last page', { kind: 'click', selector: '#pager button:nth-last-child(3)', done: 'pager' }],
    ['search "y" (most rows)', { kind: 'input', id: 'f-search', value: 'y', done: 'info' }],
    ['end date from the last day', { kind: 'change', id: 'f-from', value: 'LAST', done: 'info' }],
    ['Reset', { kind: 'click', selector: '#f-reset', done: 'info' }],
  ];
  for (const [name, action] of steps) {
    const r = await timed(page, action);
    if (!name.startsWith(' ')) say(`  ${name}: ${r.seconds.toFixed(2)} s  (${r.info})`);
  }
  // ---- 4. memory
  const cdp = await context.newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const heap = await cdp.send('Runtime.getHeapUsage');
  // Workers through the page's own session: attached, then asked by message.
  let workers = 0;
  const attached = [];
  cdp.on('Target.attachedToTarget', (e) => { if (e.targetInfo.type === 'worker') attached.push(e.sessionId); });
  const replies = new Map();
  cdp.on('Target.receivedMessageFromTarget', (e) => {
    const m = JSON.parse(e.message);
    if (replies.has(m.id)) replies.get(m.id)(m.result);
  });
  await cdp.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: false, flatten: false });
  await new Promise((r) => setTimeout(r, 500));
  let id = 1;
  const ask = (sessionId, method) => new Promise((resolve) => {
    const n = id++;
    replies.set(n, resolve);
    cdp.send('Target.sendMessageToTarget', { sessionId, message: JSON.stringify({ id: n, method }) });
  });
  for (const s of attached) {
    await ask(s, 'HeapProfiler.collectGarbage');
    const h = await ask(s, 'Runtime.getHeapUsage');
    workers += h.usedSize + (h.backingStorageSize || 0);
  }
  const mib = (b) => (b / 1048576).toFixed(0);
  const bcdp = await browser.newBrowserCDPSession();
  const info = await bcdp.send('SystemInfo.getProcessInfo');
  const rss = info.processInfo.filter((p) => p.type === 'renderer').map((p) => {
    try { return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${p.id}/status`, 'utf8'))[1]) * 1024; } catch { return 0; }
  });
  say(`  script heap after these: page ${mib(heap.usedSize)} MiB (of ${mib(heap.totalSize)}) + ${mib(heap.backingStorageSize || 0)} MiB ` +
    `array buffers, ${attached.length} worker(s) ${mib(workers)} MiB with their array buffers; ` +
    `renderer resident ${mib(Math.max(0, ...rss))} MiB`);
  await page.close();
}

// ---- 3. the first sort by each column on a fresh page
for (const col of sortColumns) {
  const { page, overview } = await open();
  await timed(page, { kind: 'tab', tab: 'list', done: 'list' });
  const exists = await page.evaluate((c) => !!document.querySelector(`#main-table th[data-col="${c}"]`), col);
  if (!exists) { say(`  first sort by ${col}: no such column`); await page.close(); continue; }
  const r = await timed(page, { kind: 'click', selector: `#main-table th[data-col="${col}"]`, col, want: '▼', done: 'sorted' });
  say(`  fresh page (Overview ${overview.toFixed(2)} s), List, at once first sort by ${col}: ${r.seconds.toFixed(2)} s`);
  await page.close();
}
if (errors.length) say('  script errors: ' + errors.join('; '));
await browser.close();
