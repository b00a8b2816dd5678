// `ledgrove history`: the imports recorded in a database's audit trail.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/trail_db.h"
#include "engine/policy_limit.h"

namespace ledgrove::cli {
namespace {

// Builds the column list for the history listing in output order. Each entry pairs an output title
// with a column of the imports table and gives a kind. Entries whose fourth value is false are the
// ones the help text says only the CSV and JSON formats add: the SHA-256, the policy limits, the
// engine's sums and the versions.
std::vector<TrailColumn> history_columns() {
  std::vector<TrailColumn> columns = {
      {"import", "import_id", TrailColumn::kInteger},
      {"imported_at", "imported_at"},
      {"mode", "mode"},
      {"forced", "forced", TrailColumn::kInteger},
      {"ledger", "ledger_name"},
      {"bytes", "ledger_bytes", TrailColumn::kInteger},
      {"sha256", "ledger_sha256", TrailColumn::kText, false},
      {"read", "rows_read", TrailColumn::kInteger},
      {"stored", "rows_stored", TrailColumn::kInteger},
      {"duplicate_ids", "duplicate_ids", TrailColumn::kInteger},
      {"bad_cols", "bad_cols", TrailColumn::kInteger},
      {"dropped", "dropped_amounts", TrailColumn::kInteger},
      {"multi_line", "multi_line", TrailColumn::kInteger},
      {"replaced_earlier", "replaced_earlier", TrailColumn::kInteger},
      {"policy", "policy_version"},
  };
  // One column per policy limit, in index order 0 to kPolicyLimits-1, placed right after "policy"
  // so that the limits follow the version they belong to.
  for (int i = 0; i < kPolicyLimits; ++i) {
    // "min_rate_cents" shown as the amount "min_rate".
    std::string title = policy_column(i);
    // Removes the six-character "_cents" suffix. This relies on every name that policy_column
    // returns ending in that suffix.
    title.resize(title.size() - 6);
    // kCents makes the stored cents print as a currency amount rather than as a bare integer.
    columns.push_back({title, policy_column(i), TrailColumn::kCents, false});
  }
  columns.push_back({"quoted_comma", "quoted_comma", TrailColumn::kInteger, false});
  columns.push_back({"policy_violations", "policy_violations", TrailColumn::kInteger, false});
  columns.push_back({"sum", "sum_cents", TrailColumn::kCents, false});
  columns.push_back({"largest", "max_cents", TrailColumn::kCents, false});
  columns.push_back({"library_version", "library_version", TrailColumn::kText, false});
  columns.push_back({"sqlite_version", "sqlite_version", TrailColumn::kText, false});
  return columns;
}

// Opens the database read-only and stops through require_trail when there is no audit trail, which
// is exit status kExitDatabase. It then streams every import row through write_trail_rows.
int run_history(Invocation& inv) {
  AuditEngine& engine = inv.open_database(inv.operand(0), DbAccess::kReadOnly);
  require_trail(engine, inv.operand(0));
  // Only the statement's FROM and ORDER BY tail is passed here; the selected columns come from
  // history_columns. There are no bound parameters. The return value is the number of rows
  // written.
  const size_t n = write_trail_rows(inv, history_columns(), "FROM imports ORDER BY import_id;", {});
  // The count footer is written only in text format, so JSON and CSV output stay pure data.
  if (inv.format == Format::kText) inv.out.text += std::to_string(n) + " imports\n";
  return kExitOk;
}

}  // namespace

// Takes exactly one operand, DB, and has no options of its own. Text is listed first, so it is the
// default format.
const Command kHistoryCommand = {
    "history",
    "the imports recorded in the database",
    "DB",
    1,
    1,
    "Lists the imports recorded in the audit trail of the database file DB, in\n"
    "order: when (UTC), how (replace or append, forced or not), which ledger\n"
    "(name and size), what became of its rows and under which policy. The\n"
    "CSV and JSON formats add the ledger's SHA-256, every limit of the policy\n"
    "(in currency units), the engine's own sums and the versions.\n",
    {},
    {Format::kText, Format::kJson, Format::kCsv},
    {{kExitInput, "the database file cannot be opened, is not a database, or another\n"
                  "     program holds it locked; standard output cannot be written"},
     {kExitDatabase, "the database holds no audit trail"},
     {kExitResource}},
    run_history,
};

}  // namespace ledgrove::cli
