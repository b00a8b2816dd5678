/*
 * Records an audit trail alongside a CSV import. TrailWriter is handed to AuditEngine::load_csv as
 * its ImportObserver and works inside the import's transaction in three phases. begin creates the
 * trail schema, recounts the ledger and inserts an imports row whose counts start at zero. storing
 * runs for each stored row: it notes any expenses row already holding that entry id, then maps the
 * id to this import's row and line. before_commit checks the recount against the engine's summary,
 * writes one rows_not_stored entry per note and per replaced earlier row, and fills in the counts.
 */
#include "engine/import_trail.h"

#include <sqlite3.h>

#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <ledgrove/csv.h>
#include <ledgrove/version.h>

#include "engine/ledger_account.h"
#include "engine/policy_limit.h"
#include "engine/sha256.h"
#include "engine/sqlite_db.h"
#include "engine/text_cut.h"
#include "engine/trail_schema.h"

namespace ledgrove {
namespace {

// LEFT JOIN, so a row with no expense_imports entry still comes back, with NULL import columns.
// That means it was stored before the trail began.
const char kLookupSql[] =
    "SELECT e.entry_id, e.emp_code, e.dept, e.category, e.period, e.amount_cents, e.note, "
    "e.policy_flag, x.import_id, x.row_number, x.line_number FROM expenses e "
    "LEFT JOIN expense_imports x ON x.entry_id = e.entry_id WHERE e.entry_id = ?1;";
// OR REPLACE means the latest row stored under an entry id owns that id's trail entry.
const char kStoredSql[] =
    "INSERT OR REPLACE INTO expense_imports (entry_id, import_id, row_number, line_number) "
    "VALUES (?1,?2,?3,?4);";
// Parameters 8 to 18 describe a replaced row. Notes without one leave them NULL.
const char kNoteSql[] =
    "INSERT INTO rows_not_stored (import_id, row_number, line_number, last_line, reason, detail, "
    "raw_text, replaced_import_id, replaced_row, replaced_line, replaced_entry_id, "
    "replaced_emp_code, replaced_dept, replaced_category, replaced_period, "
    "replaced_amount_cents, replaced_note, replaced_policy_flag) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18);";
// imports is first inserted with zero counts. This fills them in once the import has finished.
const char kCountsSql[] =
    "UPDATE imports SET rows_read=?2, rows_stored=?3, duplicate_ids=?4, bad_cols=?5, "
    "dropped_amounts=?6, multi_line=?7, replaced_earlier=?8, quoted_comma=?9, "
    "policy_violations=?10, sum_cents=?11, max_cents=?12 WHERE import_id=?1;";

// Turns SQLite's last error message on this connection into an AuditError with kSqliteFailure.
[[noreturn]] void fail(sqlite3* db) { throw AuditError(sqlite3_errmsg(db), kSqliteFailure); }

// Used for statements that return no rows. Anything other than SQLITE_DONE, including a stray row,
// counts as a failure.
void step_done(sqlite3* db, sqlite3_stmt* stmt) {
  if (sqlite3_step(stmt) != SQLITE_DONE) fail(db);
}

// A bind that fails (memory for the copy) must not leave a NULL behind
// in a column that may hold one.
void bind_text(sqlite3_stmt* stmt, int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as utc_now()'s result may be
  // destroyed right after the bind.
  if (sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    fail(sqlite3_db_handle(stmt));
  }
}

// The columns read are NOT NULL, so a null pointer means memory ran out.
std::string column_text(sqlite3_stmt* stmt, int index) {
  const unsigned char* text = sqlite3_column_text(stmt, index);
  if (text == nullptr) throw std::bad_alloc();
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt, index)));
}

// SELECT of one integer.
int64_t select_integer(sqlite3* db, const char* sql) {
  // Takes only the first row. A query that returns no row is treated as a failure.
  SqliteStmt stmt(db, sql);
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) fail(db);
  return sqlite3_column_int64(stmt.get(), 0);
}

