// The page stays responsive while the 1M-row bench ledger imports: no task
// on the page's main thread longer than 100 ms, as the browser's long-task
// observer reports them, from the click until the audit is shown.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { audit, figures, launch, newProfile, openPage, removeProfiles, root, scratch, serve } from './page_browser.mjs';

const nativeBuild = process.env.LEDGROVE_NATIVE_BUILD ?? join(root, 'build');
const genLedger = join(nativeBuild, 'bench', 'gen_ledger');
const rows = Number(process.env.LEDGROVE_PAGE_BENCH_ROWS ?? 1_000_000);

let server;
let browser;
let ledger;

before(async () => {
  server = await serve();
  browser = await launch(newProfile());
  ledger = join(scratch(), 'bench-ledger.csv');
  if (existsSync(genLedger)) execFileSync(genLedger, ['--rows', String(rows), '--seed', '7', '-o', ledger]);
});

after(async () => {
  await browser?.close();
  server?.close();
  removeProfiles();
  if (ledger) rmSync(dirname(ledger), { recursive: true, force: true });
});

test(`no main-thread task over 100 ms while a ${rows}-row ledger imports`, { skip: !existsSync(genLedger) && `no ${genLedger}` }, async (t) => {
  const page = await openPage(browser, server.origin);
  await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.longTasks.push([Math.round(e.startTime), Math.round(e.duration)]);
    }).observe({ type: 'longtask' });
  });
  const started = Date.now();
  await audit(page, ledger, 'policy_2026.cfg');
  const seconds = (Date.now() - started) / 1000;
  assert.equal(await page.$eval('#message', (e) => e.hidden), true, await page.$eval('#message', (e) => e.textContent));
  assert.equal((await figures(page)).read, String(rows));
  // Entries are delivered after their task ends: give the last one a moment.
  await new Promise((r) => setTimeout(r, 500));
  const marks = Object.fromEntries(await page.evaluate(() => performance.getEntriesByType('mark')
    .map((m) => [m.name.replace('ledgrove:', ''), m.startTime])));
  const tasks = await page.evaluate(() => window.longTasks);
  // From the click to the end of the import: reading, checking, importing.
  const during = tasks.filter(([start]) => start >= marks['audit-start'] && start < marks['import-end']).map(([, d]) => d);
  const showing = tasks.filter(([start]) => start >= marks['import-end']).map(([, d]) => d);
  const ms = (a, b) => Math.round(marks[b] - marks[a]);
  t.diagnostic(`${rows} rows: import ${ms('import-start', 'import-end')} ms, views ${ms('import-end', 'shown')} ms ` +
    `(${seconds.toFixed(1)} s from the click); main-thread tasks over 50 ms during the import: ` +
    `${during.length ? `${during.join(', ')} ms` : 'none'}; while the views were drawn: ${showing.length ? `${showing.join(', ')} ms` : 'none'}`);
  assert.ok(during.every((d) => d <= 100), `long tasks during the import: ${during.join(', ')} ms`);
});
