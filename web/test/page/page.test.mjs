// The audit page in headless chromium: the figures on the fixtures, a
// refused ledger, a reload and a restart, the downloads (the image checked
// in the sqlite3 shell), no request off the page's origin, both layouts,
// and the keyboard. Screenshots go to the build folder.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assertOracleFigures, audit, buildDir, cli, deptRows, figures, fixtureOracle, fixturePath, launch, newProfile, openPage,
  parseCsv, removeProfiles, scratch, serve, tableObjects, units,
} from './page_browser.mjs';

const oracle = fixtureOracle();

// What `ledgrove audit` says of the same ledger and policy, in a database of the test's own.
const cliDir = scratch();
const cliAudit = (ledger, ...more) => cli('audit', fixturePath(ledger), '--policy', fixturePath('policy_2026.cfg'),
  '--db', join(cliDir, 'audit.db'), ...more);

let server;
let profile;
let browser;
let page;
const requests = [];
const refusedByPolicy = [];
const downloads = scratch();

async function startBrowser() {
  browser = await launch(profile);
  page = await openPage(browser, server.origin);
  for (const other of await browser.pages()) if (other !== page) await other.close();
  page.on('dialog', (d) => d.accept());
  page.on('request', (r) => requests.push(r.url()));
  page.on('console', (m) => { if (/Content Security Policy/.test(m.text())) refusedByPolicy.push(m.text()); });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
}

