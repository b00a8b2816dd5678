// Reading a stored audit back: the figures every subcommand shows, taken
// from the engine's database with the engine's own queries.
#ifndef LEDGROVE_CLI_AUDIT_DB_H_
#define LEDGROVE_CLI_AUDIT_DB_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/sql_result.h"
#include "engine/audit_engine.h"

namespace ledgrove::cli {

// Opens the existing database file `path`; never creates one. Throws
// CliError kExitInput for a missing file, AuditError code 4 otherwise.
std::unique_ptr<AuditEngine> open_existing_db(const std::string& path);

// Runs one statement through AuditEngine::query_sql_json and parses it.
SqlResult run_sql(AuditEngine& engine, const std::string& sql);

// `text` as an SQL string literal: single quotes, inner ones doubled.
std::string sql_literal(const std::string& text);

// Totals over `expenses`. A sum beyond the 64-bit range is SQLite's
// "integer overflow" error (AuditError code 4), never a wrong figure.
struct StoredTotals {
  int64_t rows = 0;
  int64_t sum_cents = 0;
  int64_t max_cents = 0;  // 0 when no row is stored
  int64_t violations = 0;
};
StoredTotals stored_totals(AuditEngine& engine);

// Rows of `expenses` per policy flag other than "OK", by flag name.
std::vector<std::pair<std::string, int64_t>> violations_by_flag(AuditEngine& engine);

// Rows in `expenses`, or 0 when the table does not exist yet.
int64_t stored_row_count(AuditEngine& engine);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_AUDIT_DB_H_
