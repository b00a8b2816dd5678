// The page's store over the module in node: violations with the limit,
// excess and import the library's view gives, exactly what `ledgrove
// violations` shows; and for databases made before the view, or before
// the trail, the same rows with those left empty rather than guessed.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { Ledgrove } from '../../src/ledgrove.js';
import { AuditStore } from '../../page/audit_store.js';
import { cli, fixturePath, scratch } from './page_browser.mjs';

let db;
let store;
let expected;
const dir = scratch();

before(async () => {
  db = await Ledgrove.open(null);
  store = new AuditStore(db, 'memory', null);
  await db.loadPolicyText(readFileSync(fixturePath('policy_2026.cfg'), 'utf8'));
  await store.importLedger(readFileSync(fixturePath('payroll-2026-sample.csv')), { replace: true, name: 'sample.csv', forced: false });
  const file = join(dir, 'audit.db');
  cli('audit', fixturePath('payroll-2026-sample.csv'), '--policy', fixturePath('policy_2026.cfg'), '--db', file);
  expected = cli('violations', file);
});

after(async () => {
  await db?.close();
  rmSync(dir, { recursive: true, force: true });
});

const cents = (units) => BigInt(Math.round(units * 100));

async function shown() {
  store.tableCache = null;
  const r = await store.sql(await store.violationSql({}));
  const k = (c) => r.columns.indexOf(c);
  return r.rows.map((row) => [row[k('entry_id')], row[k('line')], row[k('limit_cents')], row[k('excess_cents')], row[k('import_id')]]);
}

test('violations: limit, excess and import as the command-line tool shows them; left empty without the view or the trail', async () => {
  const lines = (await store.sql('SELECT entry_id, line_number FROM expense_imports')).rows;
  const lineOf = new Map(lines.map(([id, line]) => [id, line]));
  const cases = [
    ['the view', null, (v) => [v.entry_id, lineOf.get(v.entry_id), cents(v.limit), cents(v.beyond), BigInt(v.import)]],
    ['a trail made before the view', 'DROP VIEW violations_explained', (v) => [v.entry_id, lineOf.get(v.entry_id), null, null, null]],
    ['no trail', 'DROP TABLE expense_imports', (v) => [v.entry_id, null, null, null, null]],
  ];
  for (const [what, change, row] of cases) {
    if (change) await db.queryWrite(change);
    assert.deepEqual(await shown(), expected.map(row), what);
  }
  assert.equal(expected.length, 13);
});
