// The page's one door to the engine. The engine runs in the module's own
// dedicated worker (../src/ledgrove.js); everything here only sends it
// messages and reads the stored audit back through SQL, so the page's
// main thread never does the audit's work.
//
// Storage: the audit lives in the origin's private file system through the
// "opfs-sahpool" VFS, so it is there again after a reload. Where that is
// missing (no OPFS, or another tab holds the pool) the store opens an
// in-memory database and says why in `notice`.
import { Ledgrove, parseJsonExact } from '../src/ledgrove.js';
import { sqlString } from './sql_text.js';

export const kDbPath = '/ledgrove-audit.db';
// The folder of OPFS files behind "opfs-sahpool" (the module's pool).
const kPoolFolder = '.ledgrove-opfs-pool';

const kPolicyKeyColumns = [
  'min_rate_cents', 'salary_max_cents', 'bonus_max_cents', 'overtime_max_cents', 'travel_max_cents',
  'meal_max_cents', 'lodging_max_cents', 'transit_max_cents', 'stipend_max_cents', 'training_max_cents',
  'rnd_extra_travel_cents',
];

export class AuditStore {
  /** Opens the stored audit, or an in-memory one with a notice. */
  static async open() {
    try {
      return new AuditStore(await Ledgrove.open(kDbPath, { vfs: 'opfs-sahpool' }), 'opfs', null);
    } catch (e) {
      const why = /in use by another tab/.test(e?.message ?? '')
        ? 'Another tab of this page holds the stored audit.'
        : 'This browser gives the page no private file storage (OPFS).';
      const db = await Ledgrove.open(null);
      return new AuditStore(db, 'memory', `${why} This audit works in memory only and is gone when the page closes.`);
    }
  }

  constructor(db, storage, notice) {
    this.db = db;
    this.storage = storage;
    this.notice = notice;
    this.tableCache = null;
  }

  /** Names of the tables in the database (cached until the next import). */
  async tables() {
    if (this.tableCache === null) {
      const r = await this.db.query("SELECT name FROM sqlite_master WHERE type IN ('table','view')");
      this.tableCache = new Set(r.rows.map((row) => row[0]));
    }
    return this.tableCache;
  }

  async hasTrail() { return (await this.tables()).has('imports'); }

  /** True when the database holds an audit (an import ran into it). */
  async hasAudit() {
    if (!(await this.tables()).has('expenses')) return false;
    const r = await this.db.query('SELECT (SELECT COUNT(*) FROM expenses) + (SELECT COUNT(*) FROM bad_rows)');
    const inTrail = (await this.hasTrail()) ? (await this.db.query('SELECT COUNT(*) FROM imports')).rows[0][0] : 0n;
    return r.rows[0][0] > 0n || BigInt(inTrail) > 0n;
  }

  async loadPolicyText(text) { return this.db.loadPolicyText(text); }

  /** The ledger check's report of a ledger (a File, which the engine's worker reads), or null without a check. */
  async check(file) {
    return this.maybeJson(['checkLedger', 'checkLedgerJson'], [file]);
  }

  /** The policy text's check, or null when this build of the module has none. */
  async checkPolicy(text) {
    return this.maybeJson(['checkPolicy', 'checkPolicyText', 'checkPolicyJson'], [text]);
  }

  // Calls the first of `names` the module has; JSON text is read exactly.
  async maybeJson(names, args) {
    const name = names.find((n) => typeof this.db[n] === 'function');
    if (name === undefined) return null;
    const r = await this.db[name](...args);
    return typeof r === 'string' ? parseJsonExact(r) : r;
  }

  /**
   * Imports a ledger (a File, which the engine's worker reads) with its
   * trail; resolves to the module's summary of the import.
   */
  async importLedger(file, { replace, name, forced, onProgress }) {
    this.tableCache = null;
    return this.db.importLedger(file, { replace, name, forced, onProgress });
  }

  /** Runs one statement of the page's own and returns {columns, rows}. */
  async sql(text) { return this.db.query(text); }

  /** The stored audit's totals, from the stored rows themselves. */
  async storedTotals() {
    const r = await this.sql(
      'SELECT COUNT(*), COALESCE(SUM(amount_cents),0), COALESCE(MAX(amount_cents),0), ' +
      "SUM(policy_flag <> 'OK'), (SELECT COUNT(*) FROM bad_rows) FROM expenses");
    const [rows, sum, max, violations, badCols] = r.rows[0];
    return { rows, sum, max, violations: violations ?? 0n, badCols };
  }

  /** The latest import's row of the trail, or null. */
  async lastImport() {
    if (!(await this.hasTrail())) return null;
    const r = await this.sql('SELECT * FROM imports ORDER BY import_id DESC LIMIT 1');
    return r.rows.length === 0 ? null : rowObject(r.columns, r.rows[0]);
  }

  async history() {
    if (!(await this.hasTrail())) return null;
    return this.sql('SELECT import_id, imported_at, ledger_name, ledger_bytes, mode, forced, rows_read, ' +
      'rows_stored, duplicate_ids, bad_cols, dropped_amounts, multi_line, replaced_earlier, policy_violations, ' +
      'sum_cents, policy_version, ledger_sha256 FROM imports ORDER BY import_id');
  }

