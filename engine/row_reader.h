// Stepping a statement to its end with errors reported, not swallowed.
#ifndef LEDGROVE_ENGINE_ROW_READER_H_
#define LEDGROVE_ENGINE_ROW_READER_H_

#include <sqlite3.h>

#include <string>

#include "engine/audit_error.h"
#include "engine/sqlite_db.h"

namespace ledgrove {

// Prepares `sql`, hands every result row to `on_row(stmt)`, and finalizes.
// A step that fails throws AuditError code 4 with SQLite's message, after
// the statement has been finalized.
template <typename OnRow>
void for_each_row(sqlite3* db, const char* sql, OnRow&& on_row) {
  std::string failure;
  int failed = 0;
  {
    SqliteStmt stmt(db, sql);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) on_row(stmt.get());
    if (rc != SQLITE_DONE) {
      failed = sqlite3_extended_errcode(db);
      failure = sqlite3_errmsg(db);
    }
  }
  if (failed != 0) throw AuditError(failure, kSqliteFailure, 0, failed);
}

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_ROW_READER_H_
