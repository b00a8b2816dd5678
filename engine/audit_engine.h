// AuditEngine: the expense-audit engine over one SQLite connection.
//
// An engine imports a payroll and expense ledger given as CSV bytes, checks
// each row against its expense policy, stores accepted rows with their
// policy flag, rows with a wrong column count and four facts about the
// import, and answers department totals, grand totals, any SQL statement as
// JSON, and whole-database images. Money is always int64_t cents.
//
// Every operation reports failure by throwing AuditError (see
// audit_error.h); allocation failures pass through as std::bad_alloc.
// An engine is used by one thread at a time.
//
//   ledgrove::AuditEngine engine("audit.db", nullptr);
//   engine.load_policy_fopen("policy.cfg");
//   ledgrove::ImportSummary s = engine.load_csv(bytes, size, /*replace=*/true);
//   for (const ledgrove::DeptTotal& d : engine.query_dept_totals()) ...
#ifndef LEDGROVE_ENGINE_AUDIT_ENGINE_H_
#define LEDGROVE_ENGINE_AUDIT_ENGINE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audit_error.h"

struct sqlite3;

namespace ledgrove {

class SqliteDb;  // the connection's owner, internal to the library

// Counts and sums of one CSV import.
struct ImportSummary {
  uint32_t total_rows = 0;         // records after the header: good, bad and dropped
  uint32_t valid_rows = 0;         // rows inserted into `expenses` (replacements count again)
  uint32_t bad_col_rows = 0;       // rows with a wrong field count, recorded in `bad_rows`
  uint32_t quoted_comma_rows = 0;  // rows with a comma inside quotes
  uint32_t policy_violations = 0;  // stored rows whose flag is not "OK"
  int64_t sum_cents = 0;           // sum of the stored amounts
  int64_t max_cents = 0;           // largest stored amount; 0 when none
};

// One department's aggregate over `expenses`.
struct DeptTotal {
  std::string dept;  // exactly as stored
  int64_t rows = 0;
  int64_t sum_cents = 0;
  int64_t violations = 0;  // rows whose flag is not "OK"
};

// Log hook: level 1 marks a completed step, level 2 a rejected row.
using LogFn = void (*)(int32_t level, const char* message, void* user);

// Progress hook of an import: bytes of the ledger scanned so far and in all.
// Called now and then while rows are read and once at the end.
using ProgressFn = void (*)(uint64_t bytes_done, uint64_t bytes_total, void* user);

// An optional observer of one import, called inside the import's
// transaction: whatever it writes through `db` commits or rolls back with
// the import, and an exception it throws fails the import (rolled back,
// the exception passed on). Without one the import is unchanged.
class ImportObserver {
 public:
  virtual ~ImportObserver() = default;
  // After BEGIN, before the stored audit is cleared (when replacing).
  virtual void begin(sqlite3* db) = 0;
  // Before a row is stored as `entry_id` (cut as `expenses` keeps it);
  // `raw` is the record's text in the ledger, line end included.
  virtual void storing(const char* entry_id, uint32_t row, uint32_t line,
                       const uint8_t* raw, uint32_t raw_len) = 0;
  // After the last row and the `audit_meta` rows, before COMMIT.
  virtual void before_commit(const ImportSummary& summary) = 0;
};

// How an engine opens its database, beyond the path and the VFS.
struct OpenOptions {
  bool read_only = false;  // never write: imports and image loads fail
  bool create = true;      // a missing database file becomes a new database
};

class AuditEngine {
 public:
  // Opens `path` (null means ":memory:") on `vfs` (null or empty means the
  // default VFS) and applies the pragmas of that storage back end. Creates
  // no tables. Throws AuditError code 4.
  AuditEngine(const char* path, const char* vfs);
  // As above with `options`, and the database proved usable before the
  // engine exists: its first page is read (a file that is not a database
  // fails here), and a file SQLite could open only read-only fails unless
  // read-only was asked for. Throws AuditError code 4 with SQLite's code.
  AuditEngine(const char* path, const char* vfs, const OpenOptions& options);
  AuditEngine(const AuditEngine&) = delete;
  AuditEngine& operator=(const AuditEngine&) = delete;
  // Moving hands over the connection, the policy, the cache and the hooks.
  // A moved-from engine holds no connection: it may only be destroyed or
  // assigned to.
  AuditEngine(AuditEngine&&) noexcept;
  AuditEngine& operator=(AuditEngine&&) noexcept;
  ~AuditEngine();

