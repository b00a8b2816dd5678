// The audit page: wires the controls to the store (which talks to the
// engine's worker) and the views. Runs on the page's main thread and only
// ever waits for messages, so the page stays responsive while the engine
// works.
import { AuditStore, recordedPolicy } from './audit_store.js';
import { afterPaint, el, fillTable, show } from './dom.js';
import { downloadBlob, reportJson } from './downloads.js';
import { toCsv } from './csv_out.js';
import { formatUnits } from './cents.js';
import { renderSummary, importCounts } from './views/summary.js';
import { renderPolicy } from './views/policy.js';
import { findingRows, kFindingColumns, refusals, renderRefusal } from './views/check.js';
import { deptChart, flagChart } from './views/chart.js';
import { VirtualTable } from './virtual_table.js';
import { runConsole } from './views/console.js';
import { policyAsWritten } from './policy_file.js';

const $ = (id) => document.getElementById(id);

const state = {
  store: null,
  ledger: null, // {name, file}: the engine's worker reads the file itself, for each call
  policy: null, // {name, text}
  report: null, // the ledger check's report of the last ledger checked
  reportFor: null, // the ledger (state.ledger) that report is of
  summary: null, // the module's summary of the last import in this session
  busy: false,
  violationQuery: { flag: '', dept: '', sort: 'row', desc: false },
};

const kViolationColumns = [
  { key: 'line', label: 'Line', kind: 'count', sort: true },
  { key: 'entry_id', label: 'Entry', kind: 'text', sort: true },
  { key: 'emp_code', label: 'Employee', kind: 'text' },
  { key: 'dept', label: 'Dept', kind: 'text', sort: true },
  { key: 'category', label: 'Category', kind: 'text', sort: true },
  { key: 'period', label: 'Period', kind: 'text' },
  { key: 'amount_cents', label: 'Amount', kind: 'cents', sort: true },
  { key: 'policy_flag', label: 'Flag', kind: 'text', sort: true },
  { key: 'limit_cents', label: 'Limit', kind: 'cents', sort: true },
  { key: 'excess_cents', label: 'Excess', kind: 'cents', sort: true },
  { key: 'import_id', label: 'Import', kind: 'count', sort: true },
  { key: 'note', label: 'Note', kind: 'text' },
];

const kNotStoredColumns = [
  { key: 'import_id', label: 'Import', kind: 'count' },
  { key: 'line_number', label: 'Line', kind: 'count' },
  { key: 'last_line', label: 'Last line', kind: 'count' },
  { key: 'row_number', label: 'Row', kind: 'count' },
  { key: 'reason', label: 'Reason', kind: 'text' },
  { key: 'detail', label: 'Detail', kind: 'text' },
  { key: 'raw_text', label: 'Text', kind: 'text' },
];

let violationTable = null;
let notStoredTable = null;
let weakTable = null;

function setMessage(text) {
  $('message').textContent = text ?? '';
  show($('message'), Boolean(text));
}

function setBusy(busy) {
  state.busy = busy;
  $('audit-button').disabled = busy || state.ledger === null || state.store === null;
  $('remove-button').disabled = busy;
  document.body.classList.toggle('busy', busy);
}

// --- choosing files ---------------------------------------------------------

function looksLikeLedger(file, text) {
  if (/\.csv$/i.test(file.name)) return true;
  if (/\.(cfg|conf|policy)$/i.test(file.name)) return false;
  const first = text.slice(0, 4096).split(/\r?\n/, 1)[0];
  return (first.match(/,/g) ?? []).length >= 3;
}

async function takeFile(file, as = null) {
  // Only the head: a ledger may be large, and is read whole only when imported.
  const head = new TextDecoder().decode(await file.slice(0, 4096).arrayBuffer());
  const kind = as ?? (looksLikeLedger(file, head) ? 'ledger' : 'policy');
  if (kind === 'ledger') {
    state.ledger = { name: file.name, file };
    state.report = null;
    state.reportFor = null;
    $('ledger-name').textContent = `${file.name} (${file.size} bytes)`;
  } else {
    state.policy = { name: file.name, text: await file.text() };
    $('policy-name').textContent = `${file.name} (${file.size} bytes)`;
    showPolicyAsWritten();
  }
  show($('check-view'), false);
  setBusy(state.busy);
}

function showPolicyAsWritten() {
  const p = policyAsWritten(state.policy.text);
  renderPolicy($('policy-table'), $('policy-source'), p.pairs, p.version,
    `As written in ${state.policy.name}; the ledger check reads it the engine's way before anything is imported.`);
  show($('policy-view'));
}

