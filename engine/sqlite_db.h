// Exclusive owners of one SQLite connection and one prepared statement.
#ifndef LEDGROVE_ENGINE_SQLITE_DB_H_
#define LEDGROVE_ENGINE_SQLITE_DB_H_

struct sqlite3;
struct sqlite3_stmt;

namespace ledgrove {

class AuditError;

// The connection's last failure as an AuditError code 4: SQLite's message
// and its extended result code.
AuditError sqlite_error(sqlite3* db);

// Owns one connection, closed exactly once with sqlite3_close_v2. Every
// connection it opens treats double-quoted tokens as identifiers only.
class SqliteDb {
 public:
  SqliteDb() noexcept = default;
  SqliteDb(SqliteDb&& other) noexcept;
  SqliteDb& operator=(SqliteDb&& other) noexcept;
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;
  ~SqliteDb();

  // Closes any held connection, then opens `path` read-write, creating it
  // if missing. A null path means ":memory:"; a null or empty vfs means
  // SQLite's default VFS. Throws AuditError code 4 "sqlite3_open_v2 failed:
  // ..." and leaves the wrapper empty on failure.
  void open(const char* path, const char* vfs);
  // As above with SQLite's open flags (SQLITE_OPEN_READONLY, or
  // SQLITE_OPEN_READWRITE with or without SQLITE_OPEN_CREATE).
  void open(const char* path, const char* vfs, int flags);

  // Closes the connection if one is held. Never throws.
  void close() noexcept;

  sqlite3* get() const noexcept { return handle; }

 private:
  sqlite3* handle = nullptr;
};

// Owns one prepared statement, finalized by the destructor.
class SqliteStmt {
 public:
  // Prepares the first statement of `sql`. Throws AuditError code 4 with
  // sqlite3_errmsg(db), unprefixed, on failure.
  SqliteStmt(sqlite3* db, const char* sql);
  SqliteStmt(const SqliteStmt&) = delete;
  SqliteStmt& operator=(const SqliteStmt&) = delete;
  ~SqliteStmt();

  sqlite3_stmt* get() const noexcept { return handle; }

 private:
  sqlite3_stmt* handle = nullptr;
};

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_SQLITE_DB_H_
