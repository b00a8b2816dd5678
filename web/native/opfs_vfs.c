// The SQLite VFS "opfs-sahpool": database files kept in a pool of OPFS
// files whose synchronous access handles the JavaScript side opened ahead of
// time (web/src/opfs_pool.js). Every call here is synchronous; it hands the
// work to the pool through Module.ledgroveOpfsPool. Locking is a no-op: each
// access handle is an exclusive lock held by this worker for as long as the
// pool is open, so no other tab or worker can reach the files.
#include "web/native/web_platform.h"

#include <emscripten.h>
#include <sqlite3.h>
#include <string.h>

EM_JS(int, pool_open, (const char* name, int flags), {
  return Module.ledgroveOpfsPool.openFile(name ? UTF8ToString(name) : null, flags);
});
EM_JS(void, pool_close, (int slot), { Module.ledgroveOpfsPool.closeFile(slot); });
EM_JS(int, pool_read, (int slot, void* buf, int n, double offset), {
  return Module.ledgroveOpfsPool.read(slot, HEAPU8.subarray(buf, buf + n), offset);
});
EM_JS(int, pool_write, (int slot, const void* buf, int n, double offset), {
  return Module.ledgroveOpfsPool.write(slot, HEAPU8.subarray(buf, buf + n), offset);
});
EM_JS(double, pool_size, (int slot), { return Module.ledgroveOpfsPool.size(slot); });
EM_JS(int, pool_truncate, (int slot, double size), { return Module.ledgroveOpfsPool.truncate(slot, size); });
EM_JS(int, pool_sync, (int slot), { return Module.ledgroveOpfsPool.sync(slot); });
EM_JS(int, pool_exists, (const char* name), { return Module.ledgroveOpfsPool.exists(UTF8ToString(name)); });
EM_JS(int, pool_delete, (const char* name), { return Module.ledgroveOpfsPool.remove(UTF8ToString(name)); });

typedef struct PoolFile {
  sqlite3_file base;
  int slot;
} PoolFile;

static int file_close(sqlite3_file* f) {
  pool_close(((PoolFile*)f)->slot);
  return SQLITE_OK;
}

static int file_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 offset) {
  const int got = pool_read(((PoolFile*)f)->slot, buf, n, (double)offset);
  if (got < 0) return SQLITE_IOERR_READ;
  if (got < n) {
    // SQLite requires the unread tail to be zeroed.
    memset((char*)buf + got, 0, (size_t)(n - got));
    return SQLITE_IOERR_SHORT_READ;
  }
  return SQLITE_OK;
}

static int file_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 offset) {
  return pool_write(((PoolFile*)f)->slot, buf, n, (double)offset) == 0 ? SQLITE_OK : SQLITE_IOERR_WRITE;
}

static int file_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return pool_truncate(((PoolFile*)f)->slot, (double)size) == 0 ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
}

static int file_sync(sqlite3_file* f, int flags) {
  (void)flags;
  return pool_sync(((PoolFile*)f)->slot) == 0 ? SQLITE_OK : SQLITE_IOERR_FSYNC;
}

static int file_size(sqlite3_file* f, sqlite3_int64* size) {
  const double s = pool_size(((PoolFile*)f)->slot);
  if (s < 0) return SQLITE_IOERR_FSTAT;
  *size = (sqlite3_int64)s;
  return SQLITE_OK;
}

static int file_lock(sqlite3_file* f, int level) {
  (void)f;
  (void)level;
  return SQLITE_OK;
}

// Nobody else can hold a lock on a pool file, so a journal left by a crash
// is always hot and gets rolled back on the next open.
static int file_check_reserved(sqlite3_file* f, int* out) {
  (void)f;
  *out = 0;
  return SQLITE_OK;
}

static int file_control(sqlite3_file* f, int op, void* arg) {
  (void)f;
  (void)op;
  (void)arg;
  return SQLITE_NOTFOUND;
}

static int file_sector_size(sqlite3_file* f) {
  (void)f;
  return 4096;
}

static int file_device_characteristics(sqlite3_file* f) {
  (void)f;
  return SQLITE_IOCAP_UNDELETABLE_WHEN_OPEN;
}

static const sqlite3_io_methods kPoolIo = {
    .iVersion = 1,
    .xClose = file_close,
    .xRead = file_read,
    .xWrite = file_write,
    .xTruncate = file_truncate,
    .xSync = file_sync,
    .xFileSize = file_size,
    .xLock = file_lock,
    .xUnlock = file_lock,
    .xCheckReservedLock = file_check_reserved,
    .xFileControl = file_control,
    .xSectorSize = file_sector_size,
    .xDeviceCharacteristics = file_device_characteristics,
};

static int vfs_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  (void)vfs;
  PoolFile* file = (PoolFile*)f;
  file->base.pMethods = NULL;
  const int slot = pool_open(name, flags);
  if (slot == -2) return SQLITE_FULL;
  if (slot < 0) return SQLITE_CANTOPEN;
  file->slot = slot;
  file->base.pMethods = &kPoolIo;
  if (out_flags != NULL) *out_flags = flags;
  return SQLITE_OK;
}

static int vfs_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  (void)vfs;
  (void)sync_dir;
  return pool_delete(name) == 0 ? SQLITE_OK : SQLITE_IOERR_DELETE;
}

static int vfs_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  (void)vfs;
  (void)flags;
  *out = pool_exists(name);
  return SQLITE_OK;
}

static int vfs_full_pathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
  (void)vfs;
  if ((int)strlen(name) >= n) return SQLITE_CANTOPEN;
  strcpy(out, name);
  return SQLITE_OK;
}

// Time, randomness and sleeping come from the default VFS.
static int vfs_randomness(sqlite3_vfs* vfs, int n, char* out) {
  sqlite3_vfs* base = (sqlite3_vfs*)vfs->pAppData;
  return base->xRandomness(base, n, out);
}

static int vfs_sleep(sqlite3_vfs* vfs, int micros) {
  sqlite3_vfs* base = (sqlite3_vfs*)vfs->pAppData;
  return base->xSleep(base, micros);
}

static int vfs_current_time(sqlite3_vfs* vfs, double* out) {
  sqlite3_vfs* base = (sqlite3_vfs*)vfs->pAppData;
  return base->xCurrentTime(base, out);
}

static int vfs_last_error(sqlite3_vfs* vfs, int n, char* out) {
  (void)vfs;
  if (n > 0) out[0] = '\0';
  return 0;
}

static sqlite3_vfs g_pool_vfs = {
    .iVersion = 1,
    .szOsFile = sizeof(PoolFile),
    .mxPathname = 512,
    .zName = "opfs-sahpool",
    .xOpen = vfs_open,
    .xDelete = vfs_delete,
    .xAccess = vfs_access,
    .xFullPathname = vfs_full_pathname,
    .xRandomness = vfs_randomness,
    .xSleep = vfs_sleep,
    .xCurrentTime = vfs_current_time,
    .xGetLastError = vfs_last_error,
};

EMSCRIPTEN_KEEPALIVE int ledgrove_web_register_opfs(void) {
  if (sqlite3_vfs_find("opfs-sahpool") != NULL) return SQLITE_OK;
  sqlite3_vfs* base = sqlite3_vfs_find(NULL);
  if (base == NULL) return SQLITE_ERROR;
  g_pool_vfs.pAppData = base;
  return sqlite3_vfs_register(&g_pool_vfs, 0);
}
