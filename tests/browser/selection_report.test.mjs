// The selection report page in headless Chromium: node selection_report.test.mjs MAKE_REPORT_PAGE
// Exit 0 on success, 1 on a failed check or when the npm packages are not installed; 77
// (skipped) for missing packages only when QUELLIN_ALLOW_MISSING_TOOLS=1.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const plotlyFile = path.join(here, 'node_modules', 'plotly.js-dist-min', 'plotly.min.js');
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
  fs.accessSync(plotlyFile);
} catch {
  const allowed = process.env.QUELLIN_ALLOW_MISSING_TOOLS === '1';
  console.log(`${allowed ? 'SKIP' : 'FAIL'}: tests/browser/node_modules missing (run scripts/install-deps.sh)`);
  process.exit(allowed ? 77 : 1);
}
const makePage = process.argv[2];
const screenshots = process.env.REPORT_SCREENSHOT_DIR;

// ---- fixtures: a 130-row list (six pages) and an empty one
const BREEDS = ['D', 'L', 'Y'];
function makeRows() {
  const rows = [];
  for (let i = 1; i <= 130; i++) {
    const day = new Date(Date.UTC(2024, 0, 1 + ((i * 7) % 120)));
    rows.push({
      animal_renum: i,
      animal: 'P' + String(i).padStart(3, '0'),
      brd: i === 77 ? 'X' : BREEDS[i % 3],
      sex: i % 2 ? 'M' : 'F',
      end_date: i === 130 ? '' : day.toISOString().slice(0, 10),
      end_wt: 90 + (i % 17),
      Index: i % 10 === 0 ? '' : 100 + ((i * 37) % 101) + 0.25,
      note: i === 1 ? '<img src=x onerror="window.__xss=1">' : '',
    });
  }
  return rows;
}
const ROWS = makeRows();
const FILE_COLS = ['animal', 'animal_renum', 'sex', 'end_date', 'end_wt', 'brd', 'Index', 'note'];
const TABLE_COLS = ['animal_renum', 'animal', 'brd', 'sex', 'end_date', 'end_wt', 'Index', 'note'];

function writeBase(rows) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'quellin-report-'));
  fs.mkdirSync(path.join(base, 'result'));
  const lines = [FILE_COLS.join('\t')].concat(rows.map((r) => FILE_COLS.map((c) => r[c]).join('\t')));
  fs.writeFileSync(path.join(base, 'result', 'selection_list.dat'), lines.join('\n') + '\n');
  execFileSync(makePage, [base], { stdio: 'pipe' });
  return path.join(base, 'result', 'selection_report.html');
}
const fullPage = writeBase(ROWS);
const emptyPage = writeBase([]);

// ---- browser
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quellin-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  acceptDownloads: true,
  viewport: { width: 1400, height: 1000 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run'],
});
const plotly = fs.readFileSync(plotlyFile);
await context.route('https://cdn.plot.ly/**', (route) => route.fulfill({
  status: 200, body: plotly, contentType: 'application/javascript',
  headers: { 'Access-Control-Allow-Origin': '*' },
}));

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

// The list answers from a worker: a check after an action waits (up to 10 s) for the
// awaited value, then compares what it last saw.
async function until(read, expected) {
  const end = Date.now() + 10000;
  let seen;
  do {
    seen = await read();
    try { assert.deepEqual(seen, expected); return; } catch { /* not yet */ }
    await new Promise((r) => setTimeout(r, 25));
  } while (Date.now() < end);
  assert.deepEqual(seen, expected);
}

const page = await context.newPage();
const errors = [];
page.on('pageerror', (e) => errors.push(String(e)));
await page.goto('file://' + fullPage);
await page.waitForFunction(() => window.Plotly !== undefined && document.querySelector('#chart-pie .main-svg'));