// Current UTC time as an ISO 8601 text with whole seconds and a trailing Z. gmtime_r is the POSIX
// re-entrant form.
std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// A record's text without its line end, cut as the recount cuts its notes'.
std::string raw_text(const uint8_t* raw, uint32_t len) {
  const char* text = reinterpret_cast<const char*>(raw);
  // Removes one LF, then one CR, so both "\n" and "\r\n" endings disappear. A lone trailing CR is
  // removed as well.
  if (len > 0 && text[len - 1] == '\n') --len;
  if (len > 0 && text[len - 1] == '\r') --len;
  return std::string(text, utf8_safe_cut(text, len, kRawTextBytes));
}

// The line a record ends on: line feeds inside it start further lines.
uint32_t last_line(uint32_t first, const uint8_t* raw, uint32_t len) {
  if (len > 0 && raw[len - 1] == '\n') --len;
  uint32_t line = first;
  for (uint32_t i = 0; i < len; ++i) line += raw[i] == '\n';
  return line;
}

// Counts records spanning more than one line by parsing the buffer a second time, independently of
// the engine. A cursor that fails to initialise yields 0.
uint32_t count_multi_line(const uint8_t* data, uint32_t len) {
  CsvCursor cursor;
  std::memset(&cursor, 0, sizeof cursor);
  if (csv_cursor_init(&cursor, data, len) != 0) return 0;
  CsvRecord record;
  std::memset(&record, 0, sizeof record);
  uint32_t count = 0;
  while (csv_cursor_next(&cursor, &record) == 1) count += record.multiline;
  return count;
}

// A stored row that a row of this ledger replaced, as it was stored.
struct Replaced {
  // The replacing row's position in this ledger. raw and last_line also describe the replacing
  // row.
  uint32_t row = 0;  // the replacing row of this ledger
  uint32_t line = 0;
  uint32_t last_line = 0;
  std::string raw;
  bool traced = false;  // the replaced row has a trail entry
  // Meaningful only when traced is set. Otherwise the lookup returned NULLs and these read as 0.
  int64_t import_id = 0;
  int64_t replaced_row = 0;
  int64_t replaced_line = 0;
  std::string values[7];  // entry_id, emp_code, dept, category, period, note, flag
  int64_t amount_cents = 0;
};

// Writes the trail from inside the engine's import transaction.
class TrailWriter : public ImportObserver {
 public:
  // The policy is read at construction, before the import starts. info and data are kept by
  // reference and pointer, so they must outlive the writer, as they do in import_with_trail.
  TrailWriter(AuditEngine& engine, const uint8_t* data, uint32_t len, const TrailImportInfo& info)
      : info(info), data(data), len(len), policy(policy_values(engine)) {}

  void begin(sqlite3* connection) override;
  void storing(const char* entry_id, uint32_t row, uint32_t line, const uint8_t* raw,
               uint32_t raw_len) override;
  void before_commit(const ImportSummary& summary) override;

  // Both fields are read by import_with_trail once load_csv returns.
  int64_t import_id = 0;
  TrailCounts counts;

 private:
  void insert_import();
  void check_recount(const ImportSummary& summary) const;
  void write_note(SqliteStmt& stmt, const RowNote& note, const Replaced* replaced);
  void write_replaced_earlier(SqliteStmt& stmt, const Replaced& r);
  void write_counts(const ImportSummary& summary);

  const TrailImportInfo& info;
  const uint8_t* data;
  uint32_t len;
  PolicyValues policy;
  LedgerAccount account;
  sqlite3* db = nullptr;
  std::unique_ptr<SqliteStmt> lookup;
  std::unique_ptr<SqliteStmt> stored;
  // Only replacements of rows from this same ledger, that is duplicate ids within it.
  // before_commit matches them to DUPLICATE_ID notes by row.
  std::map<uint32_t, Replaced> in_ledger;  // by the replacing row
  // Replacements of rows from earlier imports or from before the trail began, in the order they
  // were stored.
  std::vector<Replaced> earlier;
};