function wireFiles() {
  $('ledger-input').addEventListener('change', (e) => e.target.files[0] && takeFile(e.target.files[0], 'ledger'));
  $('policy-input').addEventListener('change', (e) => e.target.files[0] && takeFile(e.target.files[0], 'policy'));
  const zone = document.body;
  zone.addEventListener('dragover', (e) => { e.preventDefault(); $('drop-zone').classList.add('over'); });
  zone.addEventListener('dragleave', () => $('drop-zone').classList.remove('over'));
  zone.addEventListener('drop', async (e) => {
    e.preventDefault();
    $('drop-zone').classList.remove('over');
    for (const f of e.dataTransfer.files) await takeFile(f);
  });
}

// --- the audit --------------------------------------------------------------

// `force` says which refusal the user chose to override ("Import anyway"):
// the policy file's, the ledger's, or both, one after the other.
async function runAudit(force = { policy: false, ledger: false }) {
  if (state.ledger === null || state.busy) return;
  performance.mark('ledgrove:audit-start');
  setBusy(true);
  setMessage(null);
  show($('check-view'), false);
  const ledger = state.ledger;
  try {
    if (!force.policy && !(await checkPolicy())) return;
    if (state.policy) await state.store.loadPolicyText(state.policy.text);
    if (!(await checkLedger(ledger, force))) return;
    performance.mark('ledgrove:import-start');
    state.summary = await importWithProgress(ledger, force.policy || force.ledger);
    performance.mark('ledgrove:import-end');
    await renderAudit();
    performance.mark('ledgrove:shown');
  } catch (e) {
    const where = e?.line ? ` (line ${e.line})` : '';
    setMessage(`${ledger.name}${where}: ${e?.message ?? e}. Nothing was imported; the stored audit is as it was.`);
  } finally {
    show($('progress-view'), false);
    setBusy(false);
  }
}

// The policy file's check, where the module has one: false when it refused.
async function checkPolicy() {
  if (!state.policy) return true;
  const report = await state.store.checkPolicy(state.policy.text);
  if (report === null || report.refused !== true) return true;
  renderRefusal($('check-view'), { title: 'The policy file would not set the policy it says',
    source: state.policy.name, list: refusals(report), onForce: () => runAudit({ policy: true, ledger: false }) });
  return false;
}

// The ledger check: false when it refused the ledger (the refusal is
// shown). It runs also when the user goes on past a refusal, for its
// account of the rows, unless this very ledger's report is at hand.
async function checkLedger(ledger, force) {
  if (!force.ledger || state.reportFor !== ledger) {
    state.report = await state.store.check(ledger.file);
    state.reportFor = ledger;
  }
  const report = state.report;
  if (report === null) return true;
  const mapped = report.header?.match === 'by_name';
  if ((report.refused !== true || force.ledger) && !mapped) return true;
  const list = refusals(report);
  if (mapped) {
    list.push({ code: 'COLUMNS_BY_NAME', message: 'The header names the columns in another order.', line: 1, lastLine: 1,
      row: null, column: null, text: null, count: 1n, lines: [],
      fix: 'Save the ledger with its columns in the order entry_id,emp_code,dept,category,period,amount,note, ' +
        'or import it with the ledgrove tool, which maps the columns by name.' });
  }
  // A ledger whose columns stand elsewhere cannot be forced: read by
  // position, its amounts would be other columns.
  renderRefusal($('check-view'), { title: 'The ledger check refused this ledger', source: ledger.name, list,
    onForce: mapped ? null : () => runAudit({ policy: force.policy, ledger: true }) });
  return false;
}

async function importWithProgress(ledger, forced) {
  const bar = $('import-progress');
  const text = $('progress-text');
  bar.value = 0;
  text.textContent = '';
  show($('progress-view'));
  let last = 0;
  return state.store.importLedger(ledger.file, {
    replace: !$('append-input').checked,
    name: ledger.name,
    forced,
    onProgress: ({ done, total }) => {
      const now = performance.now();
      if (now - last < 50 && done < total) return;
      last = now;
      bar.max = Number(total) || 1;
      bar.value = Number(done);
      text.textContent = `${Math.floor((Number(done) * 100) / (Number(total) || 1))} %`;
    },
  });
}

// --- showing the stored audit ------------------------------------------------