const text = (sel) => page.locator(sel).innerText();
const info = () => text('#list-info');
const pagerTexts = () => page.locator('#pager > *').allInnerTexts();
const firstColumn = async (col) => {
  const idx = TABLE_COLS.indexOf(col) + 1;
  return page.locator(`#main-table tbody tr td:nth-child(${idx})`).allInnerTexts();
};
const withDate = ROWS.filter((r) => r.end_date);

await check('plotly served from the local file matches the integrity hash', async () => {
  const sri = await page.locator('script[src*="cdn.plot.ly"]').getAttribute('integrity');
  const digest = 'sha384-' + createHash('sha384').update(plotly).digest('base64');
  assert.equal(sri, digest);
  assert.equal(await page.locator('script[src*="cdn.plot.ly"]').getAttribute('crossorigin'), 'anonymous');
  assert.equal(await page.locator('script[src*="cdn.plot.ly"]').getAttribute('src'),
    'https://cdn.plot.ly/plotly-2.27.0.min.js');
});

await check('overview cards, charts and top ten', async () => {
  const indexes = ROWS.filter((r) => r.Index !== '').map((r) => r.Index);
  const mean = indexes.reduce((a, b) => a + b, 0) / indexes.length;
  assert.equal(await text('#kpi-total'), '130');
  assert.equal(await text('#kpi-avg'), mean.toFixed(2));
  assert.equal(await text('#kpi-breeds'), '4');
  const latest = withDate.map((r) => r.end_date).sort().at(-1);
  const cutoff = new Date(Date.parse(latest) - 30 * 86400000).toISOString().slice(0, 10);
  assert.equal(await text('#kpi-recent'), String(withDate.filter((r) => r.end_date >= cutoff).length));
  assert.ok(await page.locator('#chart-trend .main-svg').count());
  const top = await page.locator('#top10 tbody tr').count();
  assert.equal(top, 10);
  const best = [...indexes].sort((a, b) => b - a);
  const topIdx = await page.locator('#top10 tbody tr td .b-index').allInnerTexts();
  assert.deepEqual(topIdx.map(Number), best.slice(0, 10));
  assert.ok((await page.locator('#top10 th').allInnerTexts()).every((t) => t.endsWith('⇅')));
  assert.ok(await page.locator('#page-overview').isVisible());
  assert.ok(!(await page.locator('#page-list').isVisible()));
});

await check('tabs show one page at a time', async () => {
  await page.click('nav button[data-tab="about"]');
  assert.ok(await page.locator('#page-about').isVisible());
  assert.ok(!(await page.locator('#page-overview').isVisible()));
  assert.match(await text('#page-about'), /WOMBAT DF-REML/);
  await page.click('nav button[data-tab="list"]');
  assert.ok(await page.locator('#page-list').isVisible());
  assert.equal(await page.locator('nav button.active').innerText(), 'Selection List');
});

await check('paging and the pagination bar', async () => {
  await until(info, 'Showing 1–25 of 130 records');
  await until(pagerTexts, ['‹', '1', '2', '3', '4', '…', '6', '›', 'Page 1/6']);
  assert.ok(await page.locator('#pager button', { hasText: '‹' }).isDisabled());
  await page.click('#pager button:text-is("6")');
  await until(info, 'Showing 126–130 of 130 records');
  await until(pagerTexts, ['‹', '1', '…', '3', '4', '5', '6', '›', 'Page 6/6']);
  assert.ok(await page.locator('#pager button', { hasText: '›' }).isDisabled());
  await page.click('#pager button:text-is("‹")');
  await until(info, 'Showing 101–125 of 130 records');
});

await check('sorting a column twice', async () => {
  await page.click('#pager button:text-is("1")');
  await until(info, 'Showing 1–25 of 130 records');
  await page.locator('#main-table th[data-col="animal"]').click();
  await until(async () => (await firstColumn('animal'))[0], 'P130');
  assert.match(await page.locator('#main-table th[data-col="animal"] .mark').innerText(), /▼/);
  await page.locator('#main-table th[data-col="animal"]').click();
  await until(async () => (await firstColumn('animal'))[0], 'P001');
  assert.match(await page.locator('#main-table th[data-col="animal"] .mark').innerText(), /▲/);
  // Numbers compare as numbers, not as text.
  await page.locator('#main-table th[data-col="animal_renum"]').click();
  await until(async () => (await firstColumn('animal_renum')).slice(0, 3), ['130', '129', '128']);
});

