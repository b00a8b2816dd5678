/*
 * RowReader owns one prepared statement: the constructor compiles it, refuses a writer when asked
 * to, binds the parameters and records the connection's change total, after which next() steps and
 * cell() reads the current row. changes() compares that recorded total with the current one.
 * append_cell_number prints the numbers that the SQL result JSON writes.
 */
#include "engine/row_reader.h"

#include <charconv>
#include <cstdio>

namespace ledgrove {

void append_cell_number(std::string& out, const Cell& cell) {
  if (cell.type == CellType::kInteger) {
    // Twenty-four bytes hold the longest int64, its minimum with the sign at twenty characters.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, cell.integer).ptr;
    out.append(digits, end);
  } else if (cell.type == CellType::kReal) {
    char number[64];
    // Twelve significant digits with trailing zeros dropped: 100.0 prints as 100, 1.0/3 as
    // 0.333333333333.
    const int n = std::snprintf(number, sizeof number, "%.12g", cell.real);
    out.append(number, static_cast<size_t>(n));
  }
}

RowReader::RowReader(sqlite3* connection, const char* sql, const std::vector<std::string>& params,
                     StatementAccess access)
    : db(connection), stmt(connection, sql) {
  if (!has_statement()) return;
  // Refusing before binding means a writing statement is never bound or stepped.
  if (access == StatementAccess::kReadOnly && writes()) {
    throw AuditError("statement would write", kSqliteFailure);
  }
  for (size_t i = 0; i < params.size(); ++i) {
    const std::string& value = params[i];
    // SQLite numbers parameters from 1; SQLITE_TRANSIENT makes it copy the value. A value beyond
    // the statement's last parameter fails here.
    if (sqlite3_bind_text64(stmt.get(), static_cast<int>(i + 1), value.data(), value.size(),
                            SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
      throw sqlite_error(db);
    }
  }
  columns = sqlite3_column_count(stmt.get());
  // Taken after binding and before any step, as the baseline for changes().
  changes_before = sqlite3_total_changes64(db);
}

bool RowReader::writes() const noexcept {
  return has_statement() && sqlite3_stmt_readonly(stmt.get()) == 0;
}

std::string RowReader::column_name(int i) const {
  const char* name = sqlite3_column_name(stmt.get(), i);
  return name != nullptr ? name : "";
}

bool RowReader::next() {
  const int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw sqlite_error(db);
}

Cell RowReader::cell(int i) const noexcept {
  sqlite3_stmt* st = stmt.get();
  Cell c;
  const int type = sqlite3_column_type(st, i);
  switch (type) {
    case SQLITE_INTEGER:
      c.type = CellType::kInteger;
      c.integer = sqlite3_column_int64(st, i);
      break;
    case SQLITE_FLOAT:
      c.type = CellType::kReal;
      c.real = sqlite3_column_double(st, i);
      break;
    case SQLITE_NULL:
      break;
    default: {
      // Text and blobs alike are taken through sqlite3_column_text, which
      // hands out the same bytes with a zero byte after them.
      c.type = type == SQLITE_BLOB ? CellType::kBlob : CellType::kText;
      // Text is fetched before its size, so the size is that of the bytes handed back.
      const unsigned char* text = sqlite3_column_text(st, i);
      const int size = sqlite3_column_bytes(st, i);
      if (text != nullptr) c.bytes = std::string_view(reinterpret_cast<const char*>(text),
                                                      static_cast<size_t>(size));
    }
  }
  return c;
}

int64_t RowReader::changes() const noexcept {
  if (!writes()) return 0;
  // The difference spans every change on the connection since construction.
  return sqlite3_total_changes64(db) - changes_before;
}

}  // namespace ledgrove
