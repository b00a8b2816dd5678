/*
 * Wraps SQLite's default VFS in one that counts I/O calls and can fail a chosen one.
 * install_fault_vfs registers g_vfs with a file size large enough for a FaultFile plus the real
 * file. fault_open opens the real file in the space right behind the FaultFile and points SQLite
 * at kMethods. Each counted method asks should_fail, which bumps a per-kind counter in the shared
 * g_state and compares it with the armed fault. The harness resets the counts, arms a fault, runs
 * one call, disarms it and reads faults_injected.
 */
#include "tests/reliability/fault_vfs.h"

#include <sqlite3.h>

#include <cstdlib>

namespace reliability {
namespace {

// One state shared by every file opened through the VFS, so counts run across the database, its
// journal and any other file within one call.
struct FaultState {
  // Indexed by IoKind's value. Only reset_io_counts clears these; arm_fault does not, so `nth`
  // counts from the last reset.
  uint64_t counts[kIoKinds] = {};
  bool armed = false;
  IoKind kind = IoKind::kRead;
  uint64_t nth = 0;
  int error = SQLITE_IOERR;
  bool persistent = false;
  // Cleared by arm_fault, so it counts the failures of the current arm only.
  uint64_t injected = 0;
};
FaultState g_state;

// Counts the call; true when it is to fail.
bool should_fail(IoKind kind) {
  // The call is counted even when disarmed or of another kind, so a fault-free run gives the
  // totals the loop later arms against; a failed call counts too.
  const uint64_t n = ++g_state.counts[static_cast<int>(kind)];
  if (!g_state.armed || kind != g_state.kind) return false;
  // With nth 3, once, calls 1 and 2 pass, 3 fails and 4 passes again; persistent, 3, 4, 5 and
  // every later call of that kind fail until disarm_fault.
  if (n == g_state.nth || (g_state.persistent && n > g_state.nth)) {
    ++g_state.injected;
    return true;
  }
  return false;
}

// A file of the wrapper: our methods first, the real file right behind.
struct FaultFile {
  // Must stay the first member: SQLite passes a pointer to it, and real_of casts that pointer back
  // to the whole FaultFile.
  sqlite3_file base;
  // Points into the same block SQLite allocated, right after this struct (see fault_open).
  sqlite3_file* real;
};

sqlite3_vfs* g_real_vfs = nullptr;
sqlite3_vfs g_vfs;

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }

// Closing is neither counted nor failed, so a fault can never keep a real file open.
int fault_close(sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); }

int fault_read(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  if (should_fail(IoKind::kRead)) return g_state.error;
  return real_of(f)->pMethods->xRead(real_of(f), buf, amount, offset);
}

int fault_write(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  if (should_fail(IoKind::kWrite)) return g_state.error;
  return real_of(f)->pMethods->xWrite(real_of(f), buf, amount, offset);
}

int fault_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (should_fail(IoKind::kTruncate)) return g_state.error;
  return real_of(f)->pMethods->xTruncate(real_of(f), size);
}

// Syncs are counted and can fail, but never reach the disk, and neither
// do the directory syncs of deletions: the loops test what SQLite and the
// engine make of a failing call, not the disk, and real syncs would make
// every run wait on it.
int fault_sync(sqlite3_file*, int) { return should_fail(IoKind::kSync) ? g_state.error : SQLITE_OK; }