// The views are drawn one after another, each shown as soon as it is
// drawn, with a frame between them: after an import of a million rows,
// drawing them all in one go holds the main thread for most of a second.
async function renderAudit() {
  const { store } = state;
  const trailRow = await store.lastImport();
  const totals = await store.storedTotals();
  renderSummary($('summary-view'), importCounts(trailRow, state.report), totals);
  if (trailRow) {
    renderPolicy($('policy-table'), $('policy-source'), recordedPolicy(trailRow), trailRow.policy_version,
      `In force for import ${trailRow.import_id} (${trailRow.ledger_name}), as the database recorded it.`);
    show($('policy-view'));
  }
  await showSection('summary');
  performance.mark('ledgrove:summary-shown');
  await renderDepartments();
  await showSection('departments');
  performance.mark('ledgrove:departments-shown');
  await renderViolations();
  await showSection('violations');
  performance.mark('ledgrove:violations-shown');
  await renderNotStored();
  await showSection('not-stored');
  await renderHistory();
  await showSection('history');
  for (const id of ['console', 'downloads']) show($(id));
}

const kSections = ['summary', 'departments', 'violations', 'not-stored', 'history', 'console', 'downloads'];

async function showSection(id) {
  show($(id));
  await afterPaint();
}

async function renderDepartments() {
  const depts = await state.store.departments();
  fillTable($('dept-table'), [
    { key: 'dept', label: 'Department', kind: 'text' },
    { key: 'rows', label: 'Rows', kind: 'count' },
    { key: 'sum_cents', label: 'Total', kind: 'cents' },
    { key: 'violations', label: 'Violations', kind: 'count' },
  ], depts, `${depts.length} departments`);
  const flags = await state.store.violationFlags();
  state.charts = { depts, flags };
  drawCharts();
  fillSelect($('flag-filter'), 'all flags', flags);
  fillSelect($('dept-filter'), 'all departments', depts.filter((d) => d.violations > 0n).map((d) => [d.dept, d.violations]));
}

// Drawn at the width they get, so that their text keeps its size on a
// phone. The width is the one the browser last reported (reading it
// while drawing would force a layout).
function drawCharts() {
  if (!state.charts || state.mainWidth === undefined) return;
  const width = Math.max(320, Math.min(560, state.mainWidth - 8));
  if (width === state.charts.width) return;
  state.charts.width = width;
  $('chart-view').replaceChildren(
    el('figure', {}, el('figcaption', {}, 'Total per department; hatched bars and ⚑ mark departments with violations'),
      deptChart(state.charts.depts, width)),
    el('figure', {}, el('figcaption', {}, 'Violations by policy flag'), flagChart(state.charts.flags, width)));
}

function fillSelect(select, allLabel, entries) {
  const keep = select.value;
  select.replaceChildren(el('option', { value: '' }, allLabel),
    ...entries.map(([v, n]) => el('option', { value: v }, `${v} (${n})`)));
  select.value = entries.some(([v]) => v === keep) ? keep : '';
}

async function renderViolations() {
  const q = state.violationQuery;
  q.flag = $('flag-filter').value;
  q.dept = $('dept-filter').value;
  const sql = await state.store.violationSql(q);
  const count = await state.store.violationCount(q);
  violationTable.setSort(q.sort === 'row' ? null : q.sort, q.desc);
  violationTable.setSource(count, async (offset, limit) => (await state.store.page(sql, offset, limit)).rows);
  $('violation-count').textContent = `${count} flagged rows`;
}

function sortViolations(key) {
  const q = state.violationQuery;
  q.desc = q.sort === key ? !q.desc : false;
  q.sort = key;
  renderViolations().catch(showError);
}

async function renderNotStored() {
  const sql = await state.store.rowsNotStoredSql();
  const count = await state.store.count(sql);
  $('not-stored-count').textContent = `${count} rows not stored as read`;
  notStoredTable.setSource(count, async (offset, limit) => (await state.store.page(sql, offset, limit)).rows);
  if (state.report) {
    const rows = findingRows(state.report);
    $('weak-count').textContent = rows.length === 0
      ? `The ledger check found nothing in ${state.ledger.name} that weakens the audit.`
      : `${rows.length} findings of the ledger check of ${state.ledger.name}`;
    weakTable.setSource(rows.length, async (offset, limit) => rows.slice(offset, offset + limit));
    show($('weak-table'), rows.length > 0);
  } else {
    $('weak-count').textContent = (await state.store.hasTrail())
      ? 'The ledger check runs before each import; the stored audit records how many records spanned several lines ' +
        '(see the import history).'
      : 'Shown after a ledger is checked in this page.';
    weakTable.setSource(0, async () => []);
    show($('weak-table'), false);
  }
}

