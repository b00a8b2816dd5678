// ledgrove in JavaScript: the expense-audit engine compiled to WebAssembly.
//
// Each Ledgrove runs its engine in a worker of its own (a dedicated module
// worker in browsers, a worker thread in node), so no call ever blocks the
// page. Calls on one Ledgrove run one at a time, in the order made.
//
// Money is always BigInt cents. Every failure rejects with a LedgroveError
// carrying the engine's code, the CSV line where there is one, and its text.
//
//   import { Ledgrove } from 'ledgrove-web';
//   const db = await Ledgrove.open('/audit.db', { vfs: 'opfs-sahpool' });
//   await db.loadPolicyText(policy);
//   const s = await db.importLedger(csvBytes, { onProgress: (p) => bar(p.done / p.total) });
//   for (const d of await db.deptTotals()) console.log(d.dept, d.sum_cents);
//   await db.close();
//
// Storage, chosen by the path and the VFS given to open:
//
//   null or ":memory:"   an in-memory database: gone when closed.
//   "/mem/<name>"        a file in the worker's memory: kept while the
//                        Ledgrove is open, gone when it is closed or the page
//                        reloads. Works in node.
//   "/idb/<name>"        a file kept in IndexedDB (browsers only). Safe when
//                        the promise of open, importLedger, queryWrite or
//                        close has resolved: its data is then in
//                        IndexedDB, written in one IndexedDB transaction, so
//                        a crash at any moment leaves the last resolved state
//                        or the one before it, never a mixture. A rejected
//                        import leaves the stored data as it was.
//   { vfs: "opfs-sahpool" } a file in the origin private file system, in a
//                        pool of OPFS files this Ledgrove holds exclusively
//                        while it is open (browsers only, any path). Safe when
//                        the promise of importLedger or queryWrite has resolved:
//                        SQLite's rollback journal and flushes make a commit
//                        durable, and a crash mid-import leaves the old audit
//                        or the new one. A second tab or worker asking for the
//                        pool while it is held is refused at once (code 4).
//                        Where there is no OPFS (node, the main thread) open
//                        fails with code 4.
//
// loadImage, as in the C library, moves the handle to an in-memory copy of
// the image: the stored file under "/idb/" or in OPFS is left as it was.

/** Codes of LedgroveError.code: the C interface's AUDIT_E_* without the sign. */
export declare const ErrorCode: Readonly<{
  /** a missing input: null data, an empty image, a closed database */
  MISSING_INPUT: 1;
  /** malformed CSV: an unclosed quote, a sum beyond 64 bits */
  MALFORMED_CSV: 2;
  /** the policy rejected the ledger: a negative amount */
  POLICY: 3;
  /** SQLite or the storage failed (open, SQL, image, IndexedDB, OPFS pool) */
  SQLITE: 4;
  /** a resource: memory for an image */
  RESOURCE: 5;
  /** anything else */
  OTHER: 99;
}>;

/** A failure reported by the engine. */
export declare class LedgroveError extends Error {
  readonly name: 'LedgroveError';
  /** One of ErrorCode. */
  readonly code: number;
  /** The CSV line of an import failure; 0 when there is none. */
  readonly line: number;
  /** SQLite's extended result code when SQLite failed, else 0. */
  readonly sqliteCode: number;
}

/** Counts and sums of one import. */
export interface ImportSummary {
  /** records after the header: stored, wrong column count and dropped */
  totalRows: number;
  /** rows stored in `expenses` */
  validRows: number;
  /** rows whose field count differs from the header's (kept in `bad_rows`) */
  badColRows: number;
  /** rows with a comma inside quotes */
  quotedCommaRows: number;
  /** stored rows over their category's ceiling or below the minimum rate */
  policyViolations: number;
  sumCents: bigint;
  /** largest stored amount; 0n when none */
  maxCents: bigint;
  /** the import's `import_id` in the audit trail's `imports` table (1n, 2n, ...) */
  importId: bigint;
}

/** One department, as the engine's department JSON names its fields. */
export interface DeptTotal {
  /** the department text exactly as stored */
  dept: string;
  rows: bigint;
  sum_cents: bigint;
  /** rows whose policy flag is not "OK" */
  violations: bigint;
}

