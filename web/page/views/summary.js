// The summary: what became of every row read, one line per fate, in the
// command-line tool's words, with the sum that shows they add up to the
// rows read; then the stored audit's total and largest amount.
import { formatUnits } from '../cents.js';
import { el } from '../dom.js';

// The fates of a row read, in the order and words of `ledgrove audit`.
const kFates = [
  ['stored', 'stored'],
  ['duplicates', 'duplicate entry id (replaced an earlier row)'],
  ['bad-cols', 'rejected: wrong column count'],
  ['dropped', 'dropped: empty or malformed amount'],
];

/**
 * The counts of the last import, from the trail's row when there is one,
 * else from the ledger check's account of the rows; null when neither is
 * there (the engine's own summary cannot tell duplicates from dropped
 * amounts, so it is not used).
 */
export function importCounts(trailRow, report) {
  if (trailRow) {
    return { read: trailRow.rows_read, stored: trailRow.rows_stored, duplicates: trailRow.duplicate_ids,
      'bad-cols': trailRow.bad_cols, dropped: trailRow.dropped_amounts, name: trailRow.ledger_name,
      append: trailRow.mode === 'append', replacedEarlier: trailRow.replaced_earlier };
  }
  const rows = report?.rows;
  if (rows?.read === undefined) return null;
  return { read: rows.read, stored: rows.stored, duplicates: rows.duplicate_ids, 'bad-cols': rows.bad_cols,
    dropped: rows.dropped_amounts, name: null, append: false, replacedEarlier: null };
}

/** The sum of the fates, and whether it is the rows read. */
export function addUp(counts) {
  const sum = kFates.reduce((a, [id]) => a + BigInt(counts[id]), 0n);
  return { sum, adds: sum === BigInt(counts.read),
    text: `${kFates.map(([id]) => String(counts[id])).join(' + ')} = ${sum}` };
}

function line(label, value, id, { kind = 'count', sub = false } = {}) {
  return el('tr', {}, el('th', { scope: 'row', class: sub ? 'sub' : null }, label),
    el('td', { class: 'num', 'data-figure': id }, kind === 'cents' ? formatUnits(value) : String(value)));
}

function countsTable(counts) {
  const check = addUp(counts);
  return el('div', {}, el('table', { class: 'figures' },
    el('caption', {}, counts.name ? `Last import: ${counts.name}` : 'Last import'),
    el('tbody', {}, line('Rows read', counts.read, 'read'),
      ...kFates.map(([id, label]) => line(label, counts[id], id, { sub: true })))),
  el('p', { class: check.adds ? 'adds-up' : 'adds-up message', 'data-figure': 'adds-up' }, check.adds
    ? `Check: ${check.text}, the rows read ✓`
    : `Check: ${check.text}, not the ${counts.read} rows read ✗ (the import is not fully accounted for)`),
  counts.append ? el('p', { class: 'adds-up' }, 'Added to the stored audit; rows of earlier imports replaced: ',
    el('span', { 'data-figure': 'replaced-earlier' }, String(counts.replacedEarlier)), '.') : null);
}

/** Renders the summary tables into host. */
export function renderSummary(host, counts, totals) {
  const parts = [];
  if (counts) parts.push(countsTable(counts));
  parts.push(el('div', {}, el('table', { class: 'figures' }, el('caption', {}, 'Stored audit'), el('tbody', {},
    line('Rows stored', totals.rows, 'rows'),
    line('Policy violations', totals.violations, 'violations'),
    line('Total', totals.sum, 'total', { kind: 'cents' }),
    line('Largest amount', totals.max, 'largest', { kind: 'cents' })))));
  host.replaceChildren(...parts);
}
