// Any SQL statement's result as one compact JSON text.
#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "engine/audit_engine.h"
#include "engine/json_escape.h"

namespace ledgrove {
namespace {

void append_value(std::string& out, sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(stmt, column)).ptr;
      out.append(digits, end);
      return;
    }
    case SQLITE_FLOAT: {
      char number[64];
      const int n = std::snprintf(number, sizeof number, "%.12g", sqlite3_column_double(stmt, column));
      out.append(number, static_cast<size_t>(n));
      return;
    }
    case SQLITE_NULL:
      out += "null";
      return;
    default:  // text, and blobs as SQLite hands them out as text
      append_json_escaped(out, reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)));
  }
}

void append_columns(std::string& out, sqlite3_stmt* stmt) {
  out += "{\"columns\":[";
  const int columns = sqlite3_column_count(stmt);
  for (int i = 0; i < columns; ++i) {
    if (i > 0) out += ',';
    append_json_escaped(out, sqlite3_column_name(stmt, i));
  }
  out += "],\"rows\":[";
}

}  // namespace

std::string AuditEngine::query_sql_json(const char* sql) {
  SqliteStmt stmt(db.get(), sql);
  sqlite3_stmt* st = stmt.get();
  std::string out;
  append_columns(out, st);
  const int columns = sqlite3_column_count(st);
  int rc;
  for (bool first = true; (rc = sqlite3_step(st)) == SQLITE_ROW; first = false) {
    if (!first) out += ',';
    out += '[';
    for (int i = 0; i < columns; ++i) {
      if (i > 0) out += ',';
      append_value(out, st, i);
    }
    out += ']';
  }
  // A text without any statement prepares to nothing; stepping it fails
  // with SQLite's "not an error", which is what the caller then sees.
  if (rc != SQLITE_DONE) throw AuditError(sqlite3_errmsg(db.get()), kSqliteFailure);
  out += "]}";
  return out;
}

}  // namespace ledgrove
