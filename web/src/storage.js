// The storage back ends, made ready before the engine opens a database on
// them. Runs in the worker that owns the engine.
//
//   "/mem/..."       a file of the module's in-memory file system: gone when
//                    the worker ends.
//   "/idb/..."       the same, mirrored into IndexedDB (emscripten's IDBFS).
//                    The mirror is read once when the first database under
//                    "/idb/" opens, and written after every call that may
//                    change a file; the call's promise resolves only once
//                    that write has finished. A write is one IndexedDB
//                    transaction, so a crash leaves the previous finished
//                    state or the new one.
//   "opfs-sahpool"   the VFS over a pool of OPFS files (opfs_pool.js), only
//                    in a dedicated worker of a browser with OPFS.
import { LedgroveError } from './errors.js';
import { OpfsPool, PoolBusyError, opfsAvailable } from './opfs_pool.js';

const kSqliteFailure = 4;

export class Storage {
  constructor(core) {
    this.core = core;
    this.idbMounted = false;
    this.pool = null;
  }

  /** Prepares what `path` on `vfs` needs. Throws LedgroveError code 4. */
  async prepare(path, vfs) {
    if (vfs === 'opfs-sahpool') return this.openPool();
    if (typeof path !== 'string') return;
    if (path.startsWith('/mem/')) this.mkdir('/mem');
    if (path.startsWith('/idb/')) await this.mountIdb();
  }

  /** True when `vfs` is the OPFS pool and this environment could not provide it. */
  lacksPool(vfs) { return vfs === 'opfs-sahpool' && this.pool === null; }

  /** True when files under `path` are mirrored into IndexedDB. */
  mirrored(path) { return this.idbMounted && typeof path === 'string' && path.startsWith('/idb/'); }

  /** Writes the in-memory files under "/idb/" to IndexedDB; resolves when done. */
  flushIdb() {
    return new Promise((resolve, reject) => {
      this.core.FS.syncfs(false, (err) => (err ? reject(idbError(err)) : resolve()));
    });
  }

  async openPool() {
    if (this.pool !== null) return;
    // Without OPFS the VFS stays unregistered and the open fails in SQLite.
    if (!opfsAvailable()) return;
    try {
      this.pool = await OpfsPool.open();
    } catch (e) {
      const message = e instanceof PoolBusyError ? e.message : `cannot open the OPFS pool: ${e?.message ?? e}`;
      throw new LedgroveError(message, kSqliteFailure);
    }
    this.core.ledgroveOpfsPool = this.pool;
    const rc = this.core._ledgrove_web_register_opfs();
    if (rc !== 0) throw new LedgroveError(`cannot register the "opfs-sahpool" VFS (SQLite code ${rc})`, kSqliteFailure);
  }

  /** Releases the OPFS pool so that another tab or worker can take it. */
  release() {
    if (this.pool !== null) this.pool.close();
    this.pool = null;
  }

  async mountIdb() {
    if (this.idbMounted) return;
    if (typeof indexedDB === 'undefined') {
      throw new LedgroveError('paths under "/idb/" need IndexedDB, which this environment lacks', kSqliteFailure);
    }
    this.mkdir('/idb');
    this.core.FS.mount(this.core.IDBFS, {}, '/idb');
    await new Promise((resolve, reject) => {
      this.core.FS.syncfs(true, (err) => (err ? reject(idbError(err)) : resolve()));
    });
    this.idbMounted = true;
  }

  mkdir(dir) {
    if (!this.core.FS.analyzePath(dir).exists) this.core.FS.mkdir(dir);
  }
}

function idbError(err) {
  return new LedgroveError(`IndexedDB: ${err?.message ?? err}`, kSqliteFailure);
}