  // Runs SQL text holding any number of statements. Throws AuditError code 4
  // with SQLite's message; statements before the failing one stay done.
  void exec_sql(const char* sql);
  // Creates the tables and the index if they are missing.
  void ensure_schema();

  // How long a statement waits for another connection's lock before it
  // fails with SQLITE_BUSY; 0 or less fails at once (the default). An
  // image load gives the engine a new connection, which waits no more.
  void set_busy_timeout(int milliseconds) noexcept;

  // Hooks. A null function turns the hook off.
  void set_log_callback(LogFn fn, void* user) noexcept;
  void set_progress_callback(ProgressFn fn, void* user) noexcept;
  void log(int32_t level, const char* message) const;

  // The engine's connection, for reading rows with RowReader
  // (row_reader.h) or setting connection options such as a busy timeout.
  // Owned by the engine; replaced by load_db_bytes.
  sqlite3* connection() const noexcept;

  // The linked SQLite library's version text. Never null.
  static const char* sqlite_version() noexcept;

  // The text of the most recent failure reported to a C caller.
  void set_last_error(const std::string& message);
  const std::string& get_last_error() const noexcept { return last_error; }

  // --- expense policy ------------------------------------------------------
  // Sets one of the twelve policy keys (exact match); other keys are ignored.
  // Numeric values are read as strtoll does.
  void set_policy_key(const std::string& key, const std::string& value);
  // Applies `key=value` lines; returns the number of assignment lines.
  int load_policy_text(const char* text, uint64_t len);
  // Reads a policy file; throws AuditError code 5 when it cannot be opened.
  int load_policy_fopen(const char* path);
  // The policy flag of one row: "OK" or a violation. Static text, never null.
  const char* classify_policy(const char* dept, const char* category,
                              int64_t amount_cents) const noexcept;

  // --- import and queries ----------------------------------------------------
  // Imports a whole ledger in one transaction; on any failure the database
  // and the row-cents cache are left exactly as they were.
  ImportSummary load_csv(const uint8_t* data, uint32_t len, bool replace);
  // The same import with `observer` (may be null) called inside it.
  ImportSummary load_csv(const uint8_t* data, uint32_t len, bool replace,
                         ImportObserver* observer);
  std::vector<DeptTotal> query_dept_totals() const;
  int64_t query_total_cents() const;
  int64_t query_row_count() const;
  // Runs the first statement of `sql`; returns {"columns":[...],"rows":[...]}.
  std::string query_sql_json(const char* sql);
  // As query_sql_json, for a statement that must not write (AuditError
  // code 4 "statement would write"; transaction control, ATTACH, DETACH
  // and PRAGMA statements count as writing), with `params` bound as texts
  // to ?1..?N, and JSON that any reader accepts (json_strict.h): REAL with
  // the digits that read back the same double, non-finite ones as null,
  // TEXT made valid UTF-8, BLOB as a string of lower-case hex digits.
  std::string query_json(const char* sql, const std::vector<std::string>& params) const;

  // --- database images -------------------------------------------------------
  // Replaces the database by an in-memory copy of the image; all or nothing.
  void load_db_bytes(const uint8_t* data, uint32_t len);
  std::vector<uint8_t> export_db_bytes() const;

  // Amounts of the rows stored by the last successful load, in row order.
  const std::vector<int64_t>& get_row_cents() const noexcept { return row_cents; }

 private:
  // Held by pointer so that this header needs nothing of SqliteDb.
  std::unique_ptr<SqliteDb> db;

 public:
  // The expense policy, in cents. Any value is accepted.
  int64_t min_rate_cents;
  int64_t salary_max_cents;
  int64_t bonus_max_cents;
  int64_t overtime_max_cents;
  int64_t travel_max_cents;
  int64_t meal_max_cents;
  int64_t lodging_max_cents;
  int64_t transit_max_cents;
  int64_t stipend_max_cents;
  int64_t training_max_cents;
  int64_t rnd_extra_travel_cents;
  std::string policy_version;

 private:
  std::string last_error;
  std::vector<int64_t> row_cents;
  bool read_only = false;  // opened with OpenOptions::read_only
  LogFn log_fn = nullptr;
  void* log_user = nullptr;
  ProgressFn progress_fn = nullptr;
  void* progress_user = nullptr;

  void logf(int32_t level, size_t buffer_size, const char* format, ...) const
      __attribute__((format(printf, 4, 5)));
  void report_progress(uint64_t done, uint64_t total) const;
  AuditEngine(const char* path, const char* vfs, const OpenOptions& options, bool checked);
  void check_usable();
  friend class ImportRun;
};

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_AUDIT_ENGINE_H_
