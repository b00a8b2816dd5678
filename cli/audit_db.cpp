#include "cli/audit_db.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/input_file.h"

namespace ledgrove::cli {
namespace {


// Opens the engine on `path`. The engine's pragmas run before a busy
// timeout can be set, so a lock they meet is waited out here.
std::unique_ptr<AuditEngine> open_engine(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    try {
      return std::make_unique<AuditEngine>(path.c_str(), nullptr);
    } catch (const AuditError& e) {
      if (!is_locked(e)) throw CliError(kExitInput, "cannot open database " + path + ": " + e.what());
      if (std::chrono::steady_clock::now() >= deadline) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

// A read-only connection still lets ATTACH create a database file, which
// sqlite3_stmt_readonly does not count as a write: it is refused outright.
int refuse_attach(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_ATTACH ? SQLITE_DENY : SQLITE_OK;
}

}  // namespace

AuditEngine& Invocation::open_memory_database() {
  engine = std::make_unique<AuditEngine>(nullptr, nullptr);
  return *engine;
}

AuditEngine& Invocation::open_database(const std::string& path, DbAccess access) {
  if (access != DbAccess::kCreate) require_existing_file(path);
  database_path = path;
  engine = open_engine(path);
  sqlite3_busy_timeout(engine->connection(), kBusyTimeoutMs);
  if (access == DbAccess::kReadOnly) {
    engine->exec_sql("PRAGMA query_only = 1;");
    sqlite3_set_authorizer(engine->connection(), refuse_attach, nullptr);
  }
  // SQLite reads the file only when first asked; a file that is not a
  // database shows here, and is the file's fault, not the query's.
  try {
    engine->exec_sql("SELECT count(*) FROM sqlite_master;");
  } catch (const AuditError& e) {
    if (is_locked(e)) throw;
    throw CliError(kExitInput, "cannot open database " + path + ": " + e.what());
  }
  return *engine;
}

int64_t cell_integer(const Cell& cell) {
  if (cell.type == CellType::kNull) return 0;
  if (cell.type != CellType::kInteger) {
    // Only a database changed by hand holds such a value; it is not the
    // tool's fault, and no figure is printed from it.
    throw CliError(kExitDatabase, "the database holds a value that is not a whole number where "
                                  "cents or a count belong; check amount_cents in expenses");
  }
  return cell.integer;
}

std::string cell_text(const Cell& cell) { return std::string(cell.bytes); }

std::string expenses_from(std::optional<int64_t> import) {
  if (!import) return "FROM expenses";
  return "FROM expenses JOIN expense_imports USING (entry_id) "
         "WHERE expense_imports.import_id = CAST(?1 AS INTEGER)";
}

StoredTotals stored_totals(AuditEngine& engine, std::optional<int64_t> import) {
  const std::string sql =
      "SELECT COUNT(*), SUM(amount_cents), MAX(amount_cents), "
      "SUM(CASE WHEN policy_flag != 'OK' THEN 1 ELSE 0 END) " + expenses_from(import) + ";";
  RowReader rows(engine.connection(), sql.c_str(),
                 import ? std::vector<std::string>{std::to_string(*import)}
                        : std::vector<std::string>{});
  StoredTotals t;
  if (rows.next()) {
    t = StoredTotals{cell_integer(rows.cell(0)), cell_integer(rows.cell(1)),
                     cell_integer(rows.cell(2)), cell_integer(rows.cell(3))};
  }
  return t;
}

std::vector<std::pair<std::string, int64_t>> violations_by_flag(AuditEngine& engine) {
  RowReader rows(engine.connection(),
                 "SELECT policy_flag, COUNT(*) FROM expenses "
                 "WHERE policy_flag != 'OK' GROUP BY policy_flag ORDER BY policy_flag;");
  std::vector<std::pair<std::string, int64_t>> out;
  while (rows.next()) out.emplace_back(cell_text(rows.cell(0)), cell_integer(rows.cell(1)));
  return out;
}

int64_t stored_row_count(AuditEngine& engine) {
  RowReader rows(engine.connection(),
                 "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'expenses';");
  if (!rows.next() || cell_integer(rows.cell(0)) == 0) return 0;
  return engine.query_row_count();
}

}  // namespace ledgrove::cli