/**
 * A JSON value as the module reads the engine's JSON: integers are BigInt
 * (so cents stay exact); numbers with a fraction or exponent are Number.
 */
export type JsonValue = null | boolean | bigint | number | string | JsonValue[] | { [key: string]: JsonValue };

/** The result of an SQL statement: column names and rows of values. */
export interface QueryResult {
  columns: string[];
  rows: JsonValue[][];
}

/** One finding of a check; fields other than code and message only where they apply. */
export interface Finding {
  code: string;
  message: string;
  row?: bigint;
  line?: bigint;
  last_line?: bigint;
  column?: string;
  fix?: string;
  text?: string;
  count?: bigint;
  lines?: bigint[];
}

/** The report of checkLedger: `refused` means an import would store something other than the ledger says. */
export interface LedgerReport {
  refused: boolean;
  refusals: Finding[];
  warnings: Finding[];
  notes: Finding[];
  file: { [key: string]: JsonValue };
  header: { names: string[]; match: 'in_order' | 'by_name' | 'positional' | 'unmatched'; columns: { [column: string]: bigint | null } };
  rows: { [count: string]: bigint };
  /** the first 1000 rows not stored as read: row, line, last_line, reason, detail, text */
  not_stored_as_read: JsonValue[];
  /** how many more rows were not stored as read */
  not_stored_unlisted: bigint;
}

/** The report of checkPolicy. */
export interface PolicyReport {
  refused: boolean;
  refusals: Finding[];
  warnings: Finding[];
}

/**
 * A ledger's bytes. A Blob (a File the user chose) is read by the worker
 * itself, straight into the engine's memory: the page's thread never holds
 * a copy. A Uint8Array or ArrayBuffer is copied to the worker, or handed
 * over with `transfer: true`. A string is sent as its UTF-8 encoding.
 */
export type LedgerData = Blob | Uint8Array | ArrayBuffer | string;

export interface OpenOptions {
  /** The SQLite VFS: "opfs-sahpool" in a browser's dedicated worker; default SQLite's own. */
  vfs?: string | null;
  /** Open read-only (default false). */
  readOnly?: boolean;
  /** Fail when the database file does not exist (default false: create it). */
  noCreate?: boolean;
}

export interface ImportOptions {
  /** Empty the stored audit first (default true); false merges into it. */
  replace?: boolean;
  /** The ledger's name as the user knows it (a file name), recorded in `imports.ledger_name`; default "". */
  name?: string | null;
  /** Record that the user overrode the ledger check's refusal (`imports.forced` = 1); default false. */
  forced?: boolean;
  /**
   * Hand the bytes' buffer to the worker instead of copying it (default
   * false). The caller's ArrayBuffer, the whole buffer behind a Uint8Array,
   * is then detached: its byteLength becomes 0. No effect for a Blob or a
   * string.
   */
  transfer?: boolean;
  /** Called now and then while the ledger is read, and once at the end. */
  onProgress?: ((progress: { done: number; total: number }) => void) | null;
}

export declare class Ledgrove {
  /**
   * Starts a worker and opens a database in it (see Storage above).
   * `readOnly`: never write (imports and image loads fail with code 4);
   * `noCreate`: a missing database file is an error, not a new database.
   * Rejects with code 4 when the database cannot be opened, with the
   * reason as the C library's audit_open gives it ("<path>: <SQLite's
   * message>").
   */
  static open(path?: string | null, options?: OpenOptions): Promise<Ledgrove>;

  readonly path: string | null;
  readonly vfs: string | null;

  /** The library's version (null before the library reports one) and SQLite's ("3.40.1"). */
  versions(): Promise<{ library: string | null; sqlite: string }>;

  /**
   * Imports a whole ledger (CSV bytes; a string is encoded as UTF-8) in one
   * transaction, with its audit trail: the tables `imports`,
   * `rows_not_stored` and `expense_imports`, written as the command-line
   * tool writes them (README, "The audit trail"). On failure nothing of it
   * is stored, trail included, and the previous audit stays: code 1, 2
   * (malformed), 3 (negative amount, with `line`) or 4.
   */
  importLedger(data: LedgerData, options?: ImportOptions): Promise<ImportSummary>;

