// Reading rows of an SQL statement: a callback loop for the engine's own
// fixed queries, and RowReader, a typed cursor for front ends that run a
// statement of their own (or one of ours with values bound as
// parameters) and stream its rows.
//
//   RowReader rows(engine.connection(), "SELECT dept, amount_cents FROM expenses "
//                  "WHERE dept = ?1", {"ENG"});
//   while (rows.next()) {
//     const Cell dept = rows.cell(0);  // dept.type == CellType::kText
//     ...
//   }
#ifndef LEDGROVE_ENGINE_ROW_READER_H_
#define LEDGROVE_ENGINE_ROW_READER_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The storage class of one value, as sqlite3_column_type reports it.
enum class CellType { kNull, kInteger, kReal, kText, kBlob };

// One value of the current row. `bytes` (text and blobs) points into the
// statement: valid until the next step, and always followed by a zero
// byte, which a text or blob may also hold inside.
struct Cell {
  CellType type = CellType::kNull;
  int64_t integer = 0;
  double real = 0;
  std::string_view bytes;
};

// Appends an INTEGER or REAL cell as the SQL result JSON writes it
// (AuditEngine::query_sql_json): plain decimal for integers, "%.12g" for
// reals (so 100.0 is "100" and infinity "inf"). Other cells append nothing.
void append_cell_number(std::string& out, const Cell& cell);

// Whether a prepared statement may refuse to change the database.
enum class StatementAccess {
  kAny,       // run whatever the text says
  kReadOnly,  // refuse a statement that would write (sqlite3_stmt_readonly)
};

// One prepared statement over a connection the caller keeps open, stepped
// row by row. Not copyable; the statement is finalized by the destructor.
class RowReader {
 public:
  // Prepares the first statement of `sql` and binds `params` as text to
  // ?1..?N, in order (values are never pasted into the SQL). With
  // kReadOnly a statement that would write throws AuditError code 4
  // "statement would write". Throws AuditError code 4 with SQLite's
  // message when the text does not compile or a parameter cannot be bound.
  // A text holding no statement (empty, blanks, a comment) prepares to
  // nothing: has_statement() is then false, and next() fails as stepping
  // such a statement does in SQLite ("not an error").
  RowReader(sqlite3* db, const char* sql, const std::vector<std::string>& params = {},
            StatementAccess access = StatementAccess::kAny);
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;

  bool has_statement() const noexcept { return stmt.get() != nullptr; }
  // Whether the statement would change the database if stepped.
  bool writes() const noexcept;

  int column_count() const noexcept { return columns; }
  // The result column's name (the AS alias where given). Requires: 0 <= i < column_count().
  std::string column_name(int i) const;

  // Steps to the next row: true when there is one, false at the end.
  // Throws AuditError code 4 with SQLite's message and result code when a
  // step fails.
  bool next();
  // A value of the current row. Requires: next() returned true; 0 <= i < column_count().
  Cell cell(int i) const noexcept;

  // Rows changed by this statement once it has run to its end, rows
  // changed by triggers included; 0 for a statement that does not write.
  int64_t changes() const noexcept;

  sqlite3_stmt* get() const noexcept { return stmt.get(); }

 private:
  sqlite3* db;
  SqliteStmt stmt;
  int columns = 0;
  int64_t changes_before = 0;  // the connection's total before the first step
};

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_ROW_READER_H_