  async departments() { return this.db.deptTotals(); }

  /** [[flag, count]] of the violations, for the chart and the filter. */
  async violationFlags() {
    return (await this.sql("SELECT policy_flag, COUNT(*) FROM expenses WHERE policy_flag <> 'OK' GROUP BY 1 ORDER BY 1")).rows;
  }

  // The WHERE of the violations a filter keeps, over `alias`.
  static violationWhere({ flag = '', dept = '' }, alias = 'e') {
    const where = [`${alias}.policy_flag <> 'OK'`];
    if (flag) where.push(`${alias}.policy_flag = ${sqlString(flag)}`);
    if (dept) where.push(`${alias}.dept = ${sqlString(dept)}`);
    return where.join(' AND ');
  }

  /** How many violations a filter keeps. */
  async violationCount(filter) {
    return (await this.sql(`SELECT COUNT(*) FROM expenses e WHERE ${AuditStore.violationWhere(filter)}`)).rows[0][0];
  }

  /**
   * The SELECT of violations with the limit that applied, the excess and
   * the import, as the library's view `violations_explained` gives them
   * under the policy each row's import recorded. A database made before
   * that view existed shows them empty; its line comes from the trail
   * where there is one.
   */
  async violationSql({ flag = '', dept = '', sort = 'row', desc = false } = {}) {
    const tables = await this.tables();
    const from = tables.has('violations_explained') ? 'violations_explained v'
      : '(SELECT e.*, NULL AS limit_cents, NULL AS excess_cents, NULL AS import_id, e.rowid AS stored_order ' +
        "FROM expenses e WHERE e.policy_flag <> 'OK') v";
    const trail = tables.has('expense_imports');
    const join = trail ? ' LEFT JOIN expense_imports x ON x.entry_id = v.entry_id' : '';
    const order = kViolationOrder[sort] ?? kViolationOrder.row;
    return `SELECT ${trail ? 'x.line_number' : 'NULL'} AS line, v.entry_id, v.emp_code, v.dept, v.category, v.period, ` +
      'v.amount_cents, v.policy_flag, v.limit_cents, v.excess_cents, v.import_id, v.note ' +
      `FROM ${from}${join} WHERE ${AuditStore.violationWhere({ flag, dept }, 'v')} ` +
      `ORDER BY ${order.replaceAll('%', desc ? 'DESC' : 'ASC')}`;
  }

  async count(selectSql) {
    return (await this.sql(`SELECT COUNT(*) FROM (${selectSql})`)).rows[0][0];
  }

  async page(selectSql, offset, limit) {
    return this.sql(`${selectSql} LIMIT ${Number(limit)} OFFSET ${Number(offset)}`);
  }

  /** Every row not stored as read: from the trail, else the engine's bad_rows. */
  async rowsNotStoredSql() {
    if (await this.hasTrail()) {
      return 'SELECT import_id, line_number, last_line, row_number, reason, detail, raw_text FROM rows_not_stored ' +
        'ORDER BY import_id, row_number';
    }
    return "SELECT NULL AS import_id, line_number, NULL AS last_line, row_number, reason, " +
      "col_count || ' fields' AS detail, NULL AS raw_text FROM bad_rows ORDER BY row_number";
  }

  async exportImage() { return this.db.exportImage(); }

  /**
   * Runs one statement of the user's. The module's queries are read-only:
   * one that would write (or change a transaction, attach a file, run a
   * pragma) is refused before it runs, and the stored audit stays as it was.
   */
  async consoleQuery(text) {
    try {
      return await this.db.query(text);
    } catch (e) {
      if (/statement would write/.test(e.message)) {
        e.message = 'statement would write: the console is read-only, and the stored audit was left as it was';
      }
      throw e;
    }
  }

  /** Closes the database and deletes every file of it from this browser. */
  async remove() {
    await this.db.close();
    if (this.storage !== 'opfs') return;
    const root = await navigator.storage.getDirectory();
    await root.removeEntry(kPoolFolder, { recursive: true });
  }

  async close() {
    await this.db.close();
  }
}

const kViolationOrder = {
  row: 'v.stored_order %',
  line: 'line %, v.stored_order',
  entry_id: 'v.entry_id %',
  dept: 'v.dept %, v.stored_order',
  category: 'v.category %, v.stored_order',
  amount_cents: 'v.amount_cents %, v.stored_order',
  policy_flag: 'v.policy_flag %, v.stored_order',
  limit_cents: 'v.limit_cents %, v.stored_order',
  excess_cents: 'v.excess_cents %, v.stored_order',
  import_id: 'v.import_id %, v.stored_order',
};

/** The policy recorded by an import row, as [key, cents] pairs. */
export function recordedPolicy(importRow) {
  return kPolicyKeyColumns.map((c) => [c.toUpperCase(), importRow[c]]);
}

export function rowObject(columns, row) {
  const o = {};
  columns.forEach((c, k) => { o[c] = row[k]; });
  return o;
}
