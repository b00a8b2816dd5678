// ledgrove in JavaScript: the expense-audit engine compiled to WebAssembly,
// running in a worker of its own so that a page never freezes. Works in a
// browser (dedicated module worker) and in node (worker thread). See
// ledgrove.d.ts for the API and what each storage back end promises.
import { LedgroveError, ErrorCode } from './errors.js';
import { parseJsonExact } from './json.js';

export { LedgroveError, ErrorCode, parseJsonExact };

const isNode = typeof process === 'object' && typeof process.versions?.node === 'string';
const workerUrl = new URL('./worker.js', import.meta.url);

async function spawnWorker() {
  if (isNode) {
    const { Worker } = await import('node:worker_threads');
    const w = new Worker(workerUrl);
    return {
      post: (m, t) => w.postMessage(m, t),
      listen: (onMessage, onError) => { w.on('message', onMessage); w.on('error', onError); },
      terminate: () => w.terminate(),
    };
  }
  const w = new Worker(workerUrl, { type: 'module' });
  return {
    post: (m, t) => w.postMessage(m, t),
    listen: (onMessage, onError) => {
      w.onmessage = (e) => onMessage(e.data);
      w.onerror = (e) => { e.preventDefault?.(); onError(new Error(e.message || 'worker failed to start')); };
    },
    terminate: () => w.terminate(),
  };
}

function toBytes(data) {
  if (typeof data === 'string') return new TextEncoder().encode(data);
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError('expected a Blob, a Uint8Array, an ArrayBuffer or a string');
}

// Bytes on their way to the worker, and the buffers to hand over with them:
// a Blob (a File) goes as it is and the worker reads it; a string's encoding
// is ours to give; the caller's own bytes are copied unless it asked to
// transfer their buffer (which detaches it).
function outgoing(data, transfer) {
  if (typeof Blob === 'function' && data instanceof Blob) return [data, []];
  const bytes = toBytes(data);
  const give = typeof data === 'string' || (transfer && bytes.buffer instanceof ArrayBuffer);
  return [bytes, give ? [bytes.buffer] : []];
}

const kOpenReadOnly = 0x1; // AUDIT_OPEN_READONLY
const kOpenNoCreate = 0x2; // AUDIT_OPEN_NOCREATE

// Query parameters as the library binds them: texts.
function paramTexts(params) {
  if (!Array.isArray(params)) throw new TypeError('query parameters must be an array');
  return params.map((v, i) => {
    if (typeof v === 'string') return v;
    if (typeof v === 'bigint' || (typeof v === 'number' && Number.isFinite(v))) return String(v);
    throw new TypeError(`query parameter ${i + 1} must be a string, a finite number or a BigInt`);
  });
}

export class Ledgrove {
  /**
   * Opens a database in a new worker. See ledgrove.d.ts.
   * @param {string|null} [path]
   * @param {{vfs?: string|null, readOnly?: boolean, noCreate?: boolean}} [options]
   */
  static async open(path = null, { vfs = null, readOnly = false, noCreate = false } = {}) {
    const db = new Ledgrove(await spawnWorker(), path, vfs);
    const flags = (readOnly ? kOpenReadOnly : 0) | (noCreate ? kOpenNoCreate : 0);
    try {
      await db.call('open', [path, vfs, flags]);
    } catch (e) {
      db.worker.terminate();
      throw e;
    }
    return db;
  }

  constructor(worker, path, vfs) {
    this.worker = worker;
    this.path = path;
    this.vfs = vfs;
    this.pending = new Map();
    this.nextId = 1;
    this.closed = false;
    worker.listen((m) => this.onMessage(m), (e) => this.onWorkerError(e));
  }

  async versions() { return this.call('versions'); }

  async importLedger(data, { replace = true, name = null, forced = false, transfer = false, onProgress = null } = {}) {
    const [bytes, handOver] = outgoing(data, transfer);
    const options = { replace: Boolean(replace), name: name === null ? null : String(name), forced: Boolean(forced) };
    return this.call('importLedger', [bytes, options, onProgress !== null], onProgress, handOver);
  }

  async setPolicy(key, value) { await this.call('setPolicy', [key, String(value)]); }
  async loadPolicyText(text) { return this.call('loadPolicyText', [text]); }
  async travelLimitCents() { return this.call('travelLimit'); }

  async checkLedgerJson(data, { options = null, transfer = false } = {}) {
    const [bytes, handOver] = outgoing(data, transfer);
    return this.call('checkLedgerJson', [bytes, options], null, handOver);
  }
  async checkLedger(data, opts = {}) { return parseJsonExact(await this.checkLedgerJson(data, opts)); }
  async checkPolicyJson(text) { return this.call('checkPolicyJson', [text]); }
  async checkPolicy(text) { return parseJsonExact(await this.checkPolicyJson(text)); }

  async deptTotalsJson() { return this.call('deptTotalsJson'); }
  async deptTotals() { return parseJsonExact(await this.deptTotalsJson()); }
  async totalCents() { return this.call('totalCents'); }
  async rowCount() { return this.call('rowCount'); }
  async queryJson(sql, params = []) { return this.call('queryJson', [sql, paramTexts(params)]); }
  async query(sql, params = []) { return parseJsonExact(await this.queryJson(sql, params)); }
  async queryWriteJson(sql) { return this.call('queryWriteJson', [sql]); }
  async queryWrite(sql) { return parseJsonExact(await this.queryWriteJson(sql)); }
  async rowCents() { return this.call('rowCents'); }

  async exportImage() { return this.call('exportImage'); }
  async loadImage(data, { transfer = false } = {}) {
    const [bytes, handOver] = outgoing(data, transfer);
    await this.call('loadImage', [bytes], null, handOver);
  }

  async close() {
    if (this.closed) return;
    try {
      await this.call('close');
    } finally {
      this.closed = true;
      this.worker.terminate();
    }
  }

  call(op, args = [], onProgress = null, transfer = []) {
    if (this.closed) return Promise.reject(new LedgroveError('the database is closed', ErrorCode.MISSING_INPUT));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, onProgress });
      this.worker.post({ id, op, args }, transfer);
    });
  }

  onMessage({ id, result, error, progress }) {
    const p = this.pending.get(id);
    if (p === undefined) return;
    if (progress !== undefined) {
      p.onProgress?.(progress);
      return;
    }
    this.pending.delete(id);
    if (error !== undefined) p.reject(LedgroveError.fromWire(error));
    else p.resolve(result);
  }

  onWorkerError(e) {
    const error = new LedgroveError(`the engine's worker failed: ${e?.message ?? e}`, ErrorCode.OTHER);
    for (const p of this.pending.values()) p.reject(error);
    this.pending.clear();
  }
}
