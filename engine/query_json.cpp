// A statement that must not write, with bound parameters, answered as JSON
// that every conforming reader accepts.
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/audit_engine.h"
#include "engine/json_strict.h"
#include "engine/row_reader.h"

namespace ledgrove {
namespace {

void append_hex_string(std::string& out, std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  out += '"';
}

void append_cell(std::string& out, const Cell& cell) {
  switch (cell.type) {
    case CellType::kNull: out += "null"; return;
    case CellType::kInteger: out += std::to_string(cell.integer); return;
    case CellType::kReal: append_json_double(out, cell.real); return;
    case CellType::kText: append_json_string_strict(out, cell.bytes); return;
    case CellType::kBlob: append_hex_string(out, cell.bytes); return;
  }
}

// sqlite3_stmt_readonly counts as reading a statement that only steers a
// transaction or attaches a file, and most PRAGMA statements, although run
// through a query they would hold locks across calls, create files or
// change the connection (PRAGMA optimize even writes statistics). The
// authorizer sees them while the statement compiles. Pragmas stay
// readable through their pragma_* table functions, which it never flags.
int flag_side_effects(void* seen, int action, const char*, const char*, const char*,
                      const char*) {
  switch (action) {
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_PRAGMA:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
      *static_cast<bool*>(seen) = true;
      break;
    default:
      break;
  }
  return SQLITE_OK;
}

// Watches what the statements compiled during its life do; the
// authorizer is removed again however the compilation ends.
class SideEffectWatch {
 public:
  explicit SideEffectWatch(sqlite3* db) : db(db) {
    sqlite3_set_authorizer(db, flag_side_effects, &seen);
  }
  SideEffectWatch(const SideEffectWatch&) = delete;
  SideEffectWatch& operator=(const SideEffectWatch&) = delete;
  ~SideEffectWatch() { sqlite3_set_authorizer(db, nullptr, nullptr); }
  bool any() const noexcept { return seen; }

 private:
  sqlite3* db;
  bool seen = false;
};

void append_columns(std::string& out, const RowReader& rows) {
  out += "{\"columns\":[";
  for (int i = 0; i < rows.column_count(); ++i) {
    if (i > 0) out += ',';
    append_json_string_strict(out, rows.column_name(i));
  }
  out += "],\"rows\":[";
}

}  // namespace

std::string AuditEngine::query_json(const char* sql, const std::vector<std::string>& params) const {
  SideEffectWatch watch(connection());
  RowReader rows(connection(), sql, params, StatementAccess::kReadOnly);
  if (watch.any()) throw AuditError("statement would write", kSqliteFailure);

  std::string out;
  append_columns(out, rows);
  for (bool first = true; rows.next(); first = false) {
    if (!first) out += ',';
    out += '[';
    for (int i = 0; i < rows.column_count(); ++i) {
      if (i > 0) out += ',';
      append_cell(out, rows.cell(i));
    }
    out += ']';
  }
  out += "]}";
  return out;
}

}  // namespace ledgrove