await check('filters and Reset', async () => {
  await page.selectOption('#f-sex', 'F');
  const females = withDate.filter((r) => r.sex === 'F').length; // the dated rows only, once filtered
  await until(info, `Showing 1–25 of ${females} records`);
  // The current sort survives filtering.
  await until(async () => (await firstColumn('animal_renum')).slice(0, 2), ['128', '126']);
  await page.selectOption('#f-brd', 'L');
  const fl = withDate.filter((r) => r.sex === 'F' && r.brd === 'L').length;
  await until(info, `Showing 1–${Math.min(25, fl)} of ${fl} records`);
  await page.selectOption('#f-sex', '');
  await page.selectOption('#f-brd', '');
  await page.fill('#f-from', '2024-03-01');
  await page.dispatchEvent('#f-from', 'change');
  const late = withDate.filter((r) => r.end_date >= '2024-03-01').length;
  await until(info, `Showing 1–25 of ${late} records`);
  await page.click('#f-reset');
  assert.equal(await page.inputValue('#f-from'), withDate.map((r) => r.end_date).sort()[0]);
  await until(info, `Showing 1–25 of ${withDate.length} records`);
  await page.fill('#f-search', 'p01');
  const p01 = withDate.filter((r) => r.animal.toLowerCase().includes('p01')).length;
  await until(info, `Showing 1–${p01} of ${p01} records`);
  await until(pagerTexts, ['‹', '1', '›', 'Page 1/1']);
});

await check('CSV download, and all rows when the filter leaves none', async () => {
  await page.fill('#f-search', 'zzz-no-such');
  await until(info, 'Showing 1–0 of 0 records');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#f-csv')]);
  assert.equal(download.suggestedFilename(), 'Selection_List.csv');
  const bytes = fs.readFileSync(await download.path());
  const csv = bytes.toString('utf8');
  assert.equal(csv.charCodeAt(0), 0xfeff);
  const lines = csv.slice(1).split('\n');
  assert.equal(lines.at(-1), ''); // every line ends with a line feed
  assert.equal(lines[0], TABLE_COLS.join(','));
  assert.equal(lines.length - 2, 130);
  const r1 = ROWS[0];
  assert.ok(lines.includes(`1,"P001","${r1.brd}","M","${r1.end_date}",${r1.end_wt},${r1.Index},` +
    JSON.stringify(r1.note)), lines[1]);
  assert.ok(lines.includes(`10,"P010","${ROWS[9].brd}","F","${ROWS[9].end_date}",${ROWS[9].end_wt},"",""`));
});

await check('a cell holding markup is shown literally', async () => {
  await page.fill('#f-search', 'onerror');
  await until(info, 'Showing 1–1 of 1 records');
  const cell = page.locator(`#main-table tbody td:nth-child(${TABLE_COLS.indexOf('note') + 1})`);
  assert.equal(await cell.innerText(), ROWS[0].note);
  assert.equal(await page.locator('#main-table img').count(), 0);
  assert.equal(await page.evaluate(() => window.__xss), undefined);
});

