#include "engine/audit_engine.h"

#include <sqlite3.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/schema.h"
#include "engine/sqlite_db.h"

namespace ledgrove {
namespace {

bool is_opfs_vfs(const char* /*path*/, const char* vfs) {
  return vfs != nullptr && std::strcmp(vfs, "opfs-sahpool") == 0;
}
// Only these exact five-byte prefixes count, so "/memX/c.db" falls through to the file back end.
bool is_memory_backend_path(const char* path, const char* /*vfs*/) {
  return path != nullptr &&
         (std::strncmp(path, "/mem/", 5) == 0 || std::strncmp(path, "/idb/", 5) == 0);
}
bool is_file_path(const char* path, const char* /*vfs*/) {
  return path != nullptr && std::strcmp(path, ":memory:") != 0;
}

// Storage back ends, tested in order; the first match's pragmas run.
// An in-memory database matches none and keeps SQLite's defaults.
struct Backend {
  bool (*matches)(const char* path, const char* vfs);
  const char* pragmas;
};
// Order matters. A "/mem/" path also passes is_file_path, so the file entry must come last. The
// VFS test comes first, so ":memory:" on "opfs-sahpool" takes exclusive locking.
const Backend kBackends[] = {
    {is_opfs_vfs,
     "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=DELETE; PRAGMA synchronous=NORMAL;"},
    {is_memory_backend_path,
     "PRAGMA page_size=4096; PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF;"},
    {is_file_path, kFilePragmasSql},
};

// read_only ignores create. SQLITE_OPEN_READONLY alone never creates a file, so a missing file
// fails to open.
int open_flags(const OpenOptions& options) {
  if (options.read_only) return SQLITE_OPEN_READONLY;
  return SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0);
}

}  // namespace

AuditEngine::AuditEngine(const char* path, const char* vfs)
    : AuditEngine(path, vfs, OpenOptions{}, false) {}

AuditEngine::AuditEngine(const char* path, const char* vfs, const OpenOptions& options)
    : AuditEngine(path, vfs, options, true) {}

AuditEngine::AuditEngine(const char* path, const char* vfs, const OpenOptions& options,
                         bool checked)
    : db(std::make_unique<SqliteDb>()),
      min_rate_cents(1500),
      salary_max_cents(2500000),
      bonus_max_cents(1000000),
      overtime_max_cents(200000),
      travel_max_cents(250000),
      meal_max_cents(12000),
      lodging_max_cents(180000),
      transit_max_cents(40000),
      stipend_max_cents(100000),
      training_max_cents(300000),
      rnd_extra_travel_cents(50000),
      policy_version("default"),
      read_only(options.read_only) {
  db->open(path, vfs, open_flags(options));
  for (const Backend& backend : kBackends) {
    if (backend.matches(path, vfs)) {
      exec_sql(backend.pragmas);
      break;
    }
  }
  // The two-argument form skips the check, so a read-only file opened that way fails only at its
  // first write.
  if (checked) check_usable();
}

// SQLite opens a file it may not write read-only without a word; an
// engine meant to write says so at once instead of at its first import.
// Reading the schema reads the first page, which a file that is not a
// database fails (when no pragma has read it already).
void AuditEngine::check_usable() {
  // sqlite3_db_readonly gives 1 only for a read-only main database, so an engine that asked for
  // read_only passes.
  if (!read_only && sqlite3_db_readonly(connection(), "main") == 1) {
    throw AuditError("database file is read-only", kSqliteFailure, 0, SQLITE_READONLY);
  }
  exec_sql("SELECT count(*) FROM sqlite_schema;");
}

AuditEngine::AuditEngine(AuditEngine&&) noexcept = default;
AuditEngine& AuditEngine::operator=(AuditEngine&&) noexcept = default;
AuditEngine::~AuditEngine() = default;

void AuditEngine::exec_sql(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(connection(), sql, nullptr, nullptr, &error) == SQLITE_OK) return;
  // sqlite3_exec may leave error null, in which case the connection's message stands in. The text
  // is copied into message before error is freed.
  std::string message = error != nullptr ? error : sqlite3_errmsg(connection());
  sqlite3_free(error);
  throw AuditError(message, kSqliteFailure, 0, sqlite3_extended_errcode(connection()));
}

void AuditEngine::ensure_schema() { exec_sql(kSchemaSql); }

sqlite3* AuditEngine::connection() const noexcept { return db->get(); }

void AuditEngine::set_busy_timeout(int milliseconds) noexcept {
  sqlite3_busy_timeout(connection(), milliseconds);
}

void AuditEngine::set_log_callback(LogFn fn, void* user) noexcept {
  log_fn = fn;
  log_user = user;
}

void AuditEngine::set_progress_callback(ProgressFn fn, void* user) noexcept {
  progress_fn = fn;
  progress_user = user;
}

void AuditEngine::log(int32_t level, const char* message) const {
  if (log_fn != nullptr) log_fn(level, message, log_user);
}

void AuditEngine::logf(int32_t level, size_t buffer_size, const char* format, ...) const {
  if (log_fn == nullptr) return;
  char buffer[256];
  // The clamp keeps vsnprintf inside the stack buffer. For example, buffer_size 1000 becomes 256,
  // and a longer message is cut to 255 bytes plus the terminator.
  if (buffer_size > sizeof buffer) buffer_size = sizeof buffer;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, buffer_size, format, args);
  va_end(args);
  log(level, buffer);
}

void AuditEngine::report_progress(uint64_t done, uint64_t total) const {
  if (progress_fn != nullptr) progress_fn(done, total, progress_user);
}

const char* AuditEngine::sqlite_version() noexcept { return sqlite3_libversion(); }

void AuditEngine::set_last_error(const std::string& message) { last_error = message; }

}  // namespace ledgrove
