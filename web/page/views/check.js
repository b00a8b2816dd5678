// The ledger check's findings, as the library's check reports them:
// refusals (with the lines and text involved and what to do), warnings
// (what weakens the audit) and notes. Nothing here judges the ledger; the
// report says it all.
import { el } from '../dom.js';

/** A finding of the report, with its fields named as in JavaScript. */
function finding(f) {
  return {
    code: f.code ?? '',
    message: f.message ?? String(f.code ?? ''),
    line: f.line ?? null,
    lastLine: f.last_line ?? null,
    row: f.row ?? null,
    column: f.column ?? null,
    text: f.text ?? null,
    fix: f.fix ?? null,
    count: f.count ?? 1n,
    lines: f.lines ?? [],
  };
}

export const refusals = (report) => (report?.refusals ?? []).map(finding);
export const warnings = (report) => (report?.warnings ?? []).map(finding);
export const notes = (report) => (report?.notes ?? []).map(finding);

function where(f) {
  const parts = [];
  if (f.line !== null) parts.push(f.lastLine !== null && f.lastLine !== f.line ? `lines ${f.line}–${f.lastLine}` : `line ${f.line}`);
  if (f.row !== null) parts.push(`row ${f.row}`);
  if (f.column !== null) parts.push(`column ${f.column}`);
  return parts.join(', ');
}

const kShownLines = 20;

function findingItem(source, f) {
  const at = where(f);
  const more = f.lines.length > 0
    ? `${f.count} times, on lines ${f.lines.slice(0, kShownLines).join(', ')}${f.lines.length > kShownLines ? ', …' : ''}` : null;
  return el('li', { 'data-code': f.code },
    el('p', {}, el('strong', {}, `${source}${at ? `, ${at}` : ''}: `), f.message),
    more ? el('p', { class: 'hint' }, more) : null,
    f.text !== null ? el('pre', { class: 'raw' }, f.text) : null,
    f.fix !== null ? el('p', { class: 'fix' }, `What to do: ${f.fix}`) : null);
}

/**
 * Renders a refusal: why, where, the text, what to do, and, when going on
 * is possible, the button that imports anyway.
 */
export function renderRefusal(host, { title, source, list, onForce }) {
  host.replaceChildren(
    el('h3', {}, title),
    el('p', {}, 'Nothing was imported; the stored audit is as it was.'),
    el('ul', { class: 'findings' }, ...list.map((f) => findingItem(source, f))),
    onForce ? el('button', { type: 'button', class: 'danger', onclick: onForce },
      'Import anyway (the audit will record that it was forced)') : null);
  host.hidden = false;
}

// What weakens the audit, and the notes, as rows of a table (a report
// may hold thousands; the page lists them in a table that draws only the
// rows in view).
export const kFindingColumns = [
  { key: 'line', label: 'Line', kind: 'count' },
  { key: 'last_line', label: 'Last line', kind: 'count' },
  { key: 'row', label: 'Row', kind: 'count' },
  { key: 'message', label: 'Finding', kind: 'text' },
  { key: 'count', label: 'Times', kind: 'count' },
  { key: 'text', label: 'Text', kind: 'text' },
  { key: 'fix', label: 'What to do', kind: 'text' },
  { key: 'kind', label: 'Kind', kind: 'text' },
];

/** The report's warnings, then its notes, as rows in kFindingColumns' order. */
export function findingRows(report) {
  const row = (kind) => (f) => [f.line, f.lastLine, f.row, f.message, f.count, f.text, f.fix, kind];
  return [...warnings(report).map(row('weakens')), ...notes(report).map(row('note'))];
}
