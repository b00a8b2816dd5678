// The summary: what became of every row read (the counts add up to the
// rows read), then the stored audit's total and largest amount.
import { formatUnits } from '../cents.js';
import { el } from '../dom.js';

/**
 * The counts of the last import, from the trail's row when there is one,
 * else from the ledger check's account of the rows, else from the engine's
 * own summary (which does not tell duplicates from dropped amounts).
 */
export function importCounts(trailRow, report, summary) {
  if (trailRow) {
    return { read: trailRow.rows_read, stored: trailRow.rows_stored, duplicates: trailRow.duplicate_ids,
      badCols: trailRow.bad_cols, dropped: trailRow.dropped_amounts, name: trailRow.ledger_name };
  }
  const rows = report?.rows;
  if (rows && rows.read !== undefined) {
    return { read: rows.read, stored: rows.stored, duplicates: rows.duplicate_ids, badCols: rows.bad_cols,
      dropped: rows.dropped_amounts };
  }
  if (summary) {
    const rest = BigInt(summary.totalRows - summary.validRows - summary.badColRows);
    return { read: BigInt(summary.totalRows), stored: BigInt(summary.validRows), duplicates: null,
      badCols: BigInt(summary.badColRows), dropped: null, droppedOrDuplicates: rest };
  }
  return null;
}

function line(label, value, id, kind = 'count') {
  return el('tr', {}, el('th', { scope: 'row' }, label),
    el('td', { class: 'num', 'data-figure': id }, value === null ? '—' : kind === 'cents' ? formatUnits(value) : String(value)));
}

/** Renders the summary tables into host. */
export function renderSummary(host, counts, totals) {
  const parts = [];
  if (counts) {
    const rows = [line('Rows read', counts.read, 'read'), line('stored', counts.stored, 'stored')];
    if (counts.duplicates !== null) {
      rows.push(line('duplicate entry id (replaced an earlier row)', counts.duplicates, 'duplicates'));
    }
    rows.push(line('wrong column count', counts.badCols, 'bad-cols'));
    if (counts.dropped !== null) rows.push(line('dropped: empty or malformed amount', counts.dropped, 'dropped'));
    else rows.push(line('dropped or duplicate entry id', counts.droppedOrDuplicates, 'dropped'));
    const sum = [counts.stored, counts.duplicates, counts.badCols, counts.dropped ?? counts.droppedOrDuplicates]
      .reduce((a, b) => a + (b ?? 0n), 0n);
    const adds = sum === counts.read;
    parts.push(el('div', {}, el('table', { class: 'figures' },
      el('caption', {}, counts.name ? `Last import: ${counts.name}` : 'Last import'), el('tbody', {}, ...rows)),
    el('p', { class: adds ? 'hint' : 'message' },
      adds ? 'The counts under “Rows read” add up to it.' : `The counts add up to ${sum}, not to the ${counts.read} rows read.`)));
  }
  parts.push(el('div', {}, el('table', { class: 'figures' }, el('caption', {}, 'Stored audit'), el('tbody', {},
    line('Rows stored', totals.rows, 'rows'),
    line('Policy violations', totals.violations, 'violations'),
    line('Total', totals.sum, 'total', 'cents'),
    line('Largest amount', totals.max, 'largest', 'cents')))));
  host.replaceChildren(...parts);
}
