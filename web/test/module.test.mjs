// The module in node: the check driver's figures on the fixtures, JSON byte
// for byte the native library's, images across the two, and every error path.
import assert from 'node:assert/strict';
import { writeFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Ledgrove, LedgroveError } from '../src/ledgrove.js';
import { fixture, ledger, native, policyText, root, scratch, sqliteShell } from './helpers.mjs';

const kDepartments = [
  ['ENG', 5n, 4206000n, 2n], ['FIN', 5n, 3268530n, 2n], ['HR', 4n, 679275n, 1n], ['IT', 4n, 114890n, 2n],
  ['LEGAL', 3n, 639000n, 1n], ['OPS', 4n, 989540n, 1n], ['PEOPLE', 3n, 305000n, 1n], ['RND', 4n, 1962000n, 2n],
  ['eng', 1n, 340000n, 0n], ['rnd', 1n, 298000n, 1n],
].map(([dept, rows, sum_cents, violations]) => ({ dept, rows, sum_cents, violations }));

// Statements whose JSON must match the native library's byte for byte:
// every stored text and amount, the rejected rows, the facts, and values of
// each SQLite type (reals, NULL, a blob, text needing escapes).
const kSql = [
  'SELECT * FROM expenses ORDER BY rowid',
  'SELECT * FROM bad_rows',
  'SELECT key, value FROM audit_meta ORDER BY key',
  'SELECT dept, AVG(amount_cents) / 100.0 AS mean, MIN(note) FROM expenses GROUP BY dept',
  "SELECT NULL AS n, 1e300 * 10 AS big, -0.1 AS r, x'00ff41' AS b, 'a\"b\\c' || char(9, 10, 1) AS t",
];

async function auditedFixtures() {
  const db = await Ledgrove.open();
  await db.loadPolicyText(policyText());
  return db;
}