// Size queries, locks, file controls and device queries are forwarded unchanged; they are never
// counted or failed.
int fault_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int fault_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int fault_unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int fault_check_reserved_lock(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int fault_file_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int fault_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int fault_device_characteristics(sqlite3_file* f) {
  return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}

// Version 1: no shared memory and no memory-mapped reads, so every page
// SQLite reads passes through fault_read.
const sqlite3_io_methods kMethods = {
    1,
    fault_close,
    fault_read,
    fault_write,
    fault_truncate,
    fault_sync,
    fault_file_size,
    fault_lock,
    fault_unlock,
    fault_check_reserved_lock,
    fault_file_control,
    fault_sector_size,
    fault_device_characteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Opening itself is never counted or failed; only later I/O on the file is.
int fault_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* file = reinterpret_cast<FaultFile*>(f);
  // SQLite calls xClose after a failed open only when pMethods is set, so it stays null until the
  // real file has methods of its own to close.
  file->base.pMethods = nullptr;
  // The first byte past the FaultFile; install_fault_vfs sized szOsFile so the real VFS's file
  // fits there.
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  const int rc = g_real_vfs->xOpen(g_real_vfs, name, file->real, flags, out_flags);
  // Set even when rc is an error, as long as the real open left methods, so SQLite's xClose still
  // reaches the real file.
  if (file->real->pMethods != nullptr) file->base.pMethods = &kMethods;
  return rc;
}

// The directory-sync flag is dropped (0 is passed), matching the syncs that never reach the disk.
int fault_delete(sqlite3_vfs*, const char* name, int) {
  if (should_fail(IoKind::kDelete)) return g_state.error;
  return g_real_vfs->xDelete(g_real_vfs, name, 0);
}

int fault_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_real_vfs->xAccess(g_real_vfs, name, flags, out);
}
int fault_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return g_real_vfs->xFullPathname(g_real_vfs, name, size, out);
}
void* fault_dl_open(sqlite3_vfs*, const char* name) { return g_real_vfs->xDlOpen(g_real_vfs, name); }
void fault_dl_error(sqlite3_vfs*, int size, char* out) { g_real_vfs->xDlError(g_real_vfs, size, out); }
void (*fault_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return g_real_vfs->xDlSym(g_real_vfs, handle, symbol);
}
void fault_dl_close(sqlite3_vfs*, void* handle) { g_real_vfs->xDlClose(g_real_vfs, handle); }
int fault_randomness(sqlite3_vfs*, int size, char* out) { return g_real_vfs->xRandomness(g_real_vfs, size, out); }
int fault_sleep(sqlite3_vfs*, int micros) { return g_real_vfs->xSleep(g_real_vfs, micros); }
int fault_current_time(sqlite3_vfs*, double* out) { return g_real_vfs->xCurrentTime(g_real_vfs, out); }
int fault_get_last_error(sqlite3_vfs*, int size, char* out) {
  return g_real_vfs->xGetLastError(g_real_vfs, size, out);
}

}  // namespace

// Values outside the enum fall through to "?".
const char* io_kind_name(IoKind kind) {
  switch (kind) {
    case IoKind::kRead: return "read";
    case IoKind::kWrite: return "write";
    case IoKind::kTruncate: return "truncate";
    case IoKind::kSync: return "sync";
    case IoKind::kDelete: return "delete";
  }
  return "?";
}

int io_error_code(IoKind kind) {
  switch (kind) {
    case IoKind::kRead: return SQLITE_IOERR_READ;
    case IoKind::kWrite: return SQLITE_IOERR_WRITE;
    case IoKind::kTruncate: return SQLITE_IOERR_TRUNCATE;
    case IoKind::kSync: return SQLITE_IOERR_FSYNC;
    case IoKind::kDelete: return SQLITE_IOERR_DELETE;
  }
  return SQLITE_IOERR;
}

// sqlite3_vfs_find(nullptr) returns the current default VFS; aborting here stops a run that could
// not inject any fault.
void install_fault_vfs() {
  if (g_real_vfs != nullptr) return;
  g_real_vfs = sqlite3_vfs_find(nullptr);
  if (g_real_vfs == nullptr) std::abort();
  // Zero-fills first, so every field not set below (pNext, pAppData and the version 2 and 3
  // methods) is null.
  g_vfs = sqlite3_vfs{};
  g_vfs.iVersion = 1;
  // Room for the wrapper followed by the real file, as fault_open lays them out.
  g_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + g_real_vfs->szOsFile;
  g_vfs.mxPathname = g_real_vfs->mxPathname;
  g_vfs.zName = kFaultVfsName;
  g_vfs.xOpen = fault_open;
  g_vfs.xDelete = fault_delete;
  g_vfs.xAccess = fault_access;
  g_vfs.xFullPathname = fault_full_pathname;
  g_vfs.xDlOpen = fault_dl_open;
  g_vfs.xDlError = fault_dl_error;
  g_vfs.xDlSym = fault_dl_sym;
  g_vfs.xDlClose = fault_dl_close;
  g_vfs.xRandomness = fault_randomness;
  g_vfs.xSleep = fault_sleep;
  g_vfs.xCurrentTime = fault_current_time;
  g_vfs.xGetLastError = fault_get_last_error;
  // The 0 keeps the default unchanged, so only handles opened with kFaultVfsName go through these
  // methods.
  if (sqlite3_vfs_register(&g_vfs, 0) != SQLITE_OK) std::abort();
}

// Leaves the armed fault and the injected count as they are.
void reset_io_counts() {
  for (uint64_t& c : g_state.counts) c = 0;
}

uint64_t io_count(IoKind kind) { return g_state.counts[static_cast<int>(kind)]; }

// Counts are not reset here; the loop calls reset_io_counts first so that `nth` matches the count
// taken in its fault-free run.
void arm_fault(IoKind kind, uint64_t nth, int error, bool persistent) {
  g_state.armed = true;
  g_state.kind = kind;
  g_state.nth = nth;
  g_state.error = error;
  g_state.persistent = persistent;
  g_state.injected = 0;
}

// Calls are still counted after this; only failing stops.
void disarm_fault() { g_state.armed = false; }

uint64_t faults_injected() { return g_state.injected; }

}  // namespace reliability