async function renderHistory() {
  const h = await state.store.history();
  if (h === null) {
    $('history-view').replaceChildren(el('p', { class: 'hint' }, 'This database keeps no import history.'));
    return;
  }
  const table = el('table');
  fillTable(table, h.columns.map((c) => ({ key: c, label: c.replaceAll('_', ' '),
    kind: c.endsWith('_cents') ? 'cents' : ['ledger_name', 'imported_at', 'mode', 'policy_version', 'ledger_sha256'].includes(c) ? 'text' : 'count' })), h.rows);
  $('history-view').replaceChildren(el('div', { class: 'scroll' }, table));
}

// --- downloads and removal --------------------------------------------------

async function download(kind) {
  const { store } = state;
  if (kind === 'image') {
    downloadBlob(new Blob([await store.exportImage()], { type: 'application/vnd.sqlite3' }), 'ledgrove-audit.db');
  } else if (kind === 'violations') {
    const r = await store.sql(await store.violationSql(state.violationQuery));
    downloadBlob(csvBlob(r), 'violations.csv');
  } else if (kind === 'not-stored') {
    downloadBlob(csvBlob(await store.sql(await store.rowsNotStoredSql())), 'rows-not-stored.csv');
  } else if (kind === 'report') {
    downloadBlob(new Blob([await reportJson(store, state)], { type: 'application/json' }), 'ledgrove-report.json');
  }
}

// Amount columns go out in currency units with two decimals, as shown.
function csvBlob(result) {
  const cents = result.columns.map((c) => c.endsWith('_cents'));
  const rows = result.rows.map((r) => r.map((v, k) => (cents[k] && v !== null ? formatUnits(v) : v)));
  const columns = result.columns.map((c) => c.replace(/_cents$/, ''));
  return new Blob([toCsv(columns, rows)], { type: 'text/csv' });
}

async function removeAudit() {
  // eslint-disable-next-line no-alert
  if (!window.confirm('Remove this audit and its files from this browser? This cannot be undone.')) return;
  setBusy(true);
  try {
    await state.store.remove();
    state.store = null;
    state.summary = null;
    state.report = null;
    for (const id of kSections) show($(id), false);
    await openStore();
    setMessage('The audit was removed from this browser.');
  } catch (e) {
    showError(e);
  } finally {
    setBusy(false);
  }
}

function showError(e) { setMessage(String(e?.message ?? e)); }

// --- start ----------------------------------------------------------------

async function openStore() {
  state.store = await AuditStore.open();
  const status = $('storage-status');
  status.textContent = state.store.storage === 'opfs'
    ? 'Stored in this browser’s private storage for this page (OPFS): it is here again after a reload.'
    : state.store.notice;
  status.classList.toggle('warn', state.store.storage !== 'opfs');
  document.body.dataset.storage = state.store.storage;
  if (await state.store.hasAudit()) await renderAudit();
}

async function start() {
  violationTable = new VirtualTable($('violation-table'), { columns: kViolationColumns, label: 'Violations', onSort: sortViolations });
  notStoredTable = new VirtualTable($('not-stored-table'), { columns: kNotStoredColumns, label: 'Rows not stored' });
  weakTable = new VirtualTable($('weak-table'), { columns: kFindingColumns, label: 'Rows that weaken the audit' });
  wireFiles();
  $('audit-button').addEventListener('click', () => runAudit());
  $('flag-filter').addEventListener('change', () => renderViolations().catch(showError));
  $('dept-filter').addEventListener('change', () => renderViolations().catch(showError));
  $('console-form').addEventListener('submit', (e) => {
    e.preventDefault();
    runConsole(state.store, $('console-input').value, $('console-result'), $('console-message'));
  });
  for (const [id, kind] of [['dl-image', 'image'], ['dl-violations', 'violations'], ['dl-not-stored', 'not-stored'], ['dl-report', 'report']]) {
    $(id).addEventListener('click', () => download(kind).catch(showError));
  }
  $('remove-button').addEventListener('click', removeAudit);
  new ResizeObserver(([entry]) => {
    state.mainWidth = entry.contentRect.width;
    drawCharts();
  }).observe($('main'));
  try {
    await openStore();
  } catch (e) {
    $('storage-status').textContent = `The engine could not start: ${e?.message ?? e}`;
    return;
  } finally {
    setBusy(false);
  }
  document.body.dataset.ready = 'true';
}

start();
