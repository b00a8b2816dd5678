// The page's pure modules in node: money printed from BigInt cents, and
// CSV cells with the formula guard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatUnits } from '../../page/cents.js';
import { csvCell, toCsv } from '../../page/csv_out.js';
import { sqlString } from '../../page/sql_text.js';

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