  /**
   * Checks a ledger as an import would read it, against the current policy,
   * without importing anything or touching the database. The report says
   * whether an import would be refused (`refused`), with each finding's
   * code, row, line and message, the header's match and the row counts
   * (the C library's audit_check_ledger_json, parsed). `options`: lines of
   * "positional" or "columns=amount=Betrag,period=Monat". Code 1 for
   * options it cannot read.
   */
  checkLedger(data: LedgerData, options?: { options?: string | null; transfer?: boolean }): Promise<LedgerReport>;
  /** The same report as the engine's JSON text. */
  checkLedgerJson(data: LedgerData, options?: { options?: string | null; transfer?: boolean }): Promise<string>;
  /** Checks policy text as loadPolicyText would read it, changing nothing. */
  checkPolicy(text: string): Promise<PolicyReport>;
  /** The same report as the engine's JSON text. */
  checkPolicyJson(text: string): Promise<string>;

  /** Sets one policy key (exact name; unknown keys are ignored). */
  setPolicy(key: string, value: string | number | bigint): Promise<void>;
  /** Applies policy text ("KEY=VALUE" lines, '#' comments); resolves to the number of assignment lines. */
  loadPolicyText(text: string): Promise<number>;
  /** The travel ceiling in cents, without the RND allowance. */
  travelLimitCents(): Promise<bigint>;

  /** Department totals in byte order of the department text. Code 4 before any import. */
  deptTotals(): Promise<DeptTotal[]>;
  /** The engine's department JSON text, exactly as the C library writes it. */
  deptTotalsJson(): Promise<string>;
  /** Sum of the stored amounts. */
  totalCents(): Promise<bigint>;
  /** Number of stored rows. */
  rowCount(): Promise<bigint>;
  /**
   * Runs the first statement of `sql`, read-only, with `params` bound as
   * texts to ?1..?N (numbers and BigInts as their decimal text; SQLite
   * compares them with a number column as numbers). Never pasted into the
   * SQL. A statement that would write is refused with code 4 "statement
   * would write", as are transaction control, ATTACH, DETACH and every
   * PRAGMA statement (the pragma_* table functions read the same). A ?N
   * beyond the parameters given is NULL; more parameters than the statement
   * has fail (code 4). Parameters other than strings, finite numbers and
   * BigInts throw TypeError.
   */
  query(sql: string, params?: ReadonlyArray<string | number | bigint>): Promise<QueryResult>;
  /**
   * The same as strict JSON text (RFC 8259), exactly as the C library's
   * audit_query_json writes it: non-finite reals as null, reals with the
   * digits that read back the same double, text that is not UTF-8 with
   * each bad byte as U+FFFD, blobs as hexadecimal text.
   */
  queryJson(sql: string, params?: ReadonlyArray<string | number | bigint>): Promise<string>;
  /**
   * Runs the first statement of `sql` as given, writes included (the C
   * library's audit_query_sql_json); under "/idb/" its changes are stored
   * when the promise resolves. The one call of the module that runs SQL
   * which changes the database.
   */
  queryWrite(sql: string): Promise<QueryResult>;
  /** The same as the C library's audit_query_sql_json text. */
  queryWriteJson(sql: string): Promise<string>;
  /** The amounts stored by the last import or image load, in row order. */
  rowCents(): Promise<BigInt64Array>;

  /** The database as an SQLite database image. */
  exportImage(): Promise<Uint8Array>;
  /**
   * Replaces the database by an in-memory copy of an SQLite image (see the
   * note on loadImage above). Code 1 for an empty image, 4 for one SQLite
   * refuses or that has no `expenses` table.
   */
  loadImage(image: Blob | Uint8Array | ArrayBuffer, options?: { transfer?: boolean }): Promise<void>;

  /** Closes the database and ends the worker; later calls reject with code 1. */
  close(): Promise<void>;
}

/** The JSON reader the module uses: integers as BigInt. Throws SyntaxError. */
export declare function parseJsonExact(text: string): JsonValue;
