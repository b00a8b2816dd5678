// The SQL console: one statement, run read-only, its result as a table.
import { el, fillTable, sqlColumnKind } from '../dom.js';

const kMaxRows = 1000;

export async function runConsole(store, sql, host, message) {
  message.hidden = true;
  host.replaceChildren(el('p', { class: 'hint' }, 'Running…'));
  try {
    const r = await store.consoleQuery(sql);
    const shown = r.rows.slice(0, kMaxRows);
    const table = fillTable(el('table'), r.columns.map((c, k) => ({ key: c, label: c, kind: sqlColumnKind(c, shown, k) })), shown,
      r.rows.length > kMaxRows ? `first ${kMaxRows} of ${r.rows.length} rows` : `${r.rows.length} rows`);
    host.replaceChildren(el('div', { class: 'scroll' }, table));
  } catch (e) {
    host.replaceChildren();
    message.textContent = String(e?.message ?? e);
    message.hidden = false;
  }
}
