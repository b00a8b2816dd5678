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
    transferLedgerBytes(db);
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

  /** The ledger check's report, or null when this build of the module has no check. */
  async check(bytes) {
    return this.maybeJson(['checkLedger', 'checkLedgerJson'], [bytes]);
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

  /** Imports a ledger; resolves to the module's summary of the import. */
  async importLedger(bytes, { replace, name, forced, onProgress }) {
    this.tableCache = null;
    return this.db.importLedger(bytes, { replace, name, force: forced, forced, onProgress });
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
      'rows_stored, duplicate_ids, bad_cols, dropped_amounts, policy_violations, sum_cents, policy_version, ' +
      'ledger_sha256 FROM imports ORDER BY import_id');
  }

  async departments() { return this.db.deptTotals(); }

  /** [[flag, count]] of the violations, for the chart and the filter. */
  async violationFlags() {
    return (await this.sql("SELECT policy_flag, COUNT(*) FROM expenses WHERE policy_flag <> 'OK' GROUP BY 1 ORDER BY 1")).rows;
  }

  // The WHERE of the violations a filter keeps, over `expenses e`.
  static violationWhere({ flag = '', dept = '' }) {
    const where = ["e.policy_flag <> 'OK'"];
    if (flag) where.push(`e.policy_flag = ${sqlString(flag)}`);
    if (dept) where.push(`e.dept = ${sqlString(dept)}`);
    return where.join(' AND ');
  }

  /** How many violations a filter keeps (without the trail's joins). */
  async violationCount(filter) {
    return (await this.sql(`SELECT COUNT(*) FROM expenses e WHERE ${AuditStore.violationWhere(filter)}`)).rows[0][0];
  }

  /**
   * The SELECT of violations with the limit that applied and the excess.
   * The limit comes from the policy its import recorded when the trail is
   * there, else from nothing (NULL).
   */
  async violationSql({ flag = '', dept = '', sort = 'row', desc = false } = {}) {
    const trail = await this.hasTrail();
    const limit = trail ? limitSql('i') : 'NULL';
    const from = trail
      ? 'expenses e LEFT JOIN expense_imports x ON x.entry_id = e.entry_id LEFT JOIN imports i ON i.import_id = x.import_id'
      : 'expenses e';
    const line = trail ? 'x.line_number' : 'NULL';
    const order = kViolationOrder[sort] ?? kViolationOrder.row;
    const excess = `CASE WHEN e.policy_flag = 'BELOW_MIN_RATE' THEN (${limit}) - e.amount_cents ` +
      `ELSE e.amount_cents - (${limit}) END`;
    return `SELECT ${line} AS line, e.entry_id, e.emp_code, e.dept, e.category, e.period, e.amount_cents, ` +
      `e.policy_flag, ${limit} AS limit_cents, ${excess} AS excess_cents, e.note FROM ${from} ` +
      `WHERE ${AuditStore.violationWhere({ flag, dept })} ORDER BY ${order.replaceAll('%', desc ? 'DESC' : 'ASC')}`;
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
   * Runs one statement of the user's, read-only: inside a savepoint that is
   * always rolled back, so nothing it does stays; one that changed rows is
   * refused. The module runs only the first statement of a text, so the
   * user's text cannot end the savepoint and then write.
   */
  async consoleQuery(text) {
    const changes = async () => (await this.db.query('SELECT total_changes()')).rows[0][0];
    const before = await changes();
    await this.db.query('SAVEPOINT page_console');
    let result;
    try {
      result = await this.db.query(text);
    } finally {
      await this.db.query('ROLLBACK TO page_console').catch(() => {});
      await this.db.query('RELEASE page_console').catch(() => {});
    }
    if ((await changes()) !== before) {
      throw new Error('statement would write: the console is read-only, and the stored audit was left as it was');
    }
    return result;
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

// Bytes go to the worker transferred, not copied: a structured copy of an
// 80 MB ledger holds the page's main thread for most of a second. The
// module posts its messages without a transfer list, so the page adds one
// for every whole buffer it hands over (the page never reuses them: it
// reads the file again for the next call). Without the hook the module's
// own post is used as it is.
function transferLedgerBytes(db) {
  const w = db.worker;
  if (typeof w?.post !== 'function') return;
  const post = w.post.bind(w);
  w.post = (message, transfer) => {
    if (transfer !== undefined && transfer.length > 0) return post(message, transfer);
    const whole = (message?.args ?? []).filter((a) => a instanceof Uint8Array && a.byteOffset === 0 &&
      a.byteLength === a.buffer.byteLength && a.byteLength > 0);
    return post(message, whole.map((a) => a.buffer));
  };
}

const kViolationOrder = {
  row: 'e.rowid %',
  line: 'line %, e.rowid',
  entry_id: 'e.entry_id %',
  dept: 'e.dept %, e.rowid',
  category: 'e.category %, e.rowid',
  amount_cents: 'e.amount_cents %, e.rowid',
  policy_flag: 'e.policy_flag %, e.rowid',
  limit_cents: 'limit_cents %, e.rowid',
  excess_cents: 'excess_cents %, e.rowid',
};

// The limit behind each flag, under the policy recorded in `imports` alias
// `i`: the minimum rate for BELOW_MIN_RATE, the category's ceiling for
// OVER_<CATEGORY>, and for OVER_TRAVEL in RND the travel ceiling plus the
// RND allowance.
function limitSql(i) {
  const ceilings = kPolicyKeyColumns
    .filter((c) => c.endsWith('_max_cents') && c !== 'travel_max_cents')
    .map((c) => `WHEN 'OVER_${c.slice(0, -'_max_cents'.length).toUpperCase()}' THEN ${i}.${c}`);
  return `CASE e.policy_flag WHEN 'BELOW_MIN_RATE' THEN ${i}.min_rate_cents ${ceilings.join(' ')} ` +
    `WHEN 'OVER_TRAVEL' THEN ${i}.travel_max_cents + CASE WHEN e.dept = 'RND' THEN ${i}.rnd_extra_travel_cents ELSE 0 END END`;
}

/** The policy recorded by an import row, as [key, cents] pairs. */
export function recordedPolicy(importRow) {
  return kPolicyKeyColumns.map((c) => [c.toUpperCase(), importRow[c]]);
}

export function rowObject(columns, row) {
  const o = {};
  columns.forEach((c, k) => { o[c] = row[k]; });
  return o;
}