describe('the fixtures in memory', () => {
  let db;
  let summary;
  before(async () => {
    db = await auditedFixtures();
    summary = await db.importLedger(ledger());
  });
  after(() => db.close());

  test('the import gives the check driver figures', () => {
    assert.deepEqual(summary, {
      totalRows: 40, validRows: 34, badColRows: 2, quotedCommaRows: 8, policyViolations: 13,
      sumCents: 12802235n, maxCents: 2750000n, importId: 1n,
    });
  });

  test('department totals, totals and counts, with cents as BigInt', async () => {
    assert.deepEqual(await db.deptTotals(), kDepartments);
    assert.equal(await db.totalCents(), 12802235n);
    assert.equal(await db.rowCount(), 34n);
    const cents = await db.rowCents();
    assert.ok(cents instanceof BigInt64Array);
    assert.equal(cents.length, 34);
    assert.equal(cents.reduce((a, b) => a + b, 0n), 12802235n);
  });

  test('SQL results are parsed with exact integers', async () => {
    const r = await db.query('SELECT 9007199254740993 AS big, 2.5 AS real, NULL AS n, \'x\' AS t');
    assert.deepEqual(r, { columns: ['big', 'real', 'n', 't'], rows: [[9007199254740993n, 2.5, null, 'x']] });
  });

  test('parameters are bound, never pasted into the statement', async () => {
    const sql = 'SELECT entry_id, amount_cents FROM expenses WHERE dept = ?1 AND amount_cents > ?2 ORDER BY rowid';
    const bound = await db.query(sql, ['ENG', 500000n]);
    assert.ok(bound.rows.length > 0);
    assert.deepEqual(bound, await db.query(sql.replace('?1', "'ENG'").replace('?2', '500000')));
    assert.deepEqual((await db.query('SELECT COUNT(*) FROM expenses WHERE dept = ?1', ["x' OR 1=1 --"])).rows, [[0n]]);
    await assert.rejects(db.query('SELECT ?1', [null]), TypeError);
  });

  test('query never writes; queryWrite does', async () => {
    await assert.rejects(db.query("DELETE FROM expenses WHERE dept = 'eng'"), { code: 4, message: 'statement would write' });
    await assert.rejects(db.query('BEGIN'), { code: 4, message: 'statement would write' });
    assert.equal(await db.rowCount(), 34n);
    const written = await db.queryWrite("CREATE TABLE scratch AS SELECT * FROM expenses WHERE dept = 'eng'");
    assert.deepEqual(written, { columns: [], rows: [] });
    assert.deepEqual((await db.query('SELECT COUNT(*) FROM scratch')).rows, [[1n]]);
  });

  test('policy keys set one at a time', async () => {
    await db.setPolicy('TRAVEL_MAX_CENTS', 9999999);
    assert.equal(await db.travelLimitCents(), 9999999n);
  });

  test('the versions', async () => {
    const cmake = readFileSync(join(root, 'CMakeLists.txt'), 'utf8');
    const version = /project\(ledgrove VERSION ([0-9.]+)/.exec(cmake)[1];
    assert.deepEqual(await db.versions(), { library: version, sqlite: '3.40.1' });
  });

  test('progress events end with the whole ledger', async () => {
    const bytes = ledger();
    const events = [];
    await db.importLedger(bytes, { onProgress: (p) => events.push(p) });
    assert.ok(events.length >= 1);
    assert.deepEqual(events.at(-1), { done: bytes.length, total: bytes.length });
    for (const [i, e] of events.entries()) assert.ok(e.done <= e.total && (i === 0 || e.done >= events[i - 1].done));
  });
});

describe('byte for byte the native library', () => {
  const dir = scratch();
  const nativeDb = join(dir, 'native.db');
  let expected;
  let db;
  before(async () => {
    expected = native('import', join(root, 'fixtures/payroll-2026-sample.csv'),
      join(root, 'fixtures/policy_2026.cfg'), nativeDb, ...kSql);
    db = await auditedFixtures();
    await db.importLedger(ledger());
  });
  after(() => db.close());

  test('department JSON', async () => {
    assert.equal(await db.deptTotalsJson(), expected[0]);
  });

  for (const [i, sql] of kSql.entries()) {
    test(`SQL JSON of ${sql}`, async () => {
      assert.equal(await db.queryJson(sql), expected[i + 1]);
    });
  }

  test('a database written natively loads in the module', async () => {
    const other = await Ledgrove.open();
    try {
      await other.loadImage(readFileSync(nativeDb));
      assert.equal(await other.deptTotalsJson(), expected[0]);
      assert.equal(await other.queryJson(kSql[0]), expected[1]);
      assert.equal((await other.rowCents()).length, 34);
    } finally {
      await other.close();
    }
  });

  test('an image exported by the module loads natively and is intact', async () => {
    const image = await db.exportImage();
    assert.ok(image instanceof Uint8Array);
    const file = join(dir, 'from-module.db');
    writeFileSync(file, image);
    assert.equal(sqliteShell(file, 'PRAGMA integrity_check;'), 'ok');
    assert.deepEqual(native('load', file, kSql[0]), expected.slice(0, 2));
  });
});

// A second ledger for appending after the fixtures: an entry id of theirs
// corrected, a duplicate within itself, a short row and a third decimal.
const kCorrections = [
  'entry_id,emp_code,dept,category,period,amount,note',
  'EXP-2026-0001,E1001,ENG,SALARY,2026-01,8500.00,January salary corrected',
  'EXP-2026-9001,E9001,OPS,MEAL,2026-03,12.50,lunch',
  'EXP-2026-9001,E9001,OPS,MEAL,2026-03,13.50,lunch again',
  'EXP-2026-9002,E9002,OPS,MEAL,2026-03',
  'EXP-2026-9003,E9003,OPS,MEAL,2026-03,12.505,x',
  '',
].join('\n');

describe('imports through the audit trail', () => {
  const dir = scratch();
  const ledgers = [join(root, 'fixtures/payroll-2026-sample.csv'), join(dir, 'corrections.csv')];
  let db;
  const summaries = [];
  before(async () => {
    writeFileSync(ledgers[1], kCorrections);
    db = await auditedFixtures();
    for (const [i, path] of ledgers.entries()) {
      summaries.push(await db.importLedger(readFileSync(path), { replace: false, name: path, forced: i === 1 }));
    }
  });
  after(() => db.close());

  test('each import gets the next id', () => {
    assert.deepEqual(summaries.map((s) => s.importId), [1n, 2n]);
    assert.equal(summaries[0].validRows, 34);
  });

  test('the trail tables hold what the native library records for the same ledgers', async () => {
    // The time differs between the runs; forced is the module's own (checked below).
    const columns = (await db.query("SELECT name FROM pragma_table_info('imports') WHERE name NOT IN ('imported_at', 'forced')"))
      .rows.map(([name]) => name);
    assert.ok(columns.includes('ledger_sha256') && columns.includes('policy_version'));
    const sql = [
      `SELECT ${columns.join(', ')} FROM imports ORDER BY import_id`,
      'SELECT * FROM rows_not_stored ORDER BY import_id, row_number',
      'SELECT * FROM expense_imports ORDER BY entry_id',
      'SELECT * FROM expenses ORDER BY rowid',
    ];
    const expected = native('trail', join(root, 'fixtures/policy_2026.cfg'), join(dir, 'native.db'), ...ledgers,
      '--', ...sql);
    for (const [i, text] of sql.entries()) assert.equal(await db.queryJson(text), expected[i + 1], text);
    const reasons = await db.query('SELECT import_id, reason, COUNT(*) FROM rows_not_stored GROUP BY 1, 2 ORDER BY 1, 2');
    assert.deepEqual(reasons.rows, [
      [1n, 'AMOUNT_DECIMALS', 1n], [1n, 'BAD_AMOUNT', 2n], [1n, 'BAD_COLS', 2n], [1n, 'EMPTY_AMOUNT', 1n],
      [2n, 'AMOUNT_DECIMALS', 1n], [2n, 'BAD_COLS', 1n], [2n, 'DUPLICATE_ID', 2n],
    ]);
    const own = await db.query('SELECT forced, imported_at FROM imports ORDER BY import_id');
    assert.deepEqual(own.rows.map(([forced]) => forced), [0n, 1n]);
    for (const [, at] of own.rows) assert.match(at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  });
});

describe('ledger and policy checks', () => {
  test('the fixtures pass the check, as the native library reads them', async () => {
    const db = await auditedFixtures();
    try {
      const report = await db.checkLedger(ledger());
      assert.equal(report.refused, false);
      assert.equal(report.header.match, 'in_order');
      assert.equal(await db.checkLedgerJson(ledger()), native('check', join(root, 'fixtures/payroll-2026-sample.csv'),
        join(root, 'fixtures/policy_2026.cfg'))[0]);
      await assert.rejects(db.rowCount(), { code: 4 }); // nothing was imported
    } finally {
      await db.close();
    }
  });

  test('a ledger with renamed columns is refused, and read with a column map', async () => {
    const db = await Ledgrove.open();
    try {
      const renamed = 'id,emp_code,dept,category,period,Betrag,note\nA-1,E1,ENG,MEAL,2026-01,12.50,x\n';
      assert.equal((await db.checkLedger(renamed)).refused, true);
      const mapped = await db.checkLedger(renamed, { options: 'columns=entry_id=id,amount=Betrag\n' });
      assert.equal(mapped.refused, false);
      await assert.rejects(db.checkLedger(renamed, { options: 'sideways' }), (e) => e.code === 1 && /sideways/.test(e.message));
    } finally {
      await db.close();
    }
  });

  test('policy text with an unknown key gets a warning', async () => {
    const db = await Ledgrove.open();
    try {
      const report = await db.checkPolicy('APPROVER=x\nMEAL_MAX_CENTS=9000\n');
      assert.equal(report.refused, false);
      assert.ok(report.warnings.length >= 1);
    } finally {
      await db.close();
    }
  });
});

describe('ledger bytes on their way to the worker', () => {
  test('a Blob is read by the worker; transferred bytes are detached, copied ones kept', async () => {
    const db = await auditedFixtures();
    try {
      const expected = await db.checkLedgerJson(ledger());
      assert.equal(await db.checkLedgerJson(new Blob([ledger()])), expected);
      const copied = new Uint8Array(ledger());
      assert.equal(await db.checkLedgerJson(copied), expected);
      assert.equal(copied.byteLength, ledger().length);
      const given = new Uint8Array(ledger());
      assert.equal(await db.checkLedgerJson(given, { transfer: true }), expected);
      assert.equal(given.byteLength, 0);
      // A Blob in pieces, and an ArrayBuffer handed over.
      const half = ledger().length >> 1;
      const fromBlob = await db.importLedger(new Blob([ledger().subarray(0, half), ledger().subarray(half)]));
      assert.equal(fromBlob.sumCents, 12802235n);
      const buffer = new Uint8Array(ledger()).buffer;
      assert.deepEqual({ ...(await db.importLedger(buffer, { transfer: true })), importId: 0n }, { ...fromBlob, importId: 0n });
      assert.equal(buffer.byteLength, 0);
      const image = await db.exportImage();
      const other = await Ledgrove.open();
      await other.loadImage(new Blob([image]));
      assert.equal(await other.totalCents(), 12802235n);
      await other.close();
    } finally {
      await db.close();
    }
  });
});

describe('storage back ends in node', () => {
  test('"/mem/" keeps a file while its worker lives, and only then', async () => {
    const db = await Ledgrove.open('/mem/audit.db');
    await db.importLedger(ledger());
    assert.equal(await db.rowCount(), 34n);
    await db.close();
    const again = await Ledgrove.open('/mem/audit.db');
    try {
      await assert.rejects(again.rowCount(), { code: 4, message: 'no such table: expenses' });
    } finally {
      await again.close();
    }
  });
});

// [what, how to provoke it, code, message (a RegExp or exact text), line, SQLite's code]
const kFailures = [
  ['a negative amount', (db) => db.importLedger(fixture('bad-negative-rate.csv')), 3,
    'Negative rate -4500 cents at row 3 (line 4)', 4, 0],
  ['an unclosed quote', (db) => db.importLedger('entry_id,amount\nA,1.00\n"B,2.00\n'), 2, /quote/, 3, 0],
  ['an SQL syntax error', (db) => db.query('SELEC 1'), 4, 'near "SELEC": syntax error', 0, 1],
  ['department totals before any import', (db) => db.deptTotals(), 4, 'no such table: expenses', 0, 1],
  ['a total before any import', (db) => db.totalCents(), 4, 'no such table: expenses', 0, 1],
  ['an empty image', (db) => db.loadImage(new Uint8Array(0)), 1, 'empty .db buffer', 0, 0],
  ['bytes that are not a database', (db) => db.loadImage(new Uint8Array(100).fill(7)), 4, 'file is not a database', 0, 26],
];

describe('failures reject with the engine code and message', () => {
  for (const [what, provoke, code, message, line, sqliteCode] of kFailures) {
    test(what, async () => {
      const db = await Ledgrove.open();
      try {
        const err = await provoke(db).then(() => null, (e) => e);
        assert.ok(err instanceof LedgroveError, `${what} did not fail`);
        assert.ok(err instanceof Error);
        assert.equal(err.code, code);
        if (message instanceof RegExp) assert.match(err.message, message);
        else assert.equal(err.message, message);
        assert.equal(err.line, line);
        assert.equal(err.sqliteCode, sqliteCode);
      } finally {
        await db.close();
      }
    });
  }

  test('a rejected ledger leaves the stored audit as it was', async () => {
    const db = await Ledgrove.open('/mem/keep.db');
    try {
      await db.importLedger(ledger());
      await assert.rejects(db.importLedger(fixture('bad-negative-rate.csv')), { code: 3 });
      assert.equal(await db.totalCents(), 12802235n);
    } finally {
      await db.close();
    }
  });

  // [path, vfs, message]
  // [path, options of open, message]
  const kOpenFailures = [
    ['/a.db', { vfs: 'opfs-sahpool' }, /"opfs-sahpool" needs a dedicated worker/],
    ['/idb/a.db', {}, /"\/idb\/" need IndexedDB/],
    ['/no/such/dir/a.db', {}, /^\/no\/such\/dir\/a\.db: .*unable to open database file$/],
    ['/a.db', { vfs: 'no-such-vfs' }, /^\/a\.db: .*no such vfs: no-such-vfs$/],
    ['/mem/missing.db', { noCreate: true }, /^\/mem\/missing\.db: .*unable to open database file$/],
  ];
  for (const [path, options, message] of kOpenFailures) {
    test(`open ${path} with ${JSON.stringify(options)} fails with code 4`, async () => {
      await assert.rejects(Ledgrove.open(path, options), (e) => e instanceof LedgroveError && e.code === 4 &&
        message.test(e.message));
    });
  }

  test('a database opened read-only refuses an import', async () => {
    const db = await Ledgrove.open(null, { readOnly: true });
    try {
      await assert.rejects(db.importLedger(ledger()), { code: 4, message: 'attempt to write a readonly database' });
    } finally {
      await db.close();
    }
  });

  test('a closed database refuses calls', async () => {
    const db = await Ledgrove.open();
    await db.close();
    await assert.rejects(db.rowCount(), { code: 1, message: 'the database is closed' });
  });
});