// The page's rows against the same rows worked out here from the fixture: the search
// looks into every cell as the table shows it (numbers as the browser writes them), the
// list filters keep equal cells, the sort orders numbers as numbers with empty cells
// below them when descending, ties in file order. Made at once on a fresh page, before
// the page has prepared anything in the background.
await check('search, filters and sort made at once give the rows worked out from the data', async () => {
  const shownCell = (r, c) => (r[c] === undefined ? '' : r[c]);
  const cases = [
    { q: '12', sex: 'M', sort: 'Index' },
    { q: '.25', brd: 'L', sort: 'animal' },
    { q: 'p0', sort: 'end_date', twice: true },
  ];
  for (const k of cases) {
    const fresh = await context.newPage();
    await fresh.goto('file://' + fullPage);
    await fresh.click('nav button[data-tab="list"]');
    await fresh.fill('#f-search', k.q);
    if (k.sex) await fresh.selectOption('#f-sex', k.sex);
    if (k.brd) await fresh.selectOption('#f-brd', k.brd);
    await fresh.locator(`#main-table th[data-col="${k.sort}"]`).click();
    if (k.twice) await fresh.locator(`#main-table th[data-col="${k.sort}"]`).click();
    const [download] = await Promise.all([fresh.waitForEvent('download'), fresh.click('#f-csv')]);
    const lines = fs.readFileSync(await download.path(), 'utf8').slice(1).split('\n').slice(1, -1);

    const dates = withDate.map((r) => r.end_date).sort();
    const kept = ROWS.filter((r) => r.end_date >= dates[0] && r.end_date <= dates.at(-1)
      && (!k.sex || r.sex === k.sex) && (!k.brd || r.brd === k.brd)
      && TABLE_COLS.some((c) => String(shownCell(r, c)).toLowerCase().includes(k.q)));
    const key = (v) => (v === '' ? -Infinity : typeof v === 'number' ? v : v);
    const sign = k.twice ? 1 : -1;
    const sorted = kept.map((r, i) => [r, i]).sort(([a, i], [b, j]) => {
      const x = key(a[k.sort]), y = key(b[k.sort]);
      return (x < y ? -sign : x > y ? sign : 0) || i - j;
    }).map(([r]) => r);
    assert.ok(sorted.length > 1 && sorted.length < ROWS.length, `${k.q}: ${sorted.length} rows`);
    assert.deepEqual(lines, sorted.map((r) => TABLE_COLS.map((c) => JSON.stringify(shownCell(r, c))).join(',')),
      JSON.stringify(k));
    await until(() => fresh.locator('#list-info').innerText(),
      `Showing 1–${Math.min(25, sorted.length)} of ${sorted.length} records`);
    await fresh.close();
  }
});

await check('analytics switches groups, breeds and traits', async () => {
  await page.click('nav button[data-tab="analytics"]');
  await page.waitForSelector('#chart-analytics .main-svg');
  const options = (sel) => page.locator(sel + ' option').allInnerTexts();
  assert.deepEqual(await options('#a-breed'), ['All', 'Duroc', 'Landrace', 'Yorkshire']);
  assert.deepEqual(await options('#a-trait'), ['end_wt']);
  const months = new Set(withDate.map((r) => r.end_date.slice(0, 7)));
  assert.equal(await page.locator('#a-stats tbody tr').count(), months.size);
  const jan = withDate.filter((r) => r.end_date.startsWith('2024-01')).map((r) => r.end_wt);
  const janMean = (jan.reduce((a, b) => a + b, 0) / jan.length).toFixed(3);
  assert.deepEqual(await page.locator('#a-stats tbody tr').first().locator('td').allInnerTexts(), ['2024-01', janMean]);
  assert.match(await page.locator('#chart-analytics .gtitle').textContent(), /end_wt — All — Monthly Average/);
  await page.selectOption('#a-breed', 'Duroc');
  assert.match(await page.locator('#chart-analytics .gtitle').textContent(), /end_wt — Duroc — Monthly Average/);
  await page.click('#g-bv');
  assert.deepEqual(await options('#a-trait'), []); // the list holds no breeding values
  assert.equal(await page.locator('#a-breed').inputValue(), 'Duroc');
  assert.equal(await page.locator('#a-stats tbody tr').count(), 0);
  await page.click('#g-pheno');
  assert.deepEqual(await options('#a-trait'), ['end_wt']);
  if (screenshots) await page.screenshot({ path: path.join(screenshots, 'analytics.png') });
});

