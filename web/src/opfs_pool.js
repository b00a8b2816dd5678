// The pool of OPFS files behind the SQLite VFS "opfs-sahpool"
// (web/native/opfs_vfs.c). Runs only in a dedicated worker of a browser that
// has the origin private file system, the only place where synchronous
// access handles exist.
//
// The pool is a folder of `capacity` files. Opening the pool is
// asynchronous: it takes a synchronous access handle on every file up front,
// and each handle is an exclusive lock, so while this worker holds the pool
// no other tab or worker can open it: they fail at once with PoolBusyError
// instead of waiting. Once open, every call is synchronous, as a VFS needs.
//
// Each pool file begins with a 4096-byte header naming the SQLite file it
// holds (UTF-8, at most 511 bytes), the open flags and a digest of both; the
// file's data follows. A file whose header does not check out is free. The
// name map is rebuilt from the headers whenever the pool opens, so names
// survive reloads. Freeing a file truncates it to nothing in one step.

const kHeaderSize = 4096;
const kNameMax = 512;
const kFlagsAt = kNameMax;
const kDigestAt = kNameMax + 4;
const kOpenCreate = 0x4; // SQLITE_OPEN_CREATE
const kOpenDeleteOnClose = 0x8; // SQLITE_OPEN_DELETEONCLOSE

export const kPoolFolder = '.ledgrove-opfs-pool';

/** Thrown by OpfsPool.open when another tab or worker holds the pool. */
export class PoolBusyError extends Error {}

/** True where OPFS synchronous access handles can exist. */
export function opfsAvailable() {
  return typeof navigator === 'object' && typeof navigator.storage?.getDirectory === 'function' &&
    typeof FileSystemFileHandle === 'function' &&
    typeof FileSystemFileHandle.prototype.createSyncAccessHandle === 'function';
}

function digest(bytes) {
  let h = 0x811c9dc5; // FNV-1a, 32 bits
  for (const b of bytes) h = Math.imul(h ^ b, 0x01000193) >>> 0;
  return h;
}

export class OpfsPool {
  /**
   * Takes every file of the pool. Rejects with PoolBusyError when another
   * tab or worker holds it.
   * @param {{capacity?: number, folder?: string}} [options]
   */
  static async open({ capacity = 8, folder = kPoolFolder } = {}) {
    const root = await navigator.storage.getDirectory();
    const dir = await root.getDirectoryHandle(folder, { create: true });
    const handles = [];
    try {
      for (let i = 0; i < capacity; i++) {
        const file = await dir.getFileHandle(`slot-${i}`, { create: true });
        handles.push(await file.createSyncAccessHandle());
      }
    } catch (e) {
      for (const h of handles) h.close();
      if (e?.name === 'NoModificationAllowedError' || e?.name === 'InvalidStateError') {
        throw new PoolBusyError('the "opfs-sahpool" storage of this site is in use by another tab or ' +
          'worker; close the database there first');
      }
      throw e;
    }
    return new OpfsPool(handles);
  }

  constructor(handles) {
    this.slots = handles.map((handle) => ({ handle, name: null, deleteOnClose: false }));
    this.names = new Map();
    this.slots.forEach((slot, i) => {
      const header = readHeader(slot.handle);
      if (header === null) return;
      // A temporary file outlives its database only when the page died.
      if (header.flags & kOpenDeleteOnClose) {
        slot.handle.truncate(0);
        return;
      }
      slot.name = header.name;
      this.names.set(slot.name, i);
    });
    this.tempCount = 0;
  }

  /** Releases every handle; the pool can then be opened elsewhere. */
  close() {
    for (const s of this.slots) s.handle.close();
    this.slots = [];
    this.names.clear();
  }

  /** The names of the files the pool holds. */
  fileNames() { return [...this.names.keys()]; }

  // --- the VFS's calls: synchronous, never throwing --------------------------

  /** Slot of `name` (null: a temporary file); -1 when missing, -2 when full. */
  openFile(name, flags) {
    try {
      if (name === null) name = `/.temp-${++this.tempCount}-${Date.now()}`;
      let i = this.names.get(name);
      if (i === undefined) {
        if (!(flags & kOpenCreate)) return -1;
        i = this.slots.findIndex((s) => s.name === null);
        if (i < 0) return -2;
        this.claim(i, name, flags);
      }
      this.slots[i].deleteOnClose = (flags & kOpenDeleteOnClose) !== 0;
      return i;
    } catch {
      return -1;
    }
  }

  closeFile(i) {
    const slot = this.slots[i];
    if (slot?.deleteOnClose && slot.name !== null) this.remove(slot.name);
  }

  read(i, view, offset) {
    try {
      return this.slots[i].handle.read(view, { at: kHeaderSize + offset });
    } catch {
      return -1;
    }
  }

  write(i, view, offset) {
    try {
      return this.slots[i].handle.write(view, { at: kHeaderSize + offset }) === view.length ? 0 : 1;
    } catch {
      return 1;
    }
  }

  size(i) {
    try {
      return Math.max(0, this.slots[i].handle.getSize() - kHeaderSize);
    } catch {
      return -1;
    }
  }

  truncate(i, size) {
    try {
      this.slots[i].handle.truncate(kHeaderSize + size);
      return 0;
    } catch {
      return 1;
    }
  }

  sync(i) {
    try {
      this.slots[i].handle.flush();
      return 0;
    } catch {
      return 1;
    }
  }

  exists(name) { return this.names.has(name) ? 1 : 0; }

  /** Frees the file of `name`; a missing name is not an error. */
  remove(name) {
    const i = this.names.get(name);
    if (i === undefined) return 0;
    try {
      const slot = this.slots[i];
      slot.handle.truncate(0);
      slot.handle.flush();
      slot.name = null;
      this.names.delete(name);
      return 0;
    } catch {
      return 1;
    }
  }

  claim(i, name, flags) {
    const header = new Uint8Array(kHeaderSize);
    const encoded = new TextEncoder().encode(name);
    if (encoded.length >= kNameMax) throw new RangeError('file name too long');
    header.set(encoded);
    const view = new DataView(header.buffer);
    view.setUint32(kFlagsAt, flags >>> 0, true);
    view.setUint32(kDigestAt, digest(header.subarray(0, kDigestAt)), true);
    const h = this.slots[i].handle;
    h.truncate(0);
    h.write(header, { at: 0 });
    h.flush();
    this.slots[i].name = name;
    this.names.set(name, i);
  }
}

// The name and open flags a pool file holds, or null when its header does
// not check out.
function readHeader(handle) {
  if (handle.getSize() < kHeaderSize) return null;
  const header = new Uint8Array(kHeaderSize);
  if (handle.read(header, { at: 0 }) !== kHeaderSize) return null;
  const view = new DataView(header.buffer);
  if (view.getUint32(kDigestAt, true) !== digest(header.subarray(0, kDigestAt))) return null;
  const end = header.indexOf(0);
  if (end <= 0 || end >= kNameMax) return null;
  return { name: new TextDecoder().decode(header.subarray(0, end)), flags: view.getUint32(kFlagsAt, true) };
}
