// The module in headless Chromium: what each storage back end keeps across a
// browser restart, a rejected ledger, a second tab, and the browser killed
// in the middle of an import into OPFS.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { root } from '../helpers.mjs';
import { generatedLedger, kill, launch, newProfile, openPage, removeProfiles } from './browser.mjs';
import { serve } from './server.mjs';

const kTrials = Number(process.env.BROWSER_KILL_TRIALS ?? 6);
const kBigRows = 150_000;
const kOpfs = ['/audit.db', 'opfs-sahpool'];
const kIdb = ['/idb/audit.db', null];
const kMem = ['/mem/audit.db', null];

let server;
before(async () => {
  server = await serve(root);
  server.put('/gen/big.csv', generatedLedger(kBigRows));
});
after(async () => {
  await server.close();
  removeProfiles();
});

// What the page sees of the database at `path` on `vfs`: its figures and
// integrity, or the error that opening or reading it gave.
function inspect(page, [path, vfs]) {
  return page.evaluate(async (path, vfs) => {
    const { Ledgrove } = window.ledgrove;
    let db;
    try {
      db = await Ledgrove.open(path, { vfs });
      const integrity = (await db.query('SELECT * FROM pragma_integrity_check')).rows[0][0];
      return { rows: String(await db.rowCount()), sum: String(await db.totalCents()), integrity };
    } catch (e) {
      return { error: e.message, code: e.code };
    } finally {
      await db?.close();
    }
  }, path, vfs);
}

// Imports `ledgerUrl` into the database and leaves it open (the import's
// promise having resolved is all the back end's promise needs).
function audit(page, [path, vfs], ledgerUrl = '/fixtures/payroll-2026-sample.csv') {
  return page.evaluate(async (path, vfs, ledgerUrl) => {
    const { Ledgrove } = window.ledgrove;
    const db = await Ledgrove.open(path, { vfs });
    (window.open_dbs ??= []).push(db);
    await db.loadPolicyText(await window.fetchText('/fixtures/policy_2026.cfg'));
    // As a page hands over a chosen file: a Blob the worker reads itself.
    const s = await db.importLedger(new Blob([await window.fetchBytes(ledgerUrl)]));
    return { rows: String(s.validRows), sum: String(s.sumCents) };
  }, path, vfs, ledgerUrl);
}

const kFixtureAudit = { rows: '34', sum: '12802235', integrity: 'ok' };

test('OPFS and IndexedDB audits survive a killed and restarted browser; /mem/ does not', async () => {
  const profile = newProfile();
  let browser = await launch(profile);
  let page = await openPage(browser, server.origin);
  for (const where of [kOpfs, kIdb, kMem]) await audit(page, where);
  await kill(browser);

  browser = await launch(profile);
  try {
    page = await openPage(browser, server.origin);
    assert.deepEqual(await inspect(page, kOpfs), kFixtureAudit);
    assert.deepEqual(await inspect(page, kIdb), kFixtureAudit);
    assert.deepEqual(await inspect(page, kMem), { error: 'no such table: expenses', code: 4 });
  } finally {
    await browser.close();
  }
});

test('a rejected ledger leaves the stored OPFS audit intact', async () => {
  const profile = newProfile();
  let browser = await launch(profile);
  const page = await openPage(browser, server.origin);
  await audit(page, kOpfs);
  const rejected = await page.evaluate(async () => {
    const db = window.open_dbs[0];
    const bad = await window.fetchBytes('/fixtures/bad-negative-rate.csv');
    return db.importLedger(bad).then(() => null, (e) => ({ code: e.code, message: e.message }));
  });
  assert.deepEqual(rejected, { code: 3, message: 'Negative rate -4500 cents at row 3 (line 4)' });
  await browser.close();

  browser = await launch(profile);
  try {
    assert.deepEqual(await inspect(await openPage(browser, server.origin), kOpfs), kFixtureAudit);
  } finally {
    await browser.close();
  }
});

test('a second tab asking for the OPFS pool is refused at once, and gets it once it is free', async () => {
  const browser = await launch(newProfile());
  try {
    const first = await openPage(browser, server.origin);
    await audit(first, kOpfs);
    const second = await openPage(browser, server.origin);
    const started = Date.now();
    const refused = await inspect(second, kOpfs);
    assert.equal(refused.code, 4);
    assert.match(refused.error, /in use by another tab or worker/);
    assert.ok(Date.now() - started < 10_000, 'the refusal took too long');
    await first.evaluate(() => window.open_dbs[0].close());
    assert.deepEqual(await inspect(second, kOpfs), kFixtureAudit);
  } finally {
    await browser.close();
  }
});

test(`the browser killed mid-import into OPFS leaves the old or the new audit (${kTrials} trials)`, async () => {
  const profile = newProfile();
  let browser = await launch(profile);
  let page = await openPage(browser, server.origin);
  // The first import into a fresh pool tells how long one takes.
  const started = Date.now();
  const full = await audit(page, kOpfs, '/gen/big.csv');
  const importMs = Date.now() - started;
  const bigAudit = { ...full, integrity: 'ok' };
  assert.equal(full.rows, String(kBigRows));
  await browser.close();

  const seen = { old: 0, new: 0 };
  for (let trial = 0; trial < kTrials; trial++) {
    browser = await launch(profile);
    page = await openPage(browser, server.origin);
    const before = await inspect(page, kOpfs);
    assert.ok([kFixtureAudit, bigAudit].some((a) => JSON.stringify(a) === JSON.stringify(before)),
      `trial ${trial}: found ${JSON.stringify(before)}`);
    seen[before.rows === '34' ? 'old' : 'new']++;
    // Import the other ledger and kill the browser somewhere inside it.
    const next = before.rows === '34' ? '/gen/big.csv' : '/fixtures/payroll-2026-sample.csv';
    page.evaluate((path, vfs, url) => {
      window.ledgrove.Ledgrove.open(path, { vfs }).then(async (db) => db.importLedger(await window.fetchBytes(url), { transfer: true }));
    }, ...kOpfs, next).catch(() => {});
    await new Promise((r) => setTimeout(r, 200 + Math.random() * importMs));
    await kill(browser);
  }
  browser = await launch(profile);
  try {
    const last = await inspect(await openPage(browser, server.origin), kOpfs);
    assert.ok([kFixtureAudit, bigAudit].some((a) => JSON.stringify(a) === JSON.stringify(last)), JSON.stringify(last));
  } finally {
    await browser.close();
  }
  console.log(`kill trials: ${kTrials}, import ${importMs} ms, audits found: ${seen.old} old, ${seen.new} new`);
});
