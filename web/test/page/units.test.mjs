// The page's pure modules in node: money printed from BigInt cents, CSV
// cells with the formula guard, and the summary's sum of the rows' fates.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatUnits } from '../../page/cents.js';
import { csvCell, toCsv } from '../../page/csv_out.js';
import { sqlString } from '../../page/sql_text.js';
import { addUp, importCounts } from '../../page/views/summary.js';

test('cents print as currency units with two decimals, exactly', () => {
  const cases = [
    [0n, '0.00'], [5n, '0.05'], [-5n, '-0.05'], [12802235n, '128022.35'], [100n, '1.00'],
    [9223372036854775807n, '92233720368547758.07'], [-9223372036854775808n, '-92233720368547758.08'],
    [2750000, '27500.00'],
  ];
  for (const [cents, text] of cases) assert.equal(formatUnits(cents), text, String(cents));
  assert.throws(() => formatUnits(1.5));
});

test('CSV cells: formula guard, then RFC 4180 quoting', () => {
  const cases = [
    ['plain', 'plain'], ['=SUM(A1)', "'=SUM(A1)"], ['+1', "'+1"], ['-2', "'-2"], ['@x', "'@x"],
    ['\tx', "'\tx"], ['\rx', `"'\rx"`], ['a,b', '"a,b"'], ['say "hi"', '"say ""hi"""'],
    ['=a,b', `"'=a,b"`], ['line\nbreak', '"line\nbreak"'], ['', ''], [null, ''], [42n, '42'], ['x=1', 'x=1'],
  ];
  for (const [value, cell] of cases) assert.equal(csvCell(value), cell, String(value));
  assert.equal(toCsv(['a', 'b'], [['1', '=2']]), "a,b\r\n1,'=2\r\n");
});

test('SQL text literals double their quotes', () => {
  assert.equal(sqlString("it's"), "'it''s'");
  assert.equal(sqlString("'; DROP TABLE expenses; --"), "'''; DROP TABLE expenses; --'");
});

test('the summary shows the fates of the rows read and whether they add up', () => {
  const trail = { rows_read: 40n, rows_stored: 34n, duplicate_ids: 1n, bad_cols: 2n, dropped_amounts: 3n, ledger_name: 'l.csv' };
  assert.deepEqual(addUp(importCounts(trail, null)), { sum: 40n, adds: true, text: '34 + 1 + 2 + 3 = 40' });
  const report = { rows: { read: 40n, stored: 34n, duplicate_ids: 0n, bad_cols: 2n, dropped_amounts: 3n } };
  assert.deepEqual(addUp(importCounts(null, report)), { sum: 39n, adds: false, text: '34 + 0 + 2 + 3 = 39' });
  assert.equal(importCounts(trail, report).name, 'l.csv', 'the trail row comes first');
  assert.equal(importCounts(null, { rows: {} }), null, 'no account, no counts');
});
