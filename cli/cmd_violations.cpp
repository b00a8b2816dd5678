// `ledgrove violations`: the stored rows that break the policy, streamed.
#include <optional>
#include <string>
#include <vector>

#include "cli/audit_db.h"
#include "cli/commands.h"
#include "cli/money.h"
#include "cli/trail_db.h"
#include "engine/policy_limit.h"
#include "engine/ledger_layout.h"

namespace ledgrove::cli {
namespace {

// Accepts only names in kPolicyFlags other than kFlagOk, since the query already excludes OK rows.
// It runs before the database is opened, so a bad flag is a usage error even when DB is missing.
void check_flag(const std::string& flag) {
  for (const char* known : kPolicyFlags) {
    if (flag == known && flag != kFlagOk) return;
  }
  throw CliError(kExitUsage, "unknown policy flag '" + flag + "' (see --help)");
}

// Result columns after the row's own eight: its import and the limits of
// the policy that import recorded (NULL where the row has no import).
constexpr int kImportColumn = 8;
// The limits occupy result columns 9 through 8+kPolicyLimits, in policy_column index order, which
// is the order explain_flag reads them back.
constexpr int kFirstLimitColumn = 9;

// The statement and its parameters: each filter is a bound value. With a
// trail each row comes with its import's policy.
std::string violations_sql(const ParsedArgs& args, std::optional<int64_t> import, bool trail,
                           std::vector<std::string>& params) {
  // The row's own columns are fixed by position: 0 entry_id, 1 emp_code, 2 dept, 3 category, 4
  // period, 5 amount_cents, 6 policy_flag, 7 note. explain_flag and run_violations read cells by
  // these indexes.
  std::string sql =
      "SELECT e.entry_id, e.emp_code, e.dept, e.category, e.period, e.amount_cents, "
      "e.policy_flag, e.note";
  // Without a trail, NULL placeholders keep the column count and positions the same, so the
  // reading code needs no second layout.
  sql += trail ? ", i.import_id" : ", NULL";
  for (int k = 0; k < kPolicyLimits; ++k) sql += trail ? ", i." + policy_column(k) : ", NULL";
  sql += " FROM expenses e";
  // LEFT JOINs keep expense rows that have no import record; their import and limits come back
  // NULL.
  if (trail) {
    sql += " LEFT JOIN expense_imports x ON x.entry_id = e.entry_id"
           " LEFT JOIN imports i ON i.import_id = x.import_id";
  }
  sql += " WHERE e.policy_flag != 'OK'";
  // This condition names x, which exists only in the trail join, so it forms valid SQL only when
  // trail is true. It also drops rows with no import, because their x.import_id is NULL.
  if (import) {
    params.push_back(std::to_string(*import));
    sql += " AND x.import_id = CAST(?1 AS INTEGER)";
  }
  // Each filter value is bound, never spliced into the SQL. Its placeholder number follows
  // params.size(): with --import 2 and --dept D, the import is ?1 and the dept is ?2.
  for (const auto& [option, column] : {std::pair{"--flag", "policy_flag"}, {"--dept", "dept"}}) {
    if (!args.has(option)) continue;
    params.push_back(args.get(option, ""));
    sql += std::string(" AND e.") + column + " = ?" + std::to_string(params.size());
  }
  // rowid order is the order in which the expense rows were stored.
  return sql + " ORDER BY e.rowid;";
}

// The limit the row's flag refers to and how far its amount is beyond
// it, under the policy its import recorded.
void explain_flag(const RowReader& rows, Field& limit, Field& beyond) {
  // Both fields start as NULL. They stay NULL when the row has no import, or when flag_limit finds
  // no limit for the flag. Otherwise they get the limit and the excess, both as currency.
  limit = beyond = {"", CellKind::kNull};
  if (rows.cell(kImportColumn).type == CellType::kNull) return;
  PolicyValues policy;
  for (int k = 0; k < kPolicyLimits; ++k) policy.cents[k] = cell_integer(rows.cell(kFirstLimitColumn + k));
  // flag_limit receives the row's flag (column 6) and its column 2 value, which is the dept.
  const FlagLimit f = flag_limit(policy, rows.cell(6).bytes, rows.cell(2).bytes);
  if (!f.found) return;
  limit = {format_cents(f.limit_cents), CellKind::kNumber};
  beyond = {format_cents(f.excess_cents(cell_integer(rows.cell(5)))), CellKind::kNumber};
}

// A bad --flag is rejected first. The trail is detected once, and the whole result is streamed row
// by row into eleven output columns.
int run_violations(Invocation& inv) {
  if (inv.args.has("--flag")) check_flag(inv.args.get("--flag", ""));
  AuditEngine& engine = inv.open_database(inv.operand(0), DbAccess::kReadOnly);
  const std::optional<int64_t> import = import_filter(inv.args, engine);
  std::vector<std::string> params;
  const std::string sql = violations_sql(inv.args, import, has_trail(engine), params);
  RowReader rows(engine.connection(), sql.c_str(), params);

  RowWriterOptions options;
  options.header_when_empty = false;
  const auto writer = inv.rows({"entry_id", "emp_code", "dept", "category", "period", "amount",
                                "flag", "limit", "beyond", "import", "note"},
                               options);
  // The output order differs from the query order: limit and beyond follow the flag, then the
  // import, and the note moves to the end.
  std::vector<Field> cells(11);
  while (rows.next()) {
    for (int i = 0; i < 5; ++i) cells[i] = {cell_text(rows.cell(i)), CellKind::kText};
    cells[5] = {format_cents(cell_integer(rows.cell(5))), CellKind::kNumber};
    cells[6] = {cell_text(rows.cell(6)), CellKind::kText};
    explain_flag(rows, cells[7], cells[8]);
    const Cell id = rows.cell(kImportColumn);
    // The import is NULL for a row stored without the trail or without a linked import.
    cells[9] = id.type == CellType::kNull ? Field{"", CellKind::kNull}
                                          : Field{std::to_string(cell_integer(id)), CellKind::kNumber};
    cells[10] = {cell_text(rows.cell(7)), CellKind::kText};
    writer->row(cells);
  }
  writer->finish();
  // JSON output gets a closing newline. Text output gets a footer with the writer's row count.
  if (inv.format == Format::kJson) inv.out.text += "\n";
  if (inv.format == Format::kText) inv.out.text += std::to_string(writer->rows()) + " flagged rows\n";
  return kExitOk;
}

}  // namespace

const Command kViolationsCommand = {
    "violations",
    "the rows that break the policy",
    "DB",
    1,
    1,
    "Lists the rows of the audit stored in the database file DB whose policy\n"
    "flag is not OK, in ledger order, with their amounts in currency units.\n"
    "Each row shows the limit its flag refers to (the ceiling of its category,\n"
    "or the minimum rate for BELOW_MIN_RATE) under the policy recorded for its\n"
    "import, how far its amount is beyond that limit, and the import; these\n"
    "are NULL for a row stored without the audit trail.\n"
    "Rows are written as they are read, so any number of them fits in memory.\n",
    {{"--flag", "FLAG",
      "only rows with this flag: BELOW_MIN_RATE, OVER_TRAVEL,\n"
      "OVER_MEAL, OVER_SALARY, OVER_BONUS, OVER_OVERTIME,\n"
      "OVER_LODGING, OVER_TRANSIT, OVER_STIPEND, OVER_TRAINING"},
     {"--dept", "DEPT", "only rows of this department (exact, case-sensitive)"},
     kImportOption},
    {Format::kText, Format::kJson, Format::kCsv},
    {{kExitUsage},
     {kExitInput, "the database file cannot be opened, is not a database, or another\n"
                  "     program holds it locked; standard output cannot be written"},
     {kExitDatabase, "the database holds no audit (or, with --import, no audit trail)"},
     {kExitResource}},
    run_violations,
};

}  // namespace ledgrove::cli
