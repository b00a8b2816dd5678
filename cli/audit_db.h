// Reading a stored audit back: the figures every subcommand shows, read
// with the library's row reader.
#ifndef LEDGROVE_CLI_AUDIT_DB_H_
#define LEDGROVE_CLI_AUDIT_DB_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/audit_engine.h"
#include "engine/row_reader.h"

namespace ledgrove::cli {

// The integer value of a cell; 0 for NULL. Throws CliError kExitDatabase
// for any other type, which only a database changed by hand can give.
int64_t cell_integer(const Cell& cell);
// The text of a cell; "" for NULL.
std::string cell_text(const Cell& cell);

// Totals over `expenses`. A sum beyond the 64-bit range is SQLite's
// "integer overflow" error (AuditError code 4), never a wrong figure.
struct StoredTotals {
  int64_t rows = 0;
  int64_t sum_cents = 0;
  int64_t max_cents = 0;  // 0 when no row is stored
  int64_t violations = 0;
};
// With `import`, over the rows stored from that import of the trail.
StoredTotals stored_totals(AuditEngine& engine, std::optional<int64_t> import = std::nullopt);

// The rows of `expenses` a command covers, as the FROM clause of a query:
// every row, or with `import` those stored from it (bound as ?1).
std::string expenses_from(std::optional<int64_t> import);

// Rows of `expenses` per policy flag other than "OK", by flag name.
std::vector<std::pair<std::string, int64_t>> violations_by_flag(AuditEngine& engine);

// Rows in `expenses`, or 0 when the table does not exist yet.
int64_t stored_row_count(AuditEngine& engine);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_AUDIT_DB_H_
