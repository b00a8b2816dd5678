// Any SQL statement's result as one compact JSON text.
#include <sqlite3.h>

#include <algorithm>
#include <new>
#include <string>

#include "engine/audit_engine.h"
#include "engine/sqlite_db.h"
#include "engine/json_escape.h"
#include "engine/sql_json.h"

namespace ledgrove {
namespace {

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

void append_json_cell(std::string& out, const Cell& cell) {
  switch (cell.type) {
    case CellType::kInteger:
    case CellType::kReal:
      append_cell_number(out, cell);
      return;
    case CellType::kNull:
      out += "null";
      return;
    default:  // text, and blobs as SQLite hands them out as text
      append_json_escaped(out, cell.bytes.data());
  }
}

void append_sql_json_head(std::string& out, const RowReader& rows) {
  out += "{\"columns\":[";
  for (int i = 0; i < rows.column_count(); ++i) {
    if (i > 0) out += ',';
    append_json_escaped(out, sqlite3_column_name(rows.get(), i));
  }
  out += "],\"rows\":[";
}

void append_sql_json_row(std::string& out, const RowReader& rows) {
  out += '[';
  for (int i = 0; i < rows.column_count(); ++i) {
    if (i > 0) out += ',';
    append_json_cell(out, rows.cell(i));
  }
  out += ']';
}

std::string AuditEngine::query_sql_json(const char* sql) {
  // A text without any statement prepares to nothing; stepping it fails
  // with SQLite's "not an error", which is what the caller then sees.
  RowReader rows(connection(), sql);
  std::string out;
  append_sql_json_head(out, rows);
  bool reserved = false;
  for (bool first = true; rows.next(); first = false) {
    if (!reserved && out.size() > kLargeResult) {
      reserve_large_result(out, connection());
      reserved = true;
    }
    if (!first) out += ',';
    append_sql_json_row(out, rows);
  }
  out += kSqlJsonTail;
  return out;
}

}  // namespace ledgrove
