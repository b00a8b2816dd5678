// `ledgrove violations`: the stored rows that break the policy, streamed.
#include <string>
#include <vector>

#include "cli/audit_db.h"
#include "cli/commands.h"
#include "cli/money.h"
#include "engine/ledger_layout.h"

namespace ledgrove::cli {
namespace {

void check_flag(const std::string& flag) {
  for (const char* known : kPolicyFlags) {
    if (flag == known && flag != kFlagOk) return;
  }
  throw CliError(kExitUsage, "unknown policy flag '" + flag + "' (see --help)");
}

// The statement and its parameters: each filter is a bound value.
std::string violations_sql(const ParsedArgs& args, std::vector<std::string>& params) {
  std::string sql =
      "SELECT entry_id, emp_code, dept, category, period, amount_cents, policy_flag, note "
      "FROM expenses WHERE policy_flag != 'OK'";
  for (const auto& [option, column] : {std::pair{"--flag", "policy_flag"}, {"--dept", "dept"}}) {
    if (!args.has(option)) continue;
    params.push_back(args.get(option, ""));
    sql += std::string(" AND ") + column + " = ?" + std::to_string(params.size());
  }
  return sql + " ORDER BY rowid;";
}

int run_violations(Invocation& inv) {
  if (inv.args.has("--flag")) check_flag(inv.args.get("--flag", ""));
  AuditEngine& engine = inv.open_database(inv.operand(0), DbAccess::kReadOnly);
  std::vector<std::string> params;
  const std::string sql = violations_sql(inv.args, params);
  RowReader rows(engine.connection(), sql.c_str(), params);

  RowWriterOptions options;
  options.header_when_empty = false;
  const auto writer = inv.rows(
      {"entry_id", "emp_code", "dept", "category", "period", "amount", "flag", "note"}, options);
  std::vector<Field> cells(8);
  while (rows.next()) {
    for (int i = 0; i < 8; ++i) cells[i] = {cell_text(rows.cell(i)), CellKind::kText};
    cells[5] = {format_cents(cell_integer(rows.cell(5))), CellKind::kNumber};
    writer->row(cells);
  }
  writer->finish();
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
    "Rows are written as they are read, so any number of them fits in memory.\n",
    {{"--flag", "FLAG",
      "only rows with this flag: BELOW_MIN_RATE, OVER_TRAVEL,\n"
      "OVER_MEAL, OVER_SALARY, OVER_BONUS, OVER_OVERTIME,\n"
      "OVER_LODGING, OVER_TRANSIT, OVER_STIPEND, OVER_TRAINING"},
     {"--dept", "DEPT", "only rows of this department (exact, case-sensitive)"}},
    {Format::kText, Format::kJson, Format::kCsv},
    {{kExitUsage},
     {kExitInput, "the database file cannot be opened, is not a database, or another\n"
                  "     program holds it locked; standard output cannot be written"},
     {kExitDatabase, "the database holds no audit"},
     {kExitResource}},
    run_violations,
};

}  // namespace ledgrove::cli
