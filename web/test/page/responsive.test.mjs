// The page stays responsive while the 1M-row bench ledger imports and
// while its views are drawn afterwards: no task on the page's main thread
// does more than 100 ms of work, from the click until the audit is shown.
//
// A task's work is its thread time in a trace of the page. The long-task
// observer's wall-clock durations are reported too; on a loaded machine
// they also count the time the thread waited for a core, and mean little.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, rmSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { audit, figures, launch, nativeBuild, newProfile, openPage, removeProfiles, scratch, serve } from './page_browser.mjs';

const genLedger = join(nativeBuild, 'bench', 'gen_ledger');
const rows = Number(process.env.LEDGROVE_PAGE_BENCH_ROWS ?? 1_000_000);
const kMaxTaskMs = 100;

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

/**
 * The page's marks and the tasks of its main thread (the thread that set
 * the marks), from a trace: marks {name: µs}, tasks [{at: µs, wall: ms, cpu: ms}].
 */
function mainThread(trace) {
  const events = JSON.parse(Buffer.from(trace).toString('utf8')).traceEvents;
  const marks = events.filter((e) => e.cat === 'blink.user_timing' && e.name.startsWith('ledgrove:'));
  assert.ok(marks.length > 0, 'the trace holds the page marks');
  const { pid, tid } = marks[0];
  const tasks = events.filter((e) => e.name === 'RunTask' && e.ph === 'X' && e.pid === pid && e.tid === tid)
    .map((e) => ({ at: e.ts, wall: e.dur / 1000, cpu: (e.tdur ?? e.dur) / 1000 }));
  return { marks: Object.fromEntries(marks.map((m) => [m.name.replace('ledgrove:', ''), m.ts])), tasks };
}

const worst = (tasks, key) => Math.round(Math.max(0, ...tasks.map((t) => t[key])));
const over = (tasks, key) => tasks.filter((t) => t[key] > kMaxTaskMs).map((t) => Math.round(t[key]));

test(`no main-thread task over ${kMaxTaskMs} ms while a ${rows}-row ledger imports and its views are drawn`,
  { skip: !existsSync(genLedger) && `no ${genLedger}` }, async (t) => {
    const page = await openPage(browser, server.origin);
    await page.evaluate(() => {
      window.longTasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.longTasks.push([e.startTime, e.duration]);
      }).observe({ type: 'longtask' });
    });
    const load = loadavg()[0];
    await page.tracing.start({ categories: ['-*', 'disabled-by-default-devtools.timeline', 'blink.user_timing'] });
    const started = Date.now();
    await audit(page, ledger, 'policy_2026.cfg');
    const seconds = (Date.now() - started) / 1000;
    // Long-task entries are delivered after their task ends: give the last one a moment.
    await new Promise((r) => setTimeout(r, 500));
    const { marks, tasks } = mainThread(await page.tracing.stop());
    assert.equal(await page.$eval('#message', (e) => e.hidden), true, await page.$eval('#message', (e) => e.textContent));
    assert.equal((await figures(page)).read, String(rows));
    for (const m of ['audit-start', 'import-end', 'shown']) assert.ok(marks[m], `mark ${m}`);

    // From the click to the end of the import (reading, checking, importing), then the views.
    const during = tasks.filter((k) => k.at >= marks['audit-start'] && k.at < marks['import-end']);
    const showing = tasks.filter((k) => k.at >= marks['import-end'] && k.at <= marks.shown);
    const pm = Object.fromEntries(await page.evaluate(() => performance.getEntriesByType('mark')
      .map((m) => [m.name.replace('ledgrove:', ''), m.startTime])));
    const wall = await page.evaluate(() => window.longTasks);
    const wallIn = (from, to) => wall.filter(([s]) => s >= pm[from] && (to === null || s < pm[to])).map(([, d]) => Math.round(d));
    const ms = (a, b) => Math.round((marks[b] - marks[a]) / 1000);
    t.diagnostic(`${rows} rows, load average ${load.toFixed(2)} at the start: import ${ms('import-start', 'import-end')} ms, ` +
      `views ${ms('import-end', 'shown')} ms (${seconds.toFixed(1)} s from the click)`);
    t.diagnostic(`largest main-thread task, work (thread time): import ${worst(during, 'cpu')} ms, views ${worst(showing, 'cpu')} ms; ` +
      `wall clock: import ${worst(during, 'wall')} ms, views ${worst(showing, 'wall')} ms`);
    t.diagnostic(`long tasks (over 50 ms, wall clock, as the page's observer saw them): import ` +
      `${wallIn('audit-start', 'import-end').join(', ') || 'none'}; views ${wallIn('import-end', null).join(', ') || 'none'}`);
    assert.deepEqual(over(during, 'cpu'), [], 'tasks of over 100 ms of work during the import');
    assert.deepEqual(over(showing, 'cpu'), [], 'tasks of over 100 ms of work while the views were drawn');
  });
