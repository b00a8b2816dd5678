// Any SQL statement's result as one compact JSON text.
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>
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

// A result text past this size is taken to be a large one (see below).
constexpr size_t kLargeResult = size_t{1} << 20;
constexpr sqlite3_int64 kMaxReserve = sqlite3_int64{1} << 30;

// The size a large result will probably reach: the main database's own
// size, which a whole-table result comes close to. For a file or an image
// that is its length; an in-memory database lives in the page cache.
size_t likely_result_size(sqlite3* db) {
  sqlite3_int64 size = 0;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
      file != nullptr && file->pMethods != nullptr) {
    file->pMethods->xFileSize(file, &size);
  }
  int cache_used = 0;
  int unused = 0;
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_USED, &cache_used, &unused, 0);
  size = std::max<sqlite3_int64>(size, cache_used);
  return static_cast<size_t>(std::min(size, kMaxReserve));
}

// Reserves the likely size of a large result in one step. Grown by
// doubling, a text of 100 MB is copied about once over and touches twice
// its size in fresh pages; reserved, its pages are touched once. Only a
// guess: the text still grows past it if it must, and a failed
// reservation is no failure.
void reserve_large_result(std::string& out, sqlite3* db) {
  try {
    out.reserve(likely_result_size(db));
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

std::string AuditEngine::query_sql_json(const char* sql) {
  SqliteStmt stmt(db.get(), sql);
  sqlite3_stmt* st = stmt.get();
  std::string out;
  append_columns(out, st);
  const int columns = sqlite3_column_count(st);
  int rc;
  bool reserved = false;
  for (bool first = true; (rc = sqlite3_step(st)) == SQLITE_ROW; first = false) {
    if (!reserved && out.size() > kLargeResult) {
      reserve_large_result(out, db.get());
      reserved = true;
    }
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
  if (rc != SQLITE_DONE) throw sqlite_error(db.get());
  out += "]}";
  return out;
}

}  // namespace ledgrove
