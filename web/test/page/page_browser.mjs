// What the page tests share: web/ served by python's http.server on
// 127.0.0.1 exactly as the README tells a user to serve it, chromium
// started through the module's browser-test set-up, and the page's own
// steps (choose files, run the audit, read the figures).
import { execFileSync, spawn } from 'node:child_process';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export { launch, newProfile, removeProfiles } from '../browser/browser.mjs';

export const root = fileURLToPath(new URL('../../../', import.meta.url));
export const nativeBuild = process.env.LEDGROVE_NATIVE_BUILD ?? join(root, 'build');
export const cliPath = join(nativeBuild, 'cli', 'ledgrove');
export const webDir = process.env.LEDGROVE_WEB_DIR ?? join(root, 'web');
export const buildDir = process.env.LEDGROVE_PAGE_OUT ?? join(root, 'build-wasm', 'page');
export const fixturePath = (name) => join(root, 'fixtures', name);
export const scratch = () => mkdtempSync(join(tmpdir(), 'ledgrove-page-'));

/** Serves webDir; resolves to {origin, close}. */
export function serve() {
  return new Promise((resolve, reject) => {
    const p = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0', '--directory', webDir],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    p.stdout.on('data', (d) => {
      out += d;
      const m = /port (\d+)/.exec(out);
      if (m) resolve({ origin: `http://127.0.0.1:${m[1]}`, close: () => p.kill() });
    });
    p.on('exit', (code) => reject(new Error(`http.server exited with ${code}: ${out}`)));
  });
}

/** Opens the page and waits until its engine has started. */
export async function openPage(browser, origin, { width = 1280, height = 800 } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  await page.bringToFront();
  page.on('pageerror', (e) => { page.errors = [...(page.errors ?? []), String(e)]; });
  await page.goto(`${origin}/page/`, { waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.ready === 'true' ||
    /could not start/.test(document.getElementById('storage-status').textContent), { timeout: 60_000 });
  return page;
}

/** Chooses the ledger and the policy and runs the audit; waits for its end. */
export async function audit(page, ledger, policy = 'policy_2026.cfg') {
  const path = (name) => (name.startsWith('/') ? name : fixturePath(name));
  if (policy) await (await page.$('#policy-input')).uploadFile(path(policy));
  await (await page.$('#ledger-input')).uploadFile(path(ledger));
  await page.waitForFunction(() => !document.getElementById('audit-button').disabled);
  await page.click('#audit-button');
  await page.waitForFunction(() => !document.body.classList.contains('busy') &&
    !document.getElementById('audit-button').disabled, { timeout: 600_000 });
}

/** The summary's figures as {id: text}. */
export function figures(page) {
  return page.$$eval('[data-figure]', (cells) => Object.fromEntries(cells.map((c) => [c.dataset.figure, c.textContent])));
}

/** A table's body rows as objects keyed by the header's texts. */
export function tableObjects(page, selector) {
  return page.$eval(selector, (table) => {
    const keys = [...table.querySelectorAll('thead th')].map((th) => th.textContent.replace(/[ ▲▼]+$/, ''));
    return [...table.querySelectorAll('tbody tr[aria-rowindex], tbody tr:not(.spacer):not(.loading)')]
      .filter((tr) => tr.cells.length === keys.length)
      .map((tr) => Object.fromEntries([...tr.cells].map((c, k) => [keys[k], c.textContent])));
  });
}

/** The department table as [[dept, rows, total, violations]]. */
export function deptRows(page) {
  return page.$$eval('#dept-table tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
}

/** The check driver's report on the fixtures, as its oracle works it out from the files alone. */
export const fixtureOracle = () => JSON.parse(execFileSync('python3', [join(root, 'tests/driver/report_oracle.py'),
  fixturePath('payroll-2026-sample.csv'), fixturePath('policy_2026.cfg'), 'page'], { encoding: 'utf8' }));

/** Cents as the page prints them. */
export const units = (cents) => `${BigInt(cents) / 100n}.${(BigInt(cents) % 100n).toString().padStart(2, '0')}`;

/** Asserts that the page shows the check driver's figures of the fixtures, departments and violations. */
export async function assertOracleFigures(page, oracle) {
  assert.equal(await page.$eval('#message', (e) => e.hidden), true, await page.$eval('#message', (e) => e.textContent));
  const f = await figures(page);
  assert.equal(f.read, String(oracle.total_rows));
  assert.equal(f.stored, String(oracle.valid_rows));
  assert.equal(f['bad-cols'], String(oracle.bad_col_rows));
  assert.equal(f.rows, String(oracle.valid_rows));
  assert.equal(f.violations, String(oracle.policy_violations));
  assert.equal(f.total, units(oracle.sum_cents));
  assert.equal(f.largest, units(oracle.max_cents));
  assert.deepEqual(await deptRows(page),
    oracle.departments.map((d) => [d.dept, String(d.rows), units(d.sum_cents), String(d.violations)]));
  assert.equal(await page.$eval('#violation-count', (e) => e.textContent), `${oracle.policy_violations} flagged rows`);
  return f;
}

export const readJson = (p) => JSON.parse(readFileSync(p, 'utf8'));

/** The command-line tool's JSON answer to `ledgrove ARGS --format json`. */
export function cli(...args) {
  return JSON.parse(execFileSync(cliPath, [...args, '--format', 'json'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }));
}

/** Records of RFC 4180 text, each an array of fields. */
export function parseCsv(text) {
  const records = [];
  let fields = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; i++; } else if (c === '"') quoted = false; else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { fields.push(field); field = ''; } else if (c === '\r' && text[i + 1] === '\n') {
      fields.push(field); records.push(fields); fields = []; field = ''; i++;
    } else field += c;
  }
  return records;
}