// Waits for a finished download and returns its path.
async function downloaded(name) {
  const path = join(downloads, name);
  for (let i = 0; i < 200; i++) {
    if (existsSync(path) && !readdirSync(downloads).some((f) => f.endsWith('.crdownload'))) return path;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no download ${name}`);
}

async function download(button, name) {
  rmSync(join(downloads, name), { force: true });
  await page.click(button);
  return downloaded(name);
}

before(async () => {
  mkdirSync(buildDir, { recursive: true });
  server = await serve();
  profile = newProfile();
  await startBrowser();
});

after(async () => {
  await browser?.close();
  server?.close();
  removeProfiles();
  rmSync(downloads, { recursive: true, force: true });
  rmSync(cliDir, { recursive: true, force: true });
});

test('the page starts on the origin private file system', async () => {
  assert.equal(await page.evaluate(() => document.body.dataset.storage), 'opfs');
  assert.deepEqual(page.errors ?? [], []);
});

test('on the fixtures the page shows the check driver figures', async () => {
  await audit(page, 'payroll-2026-sample.csv');
  const f = await assertOracleFigures(page, oracle);
  assert.equal(f.total, '128022.35');
  // Each fate of a row on its own line, as the command-line tool counts them, and the sum shown.
  const rows = cliAudit('payroll-2026-sample.csv').rows;
  assert.deepEqual([f.read, f.stored, f.duplicates, f['bad-cols'], f.dropped],
    [rows.read, rows.stored, rows.duplicate_ids, rows.bad_cols, rows.dropped_amounts].map(String));
  assert.deepEqual([rows.duplicate_ids, rows.dropped_amounts], [0, 4]);
  assert.equal(f['adds-up'], 'Check: 34 + 0 + 2 + 4 = 40, the rows read ✓');
  // The README's picture: the summary and the departments, as a user sees them.
  await page.$eval('#summary', (e) => e.scrollIntoView());
  await page.screenshot({ path: join(buildDir, 'page-fixtures.png') });
  await page.evaluate(() => window.scrollTo(0, 0));
});

test('violations filter by flag and department and sort by amount', async () => {
  await page.select('#flag-filter', 'OVER_TRAVEL');
  await page.waitForFunction(() => document.getElementById('violation-count').textContent === '3 flagged rows');
  await page.select('#dept-filter', 'RND');
  await page.waitForFunction(() => document.getElementById('violation-count').textContent === '1 flagged rows');
  await page.waitForSelector('#violation-table tbody tr[aria-rowindex="2"]');
  const rnd = await page.$eval('#violation-table tbody tr[aria-rowindex="2"]', (r) => [...r.cells].map((c) => c.textContent));
  assert.ok(rnd.includes('3500.01'), `the RND travel row: ${rnd}`);
  // The travel ceiling plus the RND allowance, and one cent over it, under import 1's policy.
  assert.deepEqual(rnd.slice(rnd.indexOf('3500.01'), rnd.indexOf('3500.01') + 5), ['3500.01', 'OVER_TRAVEL', '3500.00', '0.01', '1']);
  await page.select('#flag-filter', '');
  await page.select('#dept-filter', '');
  await page.waitForFunction(() => /^13 /.test(document.getElementById('violation-count').textContent));
  const amountHeader = await page.$$('#violation-table th button.sort');
  const labels = await Promise.all(amountHeader.map((b) => b.evaluate((e) => e.textContent)));
  await amountHeader[labels.findIndex((l) => l.startsWith('Amount'))].click();
  await page.waitForSelector('#violation-table th[aria-sort="ascending"] button');
  await page.click('#violation-table th[aria-sort="ascending"] button');
  await page.waitForFunction(() => document.querySelector('#violation-table th[aria-sort="descending"]') !== null &&
    document.querySelector('#violation-table tbody tr:not(.spacer):not(.loading) td') !== null);
  const first = await page.$eval('#violation-table tbody tr:not(.spacer)', (r) => [...r.cells].map((c) => c.textContent));
  assert.ok(first.includes('27500.00'), `largest first: ${first}`);
});

test('the downloaded image opens in the sqlite3 shell with the same sums', async () => {
  const db = await download('#dl-image', 'ledgrove-audit.db');
  const sql = (q) => execFileSync('sqlite3', [db, q], { encoding: 'utf8' }).trim();
  assert.equal(sql('PRAGMA integrity_check'), 'ok');
  assert.equal(sql('SELECT SUM(amount_cents), COUNT(*), MAX(amount_cents) FROM expenses'),
    `${oracle.sum_cents}|${oracle.valid_rows}|${oracle.max_cents}`);
  assert.equal(sql("SELECT group_concat(dept || ':' || s, ',') FROM (SELECT dept, SUM(amount_cents) s FROM expenses GROUP BY dept ORDER BY dept)"),
    oracle.departments.map((d) => `${d.dept}:${d.sum_cents}`).join(','));
});

test('CSV downloads guard against formulas and the JSON report parses', async () => {
  const csv = parseCsv(readFileSync(await download('#dl-violations', 'violations.csv'), 'utf8'));
  assert.equal(csv.length, oracle.policy_violations + 1);
  const formula = csv.flat().filter((cell) => /^[=+\-@\t\r]/.test(cell));
  assert.deepEqual(formula, [], 'no cell begins a formula');
  const amount = csv[0].indexOf('amount');
  assert.ok(csv.slice(1).some((r) => r[amount] === '27500.00'));
  const notStored = parseCsv(readFileSync(await download('#dl-not-stored', 'rows-not-stored.csv'), 'utf8'));
  assert.ok(notStored.length >= 3);
  const report = JSON.parse(readFileSync(await download('#dl-report', 'ledgrove-report.json'), 'utf8'));
  assert.equal(report.stored.sum_cents, oracle.sum_cents);
  assert.equal(report.departments.length, oracle.departments.length);
});

test('the SQL console answers reads and refuses writes', async () => {
  await page.$eval('#console-input', (e) => { e.value = 'SELECT SUM(amount_cents) AS total_cents FROM expenses'; });
  await page.click('#console-form button');
  await page.waitForFunction(() => document.querySelector('#console-result td') !== null);
  assert.equal(await page.$eval('#console-result td', (e) => e.textContent), units(oracle.sum_cents));
  await page.$eval('#console-input', (e) => { e.value = 'DELETE FROM expenses'; });
  await page.click('#console-form button');
  await page.waitForFunction(() => !document.getElementById('console-message').hidden);
  assert.match(await page.$eval('#console-message', (e) => e.textContent), /statement would write/);
  assert.equal((await figures(page)).rows, String(oracle.valid_rows));
});

test('a refused ledger shows its message and leaves the stored audit', async () => {
  await audit(page, 'bad-negative-rate.csv', null);
  const message = await page.$eval('#message', (e) => (e.hidden ? '' : e.textContent)) ||
    await page.$eval('#check-view', (e) => (e.hidden ? '' : e.textContent));
  assert.match(message, /-4500/);
  assert.match(message, /bad-negative-rate\.csv/);
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  const f = await figures(page);
  assert.equal(f.total, units(oracle.sum_cents));
  assert.equal(f.rows, String(oracle.valid_rows));
});

test('the ledger check refuses a ledger with CR-only line ends; nothing is imported unless forced', async (t) => {
  const hasCheck = await page.evaluate(async () => {
    const { Ledgrove } = await import('/src/ledgrove.js');
    return ['checkLedger', 'checkLedgerJson'].some((n) => typeof Ledgrove.prototype[n] === 'function');
  });
  if (!hasCheck) {
    t.skip('this build of the module has no ledger check');
    return;
  }
  const dir = scratch();
  const crOnly = join(dir, 'mac-export.csv');
  writeFileSync(crOnly, readFileSync(fixturePath('payroll-2026-sample.csv'), 'utf8').replace(/\r?\n/g, '\r'));
  try {
    await audit(page, crOnly, null);
    const view = await page.$eval('#check-view', (e) => (e.hidden ? '' : e.textContent));
    assert.match(view, /refused/);
    assert.match(view, /mac-export\.csv/);
    assert.match(view, /What to do:/);
    assert.ok(await page.$('#check-view button.danger'), 'the user may go on');
    assert.equal((await figures(page)).total, units(oracle.sum_cents), 'the stored audit is as it was');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the audit is there again after a reload and after a browser restart', async () => {
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  assert.equal((await figures(page)).total, units(oracle.sum_cents));
  await browser.close();
  await startBrowser();
  assert.equal((await figures(page)).total, units(oracle.sum_cents));
  assert.equal((await deptRows(page)).length, oracle.departments.length);
});

// A ledger the check refuses (a carriage return inside a field, outside
// quotes) that the user imports anyway: the import is recorded as forced,
// with the figures the command-line tool gives with --force.
async function importAnyway(tab) {
  const dir = scratch();
  const ledger = join(dir, 'stray-cr.csv');
  writeFileSync(ledger, 'entry_id,emp_code,dept,category,period,amount,note\n' +
    'EXP-1,E1,ENG,MEAL,2026-05,50.00,Lunch\rdinner\nEXP-2,E2,FIN,MEAL,2026-05,95.00,Dinner\n');
  try {
    await audit(tab, ledger);
    assert.match(await tab.$eval('#check-view', (e) => (e.hidden ? '' : e.textContent)), /carriage return/);
    await tab.click('#check-view button.danger');
    await tab.waitForFunction(() => !document.body.classList.contains('busy') && !document.getElementById('summary').hidden &&
      /stray-cr/.test(document.querySelector('#summary caption').textContent));
    const cliSays = cli('audit', ledger, '--policy', fixturePath('policy_2026.cfg'), '--db', join(dir, 'forced.db'), '--force');
    const f = await figures(tab);
    assert.deepEqual([f.read, f.stored, f['adds-up']], [String(cliSays.rows.read), String(cliSays.rows.stored),
      'Check: 2 + 0 + 0 + 0 = 2, the rows read ✓']);
    const imports = await tableObjects(tab, '#history-view table');
    assert.deepEqual([imports.at(-1)['ledger name'], imports.at(-1).forced], ['stray-cr.csv', '1']);
    assert.equal(cli('history', join(dir, 'forced.db'))[0].forced, 1);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('a second tab, refused the stored audit, says so and works in memory; a ledger imported anyway is recorded as forced', async () => {
  const second = await openPage(browser, server.origin);
  try {
    assert.equal(await second.evaluate(() => document.body.dataset.storage), 'memory');
    assert.match(await second.$eval('#storage-status', (e) => e.textContent), /Another tab .* in memory/);
    await audit(second, 'payroll-2026-sample.csv');
    assert.equal((await figures(second)).total, units(oracle.sum_cents));
    await importAnyway(second);
  } finally {
    await second.close();
  }
  await page.bringToFront();
});

// A second ledger of the year added to the stored audit under a revised
// policy: a duplicate id within it, a row that replaces one of the first
// import, a wrong column count, a malformed amount, and violations whose
// limits come from the policy of their own import.
const kSecondLedger = `entry_id,emp_code,dept,category,period,amount,note
EXP-2026-0041,E1041,ENG,MEAL,2026-04,60.00,Team lunch
EXP-2026-0042,E1042,RND,TRAVEL,2026-04,3600.00,Trip to the test site
EXP-2026-0041,E1041,ENG,MEAL,2026-04,95.00,Team lunch corrected
EXP-2026-0011,E1011,ENG,MEAL,2026-04,120.00,January lunch rebooked
EXP-2026-0043,E1043,OPS,TRANSIT,2026-04,12.00,Bus ticket
EXP-2026-0044,E1044,HR,MEAL,2026-04
EXP-2026-0045,E1045,FIN,MEAL,2026-04,1.2.3,Typo
`;

test('a second ledger added to the audit: summary, history, rows not stored and violations as the command-line tool shows them', async () => {
  const dir = scratch();
  const ledger = join(dir, 'payroll-2026-q2.csv');
  const policy = join(dir, 'policy_2026_r3.cfg');
  writeFileSync(ledger, kSecondLedger);
  writeFileSync(policy, readFileSync(fixturePath('policy_2026.cfg'), 'utf8')
    .replace(/^POLICY_VERSION=.*$/m, 'POLICY_VERSION=FY2026-r3').replace(/^MEAL_MAX_CENTS=.*$/m, 'MEAL_MAX_CENTS=8000'));
  try {
    // The same two imports by the command-line tool, into a database of its own.
    const db = join(cliDir, 'two.db');
    cli('audit', fixturePath('payroll-2026-sample.csv'), '--policy', fixturePath('policy_2026.cfg'), '--db', db);
    const second = cli('audit', ledger, '--policy', policy, '--db', db, '--append');
    const history = cli('history', db);
    const rejected = cli('rejected', db);
    const violations = cli('violations', db);

    await page.click('#append-input');
    await audit(page, ledger, policy);
    await page.click('#append-input');
    const f = await figures(page);
    assert.equal(await page.$eval('#message', (e) => e.hidden), true, await page.$eval('#message', (e) => e.textContent));
    const r = second.rows;
    assert.deepEqual([f.read, f.stored, f.duplicates, f['bad-cols'], f.dropped, f['replaced-earlier']],
      [r.read, r.stored, r.duplicate_ids, r.bad_cols, r.dropped_amounts, second.replaced_earlier].map(String));
    assert.deepEqual([r.read, r.stored, r.duplicate_ids, r.bad_cols, r.dropped_amounts, second.replaced_earlier], [7, 4, 1, 1, 1, 1]);
    assert.equal(f['adds-up'], 'Check: 4 + 1 + 1 + 1 = 7, the rows read ✓');
    assert.equal(f.rows, String(second.stored.rows));
    assert.equal(f.total, second.stored.total.toFixed(2));

    const imports = await tableObjects(page, '#history-view table');
    const fields = ['import id', 'mode', 'forced', 'ledger bytes', 'rows read', 'rows stored', 'duplicate ids', 'bad cols',
      'dropped amounts', 'multi line', 'replaced earlier', 'policy version', 'ledger sha256', 'ledger name'];
    assert.deepEqual(imports.map((i) => fields.map((k) => i[k])), history.map((h) => [h.import, h.mode, h.forced, h.bytes,
      h.read, h.stored, h.duplicate_ids, h.bad_cols, h.dropped, h.multi_line, h.replaced_earlier, h.policy, h.sha256,
      h.ledger.split('/').at(-1)].map(String)));

    await page.waitForFunction((n) => document.getElementById('not-stored-count').textContent === `${n} rows not stored as read` &&
      document.querySelectorAll('#not-stored-table tbody tr[aria-rowindex]').length === n, {}, rejected.length);
    const notStored = await tableObjects(page, '#not-stored-table table');
    assert.deepEqual(notStored.map((n) => [n.Import, n.Line, n['Last line'], n.Row, n.Reason, n.Detail, n.Text]),
      rejected.map((n) => [n.import, n.line, n.last_line, n.row, n.reason, n.detail, n.raw].map(String)));
    assert.ok(rejected.some((n) => n.reason === 'DUPLICATE_ID' && n.replaced_import === 1), 'a row of import 1 was replaced');

    await page.waitForFunction((n) => document.getElementById('violation-count').textContent === `${n} flagged rows` &&
      document.querySelectorAll('#violation-table tbody tr[aria-rowindex]').length === n, {}, violations.length);
    const shown = await tableObjects(page, '#violation-table table');
    assert.deepEqual(shown.map((v) => [v.Entry, v.Flag, v.Amount, v.Limit, v.Excess, v.Import]),
      violations.map((v) => [v.entry_id, v.flag, v.amount.toFixed(2), v.limit.toFixed(2), v.beyond.toFixed(2), String(v.import)]));
    // The meal ceiling of each row's own import: 90.00 under the first policy, 80.00 under the second.
    const meal = violations.filter((v) => v.flag === 'OVER_MEAL').map((v) => [v.entry_id, v.limit, v.import]);
    assert.deepEqual(meal, [['EXP-2026-0012', 90, 1], ['EXP-2026-0041', 80, 2], ['EXP-2026-0011', 80, 2]]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('screenshots at 1280x800 and 390 px wide; nothing wider than the phone', async () => {
  await page.setViewport({ width: 1280, height: 800 });
  await page.screenshot({ path: join(buildDir, 'page-1280.png'), fullPage: true });
  await page.screenshot({ path: join(buildDir, 'page-1280-top.png') });
  await page.setViewport({ width: 390, height: 844 });
  await page.waitForFunction(() => document.querySelector('svg.chart')?.viewBox.baseVal.width <= 390);
  await page.screenshot({ path: join(buildDir, 'page-390.png'), fullPage: true });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(overflow <= 390, `the page is ${overflow} px wide at 390`);
  await page.setViewport({ width: 1280, height: 800 });
});

test('keyboard: every control is reachable, labelled, and shows its focus', async () => {
  const unlabelled = await page.$$eval('input, select, textarea', (els) => els
    .filter((e) => !(e.labels?.length > 0) && !e.getAttribute('aria-label')).map((e) => e.id));
  assert.deepEqual(unlabelled, []);
  const reached = new Set();
  await page.bringToFront();
  await page.click('h1');
  for (let i = 0; i < 60; i++) {
    await page.keyboard.press('Tab');
    const info = await page.evaluate(() => {
      const e = document.activeElement;
      if (e === document.body || e === null) return null;
      const style = getComputedStyle(e);
      return { id: e.id || e.textContent.trim().slice(0, 30), outline: style.outlineStyle !== 'none' && style.outlineWidth !== '0px',
        why: [e.matches(':focus'), e.matches(':focus-visible'), document.hasFocus(), style.outlineStyle, style.outlineWidth].join(' ') };
    });
    if (info === null) continue; // past the last control, focus leaves the page
    reached.add(info.id);
    assert.ok(info.outline, `focus is visible on ${info.id}: ${info.why}`);
  }
  for (const id of ['ledger-input', 'policy-input', 'flag-filter', 'dept-filter', 'console-input', 'dl-image', 'remove-button']) {
    assert.ok(reached.has(id), `Tab reaches #${id}`);
  }
});

test('every request of the whole audit stayed on the page origin', () => {
  assert.ok(requests.length > 0);
  assert.ok(requests.some((u) => u.endsWith('.wasm')), 'the worker requests are seen too');
  const outside = requests.filter((u) => !u.startsWith(`${server.origin}/`) && !u.startsWith('blob:') && !u.startsWith('data:'));
  assert.deepEqual(outside, []);
  assert.deepEqual(refusedByPolicy, [], 'the page does nothing its own Content-Security-Policy refuses');
});

test('removing the audit leaves nothing in this browser', async () => {
  await page.click('#remove-button');
  await page.waitForFunction(() => /removed/.test(document.getElementById('message').textContent));
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  assert.equal(await page.$eval('#summary', (e) => e.hidden), true);
});
