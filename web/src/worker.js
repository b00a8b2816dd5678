// The worker that owns one engine: it loads the compiled library, then
// answers the messages of ledgrove.js one at a time, in order. Runs as a
// browser's dedicated module worker or as a node worker thread.
//
// Protocol: requests {id, op, args}; answers {id, result} or {id, error}
// (error as LedgroveError.toWire()); while an import runs, {id, progress:
// {done, total}}. Ledgers and images arrive as a Uint8Array (copied or
// transferred by the caller) or as a Blob that the engine reads itself.
// Byte results travel as transferred buffers.
import { loadCore } from './core.js';
import { Engine } from './engine.js';
import { LedgroveError } from './errors.js';

const port = typeof self === 'object' && typeof self.postMessage === 'function' && typeof process !== 'object'
  ? { post: (m, t) => self.postMessage(m, t), listen: (fn) => { self.onmessage = (e) => fn(e.data); } }
  : await nodePort();

async function nodePort() {
  const { parentPort } = await import('node:worker_threads');
  return { post: (m, t) => parentPort.postMessage(m, t), listen: (fn) => parentPort.on('message', fn) };
}

const ops = {
  open: (e, [path, vfs, flags]) => e.open(path, vfs, flags),
  close: (e) => e.close(),
  versions: (e) => e.versions(),
  importLedger: (e, [bytes, options, wantProgress], id) =>
    e.importLedger(bytes, options, wantProgress ? (done, total) => port.post({ id, progress: { done, total } }) : null),
  setPolicy: (e, [key, value]) => e.setPolicy(key, value),
  loadPolicyText: (e, [text]) => e.loadPolicyText(text),
  travelLimit: (e) => e.travelLimit(),
  deptTotalsJson: (e) => e.deptTotalsJson(),
  queryJson: (e, [sql, params]) => e.queryJson(sql, params),
  queryWriteJson: (e, [sql]) => e.queryWriteJson(sql),
  checkLedgerJson: (e, [bytes, options]) => e.checkLedgerJson(bytes, options),
  checkPolicyJson: (e, [text]) => e.checkPolicyJson(text),
  totalCents: (e) => e.totalCents(),
  rowCount: (e) => e.rowCount(),
  rowCents: (e) => e.rowCents(),
  exportImage: (e) => e.exportImage(),
  loadImage: (e, [bytes]) => e.loadImage(bytes),
};

const enginePromise = loadCore().then((core) => new Engine(core));
let queue = Promise.resolve();

port.listen((msg) => {
  // One call at a time: the engine is single-threaded and calls may await.
  queue = queue.then(() => answer(msg));
});

async function answer({ id, op, args }) {
  try {
    const engine = await enginePromise;
    const fn = ops[op];
    if (fn === undefined) throw new LedgroveError(`unknown operation ${op}`, 99);
    const result = await fn(engine, args ?? [], id);
    const transfer = ArrayBuffer.isView(result) ? [result.buffer] : [];
    port.post({ id, result }, transfer);
  } catch (e) {
    const error = e instanceof LedgroveError ? e.toWire() : { message: String(e?.message ?? e), code: 99, line: 0, sqliteCode: 0 };
    port.post({ id, error });
  }
}