// Runs schema statements inside the import's transaction.
void exec_schema(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return;
  const std::string message = error != nullptr ? error : sqlite3_errmsg(db);
  sqlite3_free(error);
  throw AuditError(message, kSqliteFailure);
}

void TrailWriter::begin(sqlite3* connection) {
  db = connection;
  // Here, not before the import: the engine has checked the buffer by now.
  account = account_ledger(data, len);
  counts.multi_line = count_multi_line(data, len);
  exec_schema(db, kTrailSchemaSql);
  exec_schema(db, violations_view_sql().c_str());
  // The next id after the largest one used so far, so the first import gets 1.
  import_id = select_integer(db, "SELECT coalesce(max(import_id), 0) + 1 FROM imports;");
  if (info.replace) {
    // Replace mode reports every expenses row present when begin runs as replaced by this import.
    // Dropping all trail mappings keeps later lookups from tracing rows to earlier imports.
    counts.replaced_earlier = select_integer(db, "SELECT count(*) FROM expenses;");
    SqliteStmt clear(db, "DELETE FROM expense_imports;");
    step_done(db, clear.get());
  }
  insert_import();
  // Prepared once here and reused for every stored row.
  lookup = std::make_unique<SqliteStmt>(db, kLookupSql);
  stored = std::make_unique<SqliteStmt>(db, kStoredSql);
}

void TrailWriter::insert_import() {
  std::string columns =
      "import_id, ledger_name, ledger_bytes, ledger_sha256, imported_at, mode, forced, rows_read, "
      "rows_stored, duplicate_ids, bad_cols, dropped_amounts, multi_line, replaced_earlier, "
      "quoted_comma, policy_violations, sum_cents, max_cents, library_version, sqlite_version, "
      "policy_version";
  // Parameters 1 to 10, then the eleven count columns as literal zeros, then the library, SQLite
  // and policy versions.
  std::string values = "?1,?2,?3,?4,?5,?6,?7,0,0,0,0,0,0,0,0,0,0,0,?8,?9,?10";
  // One column per policy limit, each bound from ?11 upward: with three limits they would be ?11,
  // ?12 and ?13.
  for (int i = 0; i < kPolicyLimits; ++i) {
    columns += ", " + policy_column(i);
    values += ",?" + std::to_string(11 + i);
  }
  const std::string sql = "INSERT INTO imports (" + columns + ") VALUES (" + values + ");";
  SqliteStmt insert(db, sql.c_str());
  sqlite3_stmt* s = insert.get();
  sqlite3_bind_int64(s, 1, import_id);
  bind_text(s, 2, info.ledger_name);
  // Size and hash come from info.source when given, otherwise from the imported buffer itself. A
  // null buffer is hashed as empty with size 0.
  const std::string_view ledger =
      info.source ? *info.source
                  : std::string_view(reinterpret_cast<const char*>(data), data != nullptr ? len : 0);
  sqlite3_bind_int64(s, 3, static_cast<int64_t>(ledger.size()));
  bind_text(s, 4, sha256_hex(reinterpret_cast<const uint8_t*>(ledger.data()), ledger.size()));
  bind_text(s, 5, utc_now());
  bind_text(s, 6, info.replace ? "replace" : "append");
  sqlite3_bind_int64(s, 7, info.forced ? 1 : 0);
  bind_text(s, 8, LEDGROVE_VERSION);
  bind_text(s, 9, sqlite3_libversion());
  bind_text(s, 10, policy.version);
  for (int i = 0; i < kPolicyLimits; ++i) sqlite3_bind_int64(s, 11 + i, policy.cents[i]);
  step_done(db, s);
}

