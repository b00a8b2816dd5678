/*
 * Owns one SQLite connection and one prepared statement, releasing each exactly once. Every SQLite
 * failure becomes an AuditError code 4 that carries SQLite's message and extended result code.
 */
#include "engine/sqlite_db.h"

#include <sqlite3.h>

#include <string>
#include <utility>

#include "engine/audit_error.h"

namespace ledgrove {

// Reads the connection's most recent error, so it must run before any other call on db replaces
// that error.
AuditError sqlite_error(sqlite3* db) {
  return AuditError(sqlite3_errmsg(db), kSqliteFailure, 0, sqlite3_extended_errcode(db));
}

SqliteDb::SqliteDb(SqliteDb&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)) {}

SqliteDb& SqliteDb::operator=(SqliteDb&& other) noexcept {
  // Without this check, close() would release the very handle that the next line takes back,
  // leaving a dangling pointer.
  if (this != &other) {
    close();
    handle = std::exchange(other.handle, nullptr);
  }
  return *this;
}

SqliteDb::~SqliteDb() { close(); }

void SqliteDb::open(const char* path, const char* vfs) {
  open(path, vfs, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void SqliteDb::open(const char* path, const char* vfs, int flags) {
  // Reopening first releases the earlier connection, so it is never leaked.
  close();
  if (path == nullptr) path = ":memory:";
  // An empty name becomes null, which selects SQLite's default VFS.
  if (vfs != nullptr && vfs[0] == '\0') vfs = nullptr;

  // sqlite3_open_v2 can set handle even when it fails, which is why the error is read from it
  // below.
  const int rc = sqlite3_open_v2(path, &handle, flags, vfs);
  if (rc == SQLITE_OK) {
    // A double-quoted token is always an identifier, never a text value.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    return;
  }
  // The text belongs to the connection that is about to be closed.
  std::string reason = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
  const int extended = handle != nullptr ? sqlite3_extended_errcode(handle) : rc;
  // Closing after a failed open leaves the wrapper empty, as the header promises.
  close();
  throw AuditError("sqlite3_open_v2 failed: " + reason, kSqliteFailure, 0, extended);
}

void SqliteDb::close() noexcept {
  if (handle != nullptr) {
    sqlite3_close_v2(handle);
    handle = nullptr;
  }
}

SqliteStmt::SqliteStmt(sqlite3* db, const char* sql) {
  if (sqlite3_prepare_v2(db, sql, -1, &handle, nullptr) != SQLITE_OK) {
    // sqlite3_finalize accepts a null statement, so this runs whether or not prepare left a
    // handle.
    sqlite3_finalize(handle);
    handle = nullptr;
    throw sqlite_error(db);
  }
}

SqliteStmt::~SqliteStmt() {
  if (handle != nullptr) sqlite3_finalize(handle);
}

}  // namespace ledgrove
