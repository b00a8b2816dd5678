// Whole-database images in and out, and the row-cents cache they refill.
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/audit_engine.h"
#include "engine/sqlite_db.h"
#include "engine/row_reader.h"

namespace ledgrove {
namespace {

struct SqliteFree {
  void operator()(void* p) const noexcept { sqlite3_free(p); }
};
using SqliteBuffer = std::unique_ptr<unsigned char, SqliteFree>;

const char kAmountsSql[] = "SELECT amount_cents FROM expenses ORDER BY rowid;";

std::vector<int64_t> read_amounts(sqlite3* db) {
  std::vector<int64_t> amounts;
  for_each_row(db, kAmountsSql,
               [&](sqlite3_stmt* stmt) { amounts.push_back(sqlite3_column_int64(stmt, 0)); });
  return amounts;
}

// A database nothing was written to has no page, and SQLite serializes
// it as nothing; an empty write transaction gives it its first page.
// Returns SQLite's result of that transaction (SQLITE_OK when none ran).
int ensure_first_page(sqlite3* db) {
  int64_t pages = -1;
  for_each_row(db, "PRAGMA main.page_count;",
               [&](sqlite3_stmt* stmt) { pages = sqlite3_column_int64(stmt, 0); });
  if (pages != 0) return SQLITE_OK;
  const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE; COMMIT;", nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? rc : sqlite3_extended_errcode(db);
}

}  // namespace

void AuditEngine::load_db_bytes(const uint8_t* data, uint32_t len) {
  if (data == nullptr || len == 0) throw AuditError("empty .db buffer", kMissingInput);
  // The loaded copy would be writable: a read-only engine keeps its file.
  if (read_only) {
    throw AuditError("attempt to write a readonly database", kSqliteFailure, 0, SQLITE_READONLY);
  }
  SqliteBuffer image(static_cast<unsigned char*>(sqlite3_malloc64(len)));
  if (!image) throw AuditError("sqlite3_malloc64 failed", kResourceFailure);
  std::memcpy(image.get(), data, len);

  // The image goes into a connection beside the current one, which is
  // replaced only once the image has proved readable: a refused image
  // leaves the engine on the database it had.
  SqliteDb fresh;
  fresh.open(":memory:", nullptr);
  const int rc = sqlite3_deserialize(fresh.get(), "main", image.release(), len, len,
                                     SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
  if (rc != SQLITE_OK) throw sqlite_error(fresh.get());
  std::vector<int64_t> amounts = read_amounts(fresh.get());

  *db = std::move(fresh);
  row_cents.swap(amounts);
  logf(1, 128, "Deserialized %u-byte SQLite database (%zu rows)", len, row_cents.size());
}

std::vector<uint8_t> AuditEngine::export_db_bytes() const {
  const int first_page = ensure_first_page(connection());
  sqlite3_int64 size = 0;
  SqliteBuffer image(sqlite3_serialize(connection(), "main", &size, 0));
  if (!image || size < 1) {
    // Serializing fails only for want of memory, or for want of a first
    // page that could not be written (a read-only database, say).
    throw AuditError("sqlite3_serialize failed", kSqliteFailure, 0,
                     first_page != SQLITE_OK ? first_page : SQLITE_NOMEM);
  }
  return std::vector<uint8_t>(image.get(), image.get() + size);
}

}  // namespace ledgrove
