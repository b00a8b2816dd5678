// The CSV import: one ledger, one transaction, all or nothing.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <ledgrove/csv.h>

#include "engine/audit_engine.h"
#include "engine/sqlite_db.h"
#include "engine/ledger_layout.h"
#include "engine/schema.h"
#include "engine/text_cut.h"

namespace ledgrove {
namespace {

const char kClearSql[] = "DELETE FROM expenses; DELETE FROM bad_rows; DELETE FROM audit_meta;";
const char kInsertMetaSql[] = "INSERT OR REPLACE INTO audit_meta (key,value) VALUES (?1,?2);";

// Rows between two calls of the progress hook.
constexpr uint32_t kProgressEvery = 16384;

// A write transaction that rolls back unless committed. The ROLLBACK is
// prepared before BEGIN: prepared only when the import fails, it could
// fail itself for want of memory and leave the half-done import open.
class ImportTxn {
 public:
  explicit ImportTxn(AuditEngine& engine, sqlite3* db) : engine(engine), rollback(db, "ROLLBACK;") {
    engine.exec_sql("BEGIN IMMEDIATE;");
  }
  ImportTxn(const ImportTxn&) = delete;
  ImportTxn& operator=(const ImportTxn&) = delete;
  ~ImportTxn() {
    if (!committed) sqlite3_step(rollback.get());
  }
  void commit() {
    engine.exec_sql("COMMIT;");
    committed = true;
  }

 private:
  AuditEngine& engine;
  SqliteStmt rollback;
  bool committed = false;
};

// SQLite's page cache of the main database, raised for the length of one
// import and set back after it. With the default 2 MB, entry ids that
// arrive out of order make the primary-key index thrash between memory and
// file; 24 MiB holds that index for about a million rows. A cache already
// as large is left alone. Failures are ignored: the size changes speed,
// never a result.
class ImportCacheSize {
 public:
  explicit ImportCacheSize(sqlite3* db) : db(db) {
    const int64_t pages_or_kib = read_pragma("PRAGMA main.cache_size;");
    const int64_t page_size = read_pragma("PRAGMA main.page_size;");
    if (pages_or_kib == kUnknown || page_size == kUnknown) return;
    const int64_t kib = pages_or_kib < 0 ? -pages_or_kib : pages_or_kib * page_size / 1024;
    if (kib >= kImportKib) return;
    saved = pages_or_kib;
    raised = set(-kImportKib);
  }
  ImportCacheSize(const ImportCacheSize&) = delete;
  ImportCacheSize& operator=(const ImportCacheSize&) = delete;
  ~ImportCacheSize() {
    if (raised) set(saved);
  }

 private:
  static constexpr int64_t kImportKib = 24 * 1024;
  static constexpr int64_t kUnknown = INT64_MIN;

  int64_t read_pragma(const char* sql) const {
    sqlite3_stmt* stmt = nullptr;
    int64_t value = kUnknown;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      value = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return value;
  }
  bool set(int64_t pages_or_kib) const {
    char sql[64];
    std::snprintf(sql, sizeof sql, "PRAGMA main.cache_size=%lld;",
                  static_cast<long long>(pages_or_kib));
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  sqlite3* db;
  int64_t saved = 0;
  bool raised = false;
};

void step_done(sqlite3* db, sqlite3_stmt* stmt) {
  if (sqlite3_step(stmt) != SQLITE_DONE) throw sqlite_error(db);
}

}  // namespace

// The state of one import between BEGIN and COMMIT. Row buffers live as
// long as the statements, so rows are bound without copying.
class ImportRun {
 public:
  ImportRun(AuditEngine& engine, uint32_t len, ImportObserver* observer)
      : engine(engine),
        observer(observer),
        db(engine.connection()),
        insert_expense(db, kInsertExpenseSql),
        insert_bad_row(db, kInsertBadRowSql) {
    // Room for one amount per 48 bytes of ledger: real rows are longer, so
    // the cache is never copied while it grows, and the pages of the room
    // not used are never touched.
    amounts.reserve(len / 48 + 16);
  }

  void run(CsvCursor& cursor);
  void write_meta();

  ImportSummary summary;
  std::vector<int64_t> amounts;

 private:
  void record_bad_row(const CsvRecord& record);
  void store_row(const CsvRecord& record, int64_t amount);
  void tell_observer(const CsvRecord& record);
  [[noreturn]] void reject_negative(const CsvRecord& record);
  void add_to_sum(const CsvRecord& record, int64_t amount);

