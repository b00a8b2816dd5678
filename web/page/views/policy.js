// The policy in force as a table: every limit in cents and in currency
// units (BigInt arithmetic only).
import { el, fillTable } from '../dom.js';

/** pairs: [[KEY, cents (BigInt or null)]], version: text or null. */
export function renderPolicy(table, sourceLine, pairs, version, source) {
  const rows = pairs.map(([key, cents]) => ({ key, cents, units: cents }));
  fillTable(table, [
    { key: 'key', label: 'Key', kind: 'key' },
    { key: 'cents', label: 'Cents', kind: 'count' },
    { key: 'units', label: 'Currency units', kind: 'cents' },
  ], rows, version ? `Policy version ${version}` : null);
  sourceLine.replaceChildren(el('span', {}, source));
}
