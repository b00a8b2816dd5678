// CSV for downloads: RFC 4180 (CRLF, fields quoted when they hold a comma,
// a quote or a line break) with the formula guard that the tool applies
// too: a cell beginning with =, +, -, @, a tab or a carriage return gets a
// leading ' so that a spreadsheet shows it as text instead of running it.

const kFormulaStart = new Set(['=', '+', '-', '@', '\t', '\r']);

/** One cell's text, guarded and quoted as needed. */
export function csvCell(value) {
  let s = value === null || value === undefined ? '' : String(value);
  if (s.length > 0 && kFormulaStart.has(s[0])) s = `'${s}`;
  return /[",\r\n]/.test(s) ? `"${s.replaceAll('"', '""')}"` : s;
}

/** The whole document: a header line, then one line per row. */
export function toCsv(columns, rows) {
  const lines = [columns.map(csvCell).join(',')];
  for (const row of rows) lines.push(row.map(csvCell).join(','));
  return `${lines.join('\r\n')}\r\n`;
}