void TrailWriter::storing(const char* entry_id, uint32_t row, uint32_t line, const uint8_t* raw,
                          uint32_t raw_len) {
  // Reset first, since the statement was used for the previous stored row.
  sqlite3_stmt* s = lookup->get();
  sqlite3_reset(s);
  bind_text(s, 1, entry_id);
  // Reads whatever expenses row holds this entry id at the moment the observer is called.
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) {
    Replaced r;
    r.row = row;
    r.line = line;
    r.last_line = last_line(line, raw, raw_len);
    r.raw = raw_text(raw, raw_len);
    // Positions of the seven text columns in kLookupSql, skipping amount_cents at 5, so values[]
    // follows the order given in Replaced.
    const int text_columns[7] = {0, 1, 2, 3, 4, 6, 7};
    for (int i = 0; i < 7; ++i) r.values[i] = column_text(s, text_columns[i]);
    r.amount_cents = sqlite3_column_int64(s, 5);
    r.traced = sqlite3_column_type(s, 8) != SQLITE_NULL;
    r.import_id = sqlite3_column_int64(s, 8);
    r.replaced_row = sqlite3_column_int64(s, 9);
    r.replaced_line = sqlite3_column_int64(s, 10);
    // The row being replaced was recorded under this import id, so it came from this same ledger:
    // a duplicate id within it.
    if (r.traced && r.import_id == import_id) {
      in_ledger.emplace(row, std::move(r));
    } else {
      earlier.push_back(std::move(r));
    }
  } else if (rc != SQLITE_DONE) {
    fail(db);
  }
  // Resetting releases the read before the mapping is written.
  sqlite3_reset(s);

  s = stored->get();
  sqlite3_reset(s);
  bind_text(s, 1, entry_id);
  sqlite3_bind_int64(s, 2, import_id);
  sqlite3_bind_int64(s, 3, row);
  sqlite3_bind_int64(s, 4, line);
  step_done(db, s);
}

// The recount names the rows; the engine counted them. Should they ever
// disagree, the trail would misname rows: nothing is written instead.
void TrailWriter::check_recount(const ImportSummary& s) const {
  const LedgerAccount& a = account;
  if (a.rows_read == s.total_rows && a.bad_cols == s.bad_col_rows &&
      a.stored + a.duplicates == s.valid_rows && a.duplicates == in_ledger.size()) {
    return;
  }
  throw std::logic_error("the recount of the ledger disagrees with the import: read " +
                         std::to_string(a.rows_read) + "/" + std::to_string(s.total_rows) +
                         ", stored " + std::to_string(a.stored + a.duplicates) + "/" +
                         std::to_string(s.valid_rows) + ", duplicates " +
                         std::to_string(a.duplicates) + "/" + std::to_string(in_ledger.size()));
}

void bind_replaced(sqlite3_stmt* s, const Replaced& r) {
  // Untraced rows leave parameters 8 to 10 unbound, so they stay NULL after write_note clears the
  // bindings.
  if (r.traced) {
    sqlite3_bind_int64(s, 8, r.import_id);
    sqlite3_bind_int64(s, 9, r.replaced_row);
    sqlite3_bind_int64(s, 10, r.replaced_line);
  }
  // values[0..4] fill the entry id to period columns (11 to 15). The amount goes to 16, then note
  // and flag to 17 and 18.
  for (int i = 0; i < 5; ++i) bind_text(s, 11 + i, r.values[i]);
  sqlite3_bind_int64(s, 16, r.amount_cents);
  bind_text(s, 17, r.values[5]);
  bind_text(s, 18, r.values[6]);
}