  AuditEngine& engine;
  ImportObserver* observer;
  sqlite3* db;
  const uint8_t* record_start = nullptr;  // for the observer
  uint32_t record_len = 0;
  TextColumn<stored_bytes(kEntryId)> entry_id;
  TextColumn<stored_bytes(kEmpCode)> emp_code;
  TextColumn<stored_bytes(kDept)> dept;
  TextColumn<stored_bytes(kCategory)> category;
  TextColumn<stored_bytes(kPeriod)> period;
  TextColumn<stored_bytes(kNote)> note;
  SqliteStmt insert_expense;
  SqliteStmt insert_bad_row;
};

void ImportRun::run(CsvCursor& cursor) {
  CsvRecord record;
  std::memset(&record, 0, sizeof record);
  int rc;
  uint32_t start = cursor.pos;
  while ((rc = csv_cursor_next(&cursor, &record)) == 1) {
    record_start = cursor.data + start;
    record_len = cursor.pos - start;
    start = cursor.pos;
    summary.quoted_comma_rows += record.quoted_comma;
    ++summary.total_rows;
    if (engine.progress_fn != nullptr && summary.total_rows % kProgressEvery == 0) {
      engine.report_progress(cursor.pos, cursor.len);
    }
    if (record.col_count != cursor.header_cols) {
      record_bad_row(record);
      continue;
    }
    const CsvField amount_field = ledger_field(record, kAmount);
    int64_t amount = 0;
    const int parsed = csv_parse_cents(amount_field.ptr, amount_field.len, &amount);
    if (parsed == CSV_CENTS_NEGATIVE) reject_negative(record);
    if (parsed == CSV_CENTS_OK) store_row(record, amount);
  }
  if (rc == -1) throw AuditError("Unclosed quote at EOF", kMalformedCsv, record.line_number);
  engine.report_progress(cursor.len, cursor.len);
}

void ImportRun::record_bad_row(const CsvRecord& record) {
  sqlite3_stmt* stmt = insert_bad_row.get();
  sqlite3_reset(stmt);
  sqlite3_bind_int64(stmt, 1, record.row_number);
  sqlite3_bind_int64(stmt, 2, record.line_number);
  sqlite3_bind_int64(stmt, 3, record.col_count);
  sqlite3_bind_text(stmt, 4, "BAD_COLS", -1, SQLITE_STATIC);
  step_done(db, stmt);
  ++summary.bad_col_rows;
}

void ImportRun::store_row(const CsvRecord& record, int64_t amount) {
  add_to_sum(record, amount);
  entry_id.assign(ledger_field(record, kEntryId));
  emp_code.assign(ledger_field(record, kEmpCode));
  dept.assign(ledger_field(record, kDept));
  category.assign(ledger_field(record, kCategory));
  period.assign(ledger_field(record, kPeriod));
  note.assign(ledger_field(record, kNote));
  const char* flag = engine.classify_policy(dept.c_str(), category.c_str(), amount);
  if (std::strcmp(flag, kFlagOk) != 0) ++summary.policy_violations;
  if (observer != nullptr) tell_observer(record);

  // The buffers stay unchanged until the step, so nothing is copied.
  sqlite3_stmt* stmt = insert_expense.get();
  sqlite3_reset(stmt);
  sqlite3_bind_text(stmt, 1, entry_id.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 2, emp_code.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 3, dept.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 4, category.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 5, period.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_int64(stmt, 6, amount);
  sqlite3_bind_text(stmt, 7, note.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 8, flag, -1, SQLITE_STATIC);
  step_done(db, stmt);

  ++summary.valid_rows;
  if (amount > summary.max_cents) summary.max_cents = amount;
  amounts.push_back(amount);
}

void ImportRun::tell_observer(const CsvRecord& record) {
  observer->storing(entry_id.c_str(), record.row_number, record.line_number, record_start,
                    record_len);
}

void ImportRun::add_to_sum(const CsvRecord& record, int64_t amount) {
  if (__builtin_add_overflow(summary.sum_cents, amount, &summary.sum_cents)) {
    char message[128];
    std::snprintf(message, sizeof message, "Sum overflow at row %u (line %u)", record.row_number,
                  record.line_number);
    throw AuditError(message, kMalformedCsv, record.line_number);
  }
}

void ImportRun::reject_negative(const CsvRecord& record) {
  const CsvField field = ledger_field(record, kAmount);
  int64_t amount = 0;
  csv_parse_signed_cents(field.ptr, field.len, &amount);
  char message[128];
  std::snprintf(message, sizeof message, "Negative rate %lld cents at row %u (line %u)",
                static_cast<long long>(amount), record.row_number, record.line_number);
  engine.log(2, message);
  throw AuditError(message, kPolicyRejection, record.line_number);
}

void ImportRun::write_meta() {
  SqliteStmt insert_meta(db, kInsertMetaSql);
  const std::string travel_max = std::to_string(engine.travel_max_cents);
  const std::string sum = std::to_string(summary.sum_cents);
  const std::pair<const char*, const char*> rows[] = {
      {"policy_version", engine.policy_version.c_str()},
      {"sqlite_version", sqlite3_libversion()},
      {"travel_max_cents", travel_max.c_str()},
      {"sum_cents", sum.c_str()},
  };
  for (const auto& [key, value] : rows) {
    sqlite3_reset(insert_meta.get());
    sqlite3_bind_text(insert_meta.get(), 1, key, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert_meta.get(), 2, value, -1, SQLITE_TRANSIENT);
    step_done(db, insert_meta.get());
  }
}

ImportSummary AuditEngine::load_csv(const uint8_t* data, uint32_t len, bool replace) {
  return load_csv(data, len, replace, nullptr);
}

ImportSummary AuditEngine::load_csv(const uint8_t* data, uint32_t len, bool replace,
                                    ImportObserver* observer) {
  if (data == nullptr && len != 0) throw AuditError("null CSV pointer", kMissingInput);
  ensure_schema();

  CsvCursor cursor;
  std::memset(&cursor, 0, sizeof cursor);
  if (csv_cursor_init(&cursor, data, len) == 1) {
    throw AuditError("Unclosed quote in CSV header", kMalformedCsv, 1);
  }

  ImportCacheSize cache(connection());
  ImportTxn txn(*this, connection());
  if (observer != nullptr) observer->begin(connection());
  // Clearing inside the transaction: a failed import leaves the old audit.
  if (replace) exec_sql(kClearSql);
  ImportRun import(*this, len, observer);
  import.run(cursor);
  import.write_meta();
  if (observer != nullptr) observer->before_commit(import.summary);
  txn.commit();

  // The cache describes committed rows only.
  row_cents.swap(import.amounts);
  const ImportSummary& s = import.summary;
  logf(1, 192, "Imported %u valid rows (%u bad cols, %u policy flags), sum=%lld cents",
       s.valid_rows, s.bad_col_rows, s.policy_violations, static_cast<long long>(s.sum_cents));
  return s;
}

}  // namespace ledgrove