await check('no script errors on the full page', async () => assert.deepEqual(errors, []));
if (screenshots) {
  await page.click('nav button[data-tab="overview"]');
  await page.screenshot({ path: path.join(screenshots, 'overview.png'), fullPage: true });
  await page.click('nav button[data-tab="list"]');
  await page.fill('#f-search', '');
  await page.click('#f-reset');
  await page.screenshot({ path: path.join(screenshots, 'list.png') });
}

await check('dates sort as dates, not by their year', async () => {
  const fresh = await context.newPage();
  await fresh.goto('file://' + fullPage);
  await fresh.click('nav button[data-tab="list"]');
  const col = TABLE_COLS.indexOf('end_date') + 1;
  const shown = () => fresh.locator(`#main-table tbody tr td:nth-child(${col})`).allInnerTexts();
  const dates = withDate.map((r) => r.end_date).sort(); // YYYY-MM-DD: text order is date order
  await fresh.locator('#main-table th[data-col="end_date"]').click();
  await until(shown, [...dates].reverse().slice(0, 25));
  await fresh.locator('#main-table th[data-col="end_date"]').click();
  // The empty cell is no date: it compares as text and comes first.
  await until(shown, [''].concat(dates.slice(0, 24)));
  await fresh.close();
});

// Text sorts use ranks made ahead (while idle, or at the click) and a shortcut order per
// kind of text, checked against the comparison the page promises: dates as dates, cells
// both beginning with a number as numbers, the rest by the browser's collator; ties keep
// their order. Three lists reach the three ways of ranking, each with more distinct IDs
// than one slice of the work holds.
function idRows(ids) {
  return ids.map((id, i) => ({ animal_renum: i + 1, animal: id, brd: 'D', sex: 'M', end_date: '2024-01-01',
    end_wt: 90, Index: 100.25, note: '' }));
}
const TRICKY = ['ab', 'aB', 'Ab', 'AB', 'a', 'A', 'b', 'B', 'P9', 'P10', 'P010', 'p9', 'P9a', 'P-1', 'P_1', 'P.1',
  'P/1', 'P#1', 'P(1)', '-P1', '_x', '돼지', '돼지2', '돼지10', '가', '나', 'P10', 'ab', 'P10', '9lives', 'Ä', 'ä', 'z'];
const bulk = (n, make) => Array.from({ length: n }, (_, i) => make(i, (i * 7919) % 100003));
const SORT_PAGES = [
  ['one case', bulk(20000, (i, x) => 'DYL'[i % 3] + x + (i % 4 ? '' : 'X'))],
  ['mixed case', bulk(20000, (i, x) => 'DdYyL'[i % 5] + x + 'aB'[i % 2])],
  ['punctuation and Korean', TRICKY.concat(bulk(20000, (i, x) => 'Yy돼'[i % 3] + x + ['', '-', '_1', '.'][i % 4]))],
];
await check('text sorts keep the collator order, ties in place', async () => {
  for (const [name, ids] of SORT_PAGES) {
    const file = writeBase(idRows(ids));
    const fresh = await context.newPage();
    await fresh.goto('file://' + file);
    await fresh.click('nav button[data-tab="list"]');
    // The first list has its ranks made while idle, the others at the click.
    if (name === 'punctuation and Korean') await fresh.waitForFunction(() => document.body.dataset.sortReady === 'true');
    const expected = await fresh.evaluate((list) => {
      const collator = new Intl.Collator();
      const lead = /^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?/;
      const compare = (s, t) => {
        const x = lead.exec(s), y = lead.exec(t);
        if (x && y) return parseFloat(x[0]) - parseFloat(y[0]);
        return collator.compare(s, t);
      };
      const numbered = list.map((id, i) => [i + 1, id]);
      const desc = numbered.slice().sort((a, b) => -compare(a[1], b[1]));
      const asc = desc.slice().sort((a, b) => compare(a[1], b[1]));
      return { desc, asc };
    }, ids);
    for (const dir of ['desc', 'asc']) {
      await fresh.locator('#main-table th[data-col="animal"]').click();
      const [download] = await Promise.all([fresh.waitForEvent('download'), fresh.click('#f-csv')]);
      const lines = fs.readFileSync(await download.path(), 'utf8').slice(1).trimEnd().split('\n').slice(1);
      const shown = lines.map((line) => {
        const m = /^(\d+),("(?:[^"\\]|\\.)*")/.exec(line);
        return [Number(m[1]), JSON.parse(m[2])];
      });
      assert.equal(shown.length, ids.length, `${name}, ${dir}`);
      const firstWrong = shown.findIndex((r, i) => r[0] !== expected[dir][i][0]);
      assert.equal(firstWrong, -1, `${name}, ${dir}: row ${firstWrong} shows ${JSON.stringify(shown[firstWrong])}, ` +
        `expected ${JSON.stringify(expected[dir][firstWrong])}`);
    }
    await fresh.close();
    fs.rmSync(path.dirname(path.dirname(file)), { recursive: true, force: true });
  }
});