void TrailWriter::write_note(SqliteStmt& stmt, const RowNote& note, const Replaced* replaced) {
  sqlite3_stmt* s = stmt.get();
  sqlite3_reset(s);
  // Clearing the bindings stops a previous note's replaced-row values from leaking into a note
  // that has none.
  sqlite3_clear_bindings(s);
  sqlite3_bind_int64(s, 1, import_id);
  sqlite3_bind_int64(s, 2, note.row);
  sqlite3_bind_int64(s, 3, note.line);
  sqlite3_bind_int64(s, 4, note.last_line);
  bind_text(s, 5, note.reason);
  bind_text(s, 6, note.detail);
  bind_text(s, 7, note.raw);
  if (replaced != nullptr) bind_replaced(s, *replaced);
  step_done(db, s);
}

// A row of an earlier import (or of an audit imported without the trail)
// replaced by a row of this ledger with the same entry id.
void TrailWriter::write_replaced_earlier(SqliteStmt& stmt, const Replaced& r) {
  RowNote note;
  note.row = r.row;
  note.line = r.line;
  note.last_line = r.last_line;
  note.reason = "DUPLICATE_ID";
  note.detail = "entry id \"" + r.values[0] + "\" replaced " +
                (r.traced ? "row " + std::to_string(r.replaced_row) + " (line " +
                                std::to_string(r.replaced_line) + ") of import " +
                                std::to_string(r.import_id)
                          : std::string("a row stored before the trail began"));
  note.raw = r.raw;
  write_note(stmt, note, &r);
}

void TrailWriter::write_counts(const ImportSummary& summary) {
  counts.rows_read = account.rows_read;
  counts.stored = account.stored;
  counts.duplicate_ids = account.duplicates;
  counts.bad_cols = account.bad_cols;
  counts.dropped_amounts = account.dropped;
  // Append mode counts the earlier rows actually replaced. Replace mode keeps the count of all
  // rows taken in begin.
  if (!info.replace) counts.replaced_earlier = static_cast<int64_t>(earlier.size());
  SqliteStmt update(db, kCountsSql);
  sqlite3_stmt* s = update.get();
  const int64_t values[] = {import_id,
                            counts.rows_read,
                            counts.stored,
                            counts.duplicate_ids,
                            counts.bad_cols,
                            counts.dropped_amounts,
                            counts.multi_line,
                            counts.replaced_earlier,
                            summary.quoted_comma_rows,
                            summary.policy_violations,
                            summary.sum_cents,
                            summary.max_cents};
  // values[] follows kCountsSql's parameter order, with import_id as ?1.
  for (int i = 0; i < 12; ++i) sqlite3_bind_int64(s, i + 1, values[i]);
  step_done(db, s);
}

void TrailWriter::before_commit(const ImportSummary& summary) {
  check_recount(summary);
  // Both per-row statements are finalized here, since no more rows will be stored.
  lookup.reset();
  stored.reset();
  SqliteStmt notes(db, kNoteSql);
  for (const RowNote& note : account.notes) {
    const auto found = in_ledger.find(note.row);
    const bool duplicate = note.reason == "DUPLICATE_ID";
    // A DUPLICATE_ID note must have a replacement at its row, and a replacement must have such a
    // note. Any mismatch throws before the note is written.
    if (duplicate != (found != in_ledger.end())) {
      throw std::logic_error("the recount of the ledger disagrees with the import at row " +
                             std::to_string(note.row));
    }
    write_note(notes, note, duplicate ? &found->second : nullptr);
  }
  // Replacements of earlier rows have no note from the recount, so they are written after the
  // recount's notes.
  for (const Replaced& r : earlier) write_replaced_earlier(notes, r);
  write_counts(summary);
}

}  // namespace

// Runs one import with a TrailWriter attached. A throw from load_csv propagates, and nothing is
// returned in that case.
TrailImport import_with_trail(AuditEngine& engine, const uint8_t* data, uint32_t len,
                              const TrailImportInfo& info) {
  TrailWriter writer(engine, data, len, info);
  TrailImport result;
  result.summary = engine.load_csv(data, len, info.replace, &writer);
  result.import_id = writer.import_id;
  result.counts = writer.counts;
  return result;
}

}  // namespace ledgrove
