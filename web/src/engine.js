// One engine handle, driven through the library's C interface inside the
// worker that owns it. Every method is synchronous or resolves once its
// work is done (and, under "/idb/", stored); failures throw LedgroveError
// with the engine's code, line and message.
import { LedgroveError } from './errors.js';
import { Storage } from './storage.js';

const kMissingInput = 1;
const kSqliteFailure = 4;
const kResource = 5;
const kOther = 99;
const kLoadResultSize = 40; // AuditLoadResult: six uint32_t, two int64_t
const kImportAppend = 0x1; // AUDIT_IMPORT_APPEND
const kImportForced = 0x2; // AUDIT_IMPORT_FORCED
const kReasonSize = 512; // room for audit_open's reason
const kNoPool = 'cannot open: the VFS "opfs-sahpool" needs a dedicated worker of a browser with the origin private file system';

export class Engine {
  constructor(core) {
    this.core = core;
    this.storage = new Storage(core);
    this.handle = 0;
    this.path = null;
  }

  async open(path, vfs, flags) {
    if (this.handle !== 0) throw new LedgroveError('a database is already open in this worker', kOther);
    await this.storage.prepare(path, vfs);
    const c = this.core;
    const out = c._malloc(4 + kReasonSize);
    try {
      const rc = this.withStrings([path, vfs], (p, v) => c._audit_open(p, v, flags, out, out + 4, kReasonSize));
      if (rc !== 0) {
        const reason = this.storage.lacksPool(vfs) ? kNoPool : c.UTF8ToString(out + 4);
        this.storage.release();
        throw new LedgroveError(reason, -rc);
      }
      this.handle = c.HEAPU32[out >> 2];
    } finally {
      c._free(out);
    }
    this.path = path;
    await this.persist();
  }

  async close() {
    if (this.handle === 0) return;
    this.core._audit_destroy(this.handle);
    this.handle = 0;
    this.storage.release();
    await this.persist();
  }

  versions() {
    const c = this.core;
    return {
      library: c._audit_version ? c.UTF8ToString(c._audit_version()) : null,
      sqlite: c.UTF8ToString(c._audit_sqlite_version()),
    };
  }

  // Imports through the audit trail: the engine's tables and, in the same
  // transaction, the trail's `imports`, `rows_not_stored` and
  // `expense_imports`, as the command-line tool writes them.
  async importLedger(bytes, { replace, name, forced }, onProgress) {
    const c = this.core;
    const h = this.live();
    const [data, len] = await this.bytesIn(bytes);
    const hook = onProgress !== null;
    if (hook) {
      c.ledgroveProgress = onProgress;
      c._audit_set_progress_callback(h, c._ledgrove_web_progress_hook(), 0);
    }
    const flags = (replace ? 0 : kImportAppend) | (forced ? kImportForced : 0);
    const out = c._malloc(kLoadResultSize);
    try {
      const id = this.withStrings([name], (n) => c._audit_import_ledger(h, data, len, n, flags, out));
      if (id <= 0n) throw this.failure(Number(id));
      return { ...readLoadResult(c, out), importId: id };
    } finally {
      c._free(out);
      c._free(data);
      if (hook) {
        c._audit_set_progress_callback(h, 0, 0);
        c.ledgroveProgress = null;
      }
      await this.persist();
    }
  }

  setPolicy(key, value) {
    const rc = this.withStrings([key, String(value)], (k, v) => this.core._audit_set_policy_kv(this.live(), k, v));
    if (rc !== 0) throw this.failure(rc);
  }

  loadPolicyText(text) {
    const bytes = new TextEncoder().encode(text);
    const data = this.copyIn(bytes);
    try {
      const n = this.core._audit_load_policy_text(this.live(), data, bytes.length);
      if (n < 0) throw this.failure(n);
      return n;
    } finally {
      this.core._free(data);
    }
  }

  travelLimit() { return this.core._audit_get_travel_limit(this.live()); }

  deptTotalsJson() {
    const p = this.core._audit_query_dept_totals_json(this.live());
    if (p === 0) throw this.failure(-kSqliteFailure);
    return this.core.UTF8ToString(p);
  }

  // Read-only: the library refuses a statement that would write.
  queryJson(sql, params) {
    const c = this.core;
    return this.withStrings([sql, ...params], (s, ...texts) => {
      const array = c._malloc(4 * Math.max(1, texts.length));
      try {
        c.HEAPU32.set(texts, array >> 2);
        const p = c._audit_query_json(this.live(), s, array, texts.length);
        if (p === 0) throw this.failure(-kSqliteFailure);
        return c.UTF8ToString(p);
      } finally {
        c._free(array);
      }
    });
  }

  async queryWriteJson(sql) {
    try {
      const p = this.withStrings([sql], (s) => this.core._audit_query_sql_json(this.live(), s));
      if (p === 0) throw this.failure(-kSqliteFailure);
      return this.core.UTF8ToString(p);
    } finally {
      await this.persist();
    }
  }

  async checkLedgerJson(bytes, options) {
    const [data, len] = await this.bytesIn(bytes);
    try {
      const p = this.withStrings([options], (o) => this.core._audit_check_ledger_json(this.live(), data, len, o));
      if (p === 0) throw this.failure(-kMissingInput);
      return this.core.UTF8ToString(p);
    } finally {
      this.core._free(data);
    }
  }