await check('trend month labels are whole and clear of the axis title', async () => {
  const fresh = await context.newPage();
  await fresh.setViewportSize({ width: 1000, height: 900 });
  await fresh.goto('file://' + fullPage);
  await fresh.waitForSelector('#chart-trend .xtick text');
  const boxes = await fresh.evaluate(() => {
    const svg = document.querySelector('#chart-trend .main-svg').getBoundingClientRect();
    const ticks = [...document.querySelectorAll('#chart-trend .xtick text')].map((t) => {
      const b = t.getBoundingClientRect();
      return { text: t.textContent, top: b.top, bottom: b.bottom, left: b.left, right: b.right };
    });
    const title = document.querySelector('#chart-trend .xtitle').getBoundingClientRect();
    return { svg: { top: svg.top, bottom: svg.bottom, left: svg.left, right: svg.right },
      ticks, title: { top: title.top, bottom: title.bottom } };
  });
  const months = [...new Set(withDate.map((r) => r.end_date.slice(0, 7)))].sort();
  assert.deepEqual(boxes.ticks.map((t) => t.text), months);
  for (const t of boxes.ticks) {
    assert.ok(t.bottom <= boxes.title.top, `label ${t.text} reaches into the axis title`);
    assert.ok(t.bottom <= boxes.svg.bottom && t.left >= boxes.svg.left && t.right <= boxes.svg.right,
      `label ${t.text} is cut by the chart's edge`);
  }
  await fresh.close();
});

await check('the empty list page', async () => {
  const empty = await context.newPage();
  const emptyErrors = [];
  empty.on('pageerror', (e) => emptyErrors.push(String(e)));
  await empty.goto('file://' + emptyPage);
  await empty.waitForFunction(() => document.getElementById('kpi-total').textContent !== '');
  assert.deepEqual(await empty.locator('.card .value').allInnerTexts(), ['0', 'N/A', '0', '0']);
  assert.equal(await empty.locator('#chart-pie').innerText(), 'No data');
  assert.equal(await empty.locator('#chart-trend').innerText(), 'No data');
  assert.equal(await empty.locator('#top10').innerText(), 'No Index data');
  await empty.click('nav button[data-tab="list"]');
  assert.equal(await empty.locator('#list-info').innerText(), 'Showing 1–0 of 0 records');
  assert.deepEqual(await empty.locator('#pager > *').allInnerTexts(), ['‹', '1', '›', 'Page 1/1']);
  assert.deepEqual(emptyErrors, []);
  if (screenshots) await empty.screenshot({ path: path.join(screenshots, 'empty.png') });
});

await context.close();
fs.rmSync(profile, { recursive: true, force: true });
for (const p of [fullPage, emptyPage]) fs.rmSync(path.dirname(path.dirname(p)), { recursive: true, force: true });
process.exit(failed ? 1 : 0);