  checkPolicyJson(text) {
    const bytes = new TextEncoder().encode(text);
    const data = this.copyIn(bytes);
    try {
      const p = this.core._audit_check_policy_json(this.live(), data, bytes.length);
      if (p === 0) throw this.failure(-kMissingInput);
      return this.core.UTF8ToString(p);
    } finally {
      this.core._free(data);
    }
  }

  totalCents() { return this.checkedNumber(this.core._audit_query_total_cents(this.live())); }

  rowCount() { return this.checkedNumber(this.core._audit_query_row_count(this.live())); }

  rowCents() {
    const c = this.core;
    const n = Number(c._audit_row_cents_count(this.live()));
    const p = c._audit_row_cents_ptr(this.handle);
    const out = new BigInt64Array(n);
    if (n > 0) out.set(new BigInt64Array(c.HEAPU8.buffer, p, n));
    return out;
  }

  exportImage() {
    const c = this.core;
    if (c._audit_export_db_bytes === undefined) {
      throw new LedgroveError('image export is not in this build of the library', kOther);
    }
    const lenPtr = c._malloc(8);
    try {
      const p = c._audit_export_db_bytes(this.live(), lenPtr);
      if (p === 0) throw this.failure(-kSqliteFailure);
      const len = c.HEAPU32[lenPtr >> 2];
      return c.HEAPU8.slice(p, p + len);
    } finally {
      c._free(lenPtr);
    }
  }

  async loadImage(bytes) {
    const [data, len] = await this.bytesIn(bytes);
    try {
      const rc = this.core._audit_load_db_bytes(this.live(), data, len);
      if (rc !== 0) throw this.failure(rc);
    } finally {
      this.core._free(data);
    }
  }

  // --- helpers ----------------------------------------------------------------

  live() {
    if (this.handle === 0) throw new LedgroveError('the database is closed', 1);
    return this.handle;
  }

  async persist() {
    if (this.storage.mirrored(this.path)) await this.storage.flushIdb();
  }

  // The error of the call that just failed with `rc` (a negative AUDIT_E_* value).
  failure(rc) {
    const c = this.core;
    const h = this.handle;
    const message = h !== 0 ? c.UTF8ToString(c._audit_last_error(h)) : 'the database is closed';
    const line = h !== 0 && c._audit_last_error_line ? c._audit_last_error_line(h) >>> 0 : 0;
    const sqliteCode = h !== 0 && c._audit_last_error_code ? c._audit_last_error_code(h) : 0;
    return new LedgroveError(message, -rc, line, sqliteCode);
  }

  // The totals return -1 both for a failure and for a real total of -1;
  // a statement that needs the table tells the two apart.
  checkedNumber(value) {
    if (value !== -1n) return value;
    this.queryJson('SELECT 1 FROM expenses LIMIT 0', []);
    return value;
  }

  // Bytes or a Blob into the module's memory, a Blob read piece by piece
  // straight into it (no second whole copy). Resolves to [pointer, length];
  // the caller frees the pointer.
  async bytesIn(data) {
    if (!(typeof Blob === 'function' && data instanceof Blob)) return [this.copyIn(data), data.length];
    const c = this.core;
    const size = data.size;
    if (size > 0xffffffff) throw new LedgroveError('a ledger or image of 4 GiB or more cannot be read', kResource);
    const p = c._malloc(Math.max(1, size));
    if (p === 0) throw new LedgroveError('out of memory', kResource);
    try {
      let at = 0;
      const reader = data.stream().getReader();
      for (let r = await reader.read(); !r.done; r = await reader.read()) {
        if (at + r.value.length > size) throw new LedgroveError('the file grew while it was read', kMissingInput);
        c.HEAPU8.set(r.value, p + at);
        at += r.value.length;
      }
      if (at !== size) throw new LedgroveError('the file shrank while it was read', kMissingInput);
      return [p, size];
    } catch (e) {
      c._free(p);
      throw e instanceof LedgroveError ? e : new LedgroveError(`cannot read the file: ${e?.message ?? e}`, kMissingInput);
    }
  }

  // Copies bytes into the module's memory; the caller frees the pointer.
  copyIn(bytes) {
    const p = this.core._malloc(Math.max(1, bytes.length));
    if (p === 0) throw new LedgroveError('out of memory', kResource);
    this.core.HEAPU8.set(bytes, p);
    return p;
  }

  // Calls fn with each string (null stays null) as a NUL-terminated copy.
  withStrings(strings, fn) {
    const c = this.core;
    const ptrs = strings.map((s) => {
      if (s === null || s === undefined) return 0;
      const n = c.lengthBytesUTF8(s) + 1;
      const p = c._malloc(n);
      c.stringToUTF8(s, p, n);
      return p;
    });
    try {
      return fn(...ptrs);
    } finally {
      for (const p of ptrs) if (p !== 0) c._free(p);
    }
  }
}

function readLoadResult(c, p) {
  const v = new DataView(c.HEAPU8.buffer, p, kLoadResultSize);
  return {
    totalRows: v.getUint32(0, true),
    validRows: v.getUint32(4, true),
    badColRows: v.getUint32(8, true),
    quotedCommaRows: v.getUint32(12, true),
    policyViolations: v.getUint32(16, true),
    sumCents: v.getBigInt64(24, true),
    maxCents: v.getBigInt64(32, true),
  };
}
