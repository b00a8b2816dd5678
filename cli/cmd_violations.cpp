// `ledgrove violations`: the stored rows that break the policy.
#include <string>

#include "cli/args.h"
#include "cli/audit_db.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/money.h"
#include "cli/text_table.h"
#include "engine/ledger_layout.h"

namespace ledgrove::cli {
namespace {

const char kUsage[] =
    "Usage: ledgrove violations DB [--flag FLAG] [--dept DEPT] [--format text|json|csv]\n"
    "\n"
    "Lists the rows of the audit stored in the database file DB whose policy\n"
    "flag is not OK, in ledger order, with their amounts in currency units.\n"
    "\n"
    "Options:\n"
    "  --flag FLAG  only rows with this flag: BELOW_MIN_RATE, OVER_TRAVEL,\n"
    "               OVER_MEAL, OVER_SALARY, OVER_BONUS, OVER_OVERTIME,\n"
    "               OVER_LODGING, OVER_TRANSIT, OVER_STIPEND, OVER_TRAINING\n"
    "  --dept DEPT  only rows of this department (exact, case-sensitive)\n"
    "  --format F   text (default), json or csv\n"
    "\n";

const CommandSpec kSpec = {
    "violations", 1, 1, {{"--flag", true}, {"--dept", true}, {"--format", true}}};

void check_flag(const std::string& flag) {
  for (const char* known : kPolicyFlags) {
    if (flag == known && flag != kFlagOk) return;
  }
  throw CliError(kExitUsage, "unknown policy flag '" + flag + "' (see --help)");
}

std::string violations_sql(const ParsedArgs& args) {
  std::string sql =
      "SELECT entry_id, emp_code, dept, category, period, amount_cents, policy_flag, note "
      "FROM expenses WHERE policy_flag != 'OK'";
  if (args.has("--flag")) sql += " AND policy_flag = " + sql_literal(args.get("--flag", ""));
  if (args.has("--dept")) sql += " AND dept = " + sql_literal(args.get("--dept", ""));
  return sql + " ORDER BY rowid;";
}

TextTable violations_table(const SqlResult& result) {
  TextTable table({{"entry_id", CellKind::kText},
                   {"emp_code", CellKind::kText},
                   {"dept", CellKind::kText},
                   {"category", CellKind::kText},
                   {"period", CellKind::kText},
                   {"amount", CellKind::kNumber},
                   {"flag", CellKind::kText},
                   {"note", CellKind::kText}});
  for (const auto& row : result.rows) {
    table.add_row({row[0].text, row[1].text, row[2].text, row[3].text, row[4].text,
                   format_cents(sql_integer(row[5])), row[6].text, row[7].text});
  }
  return table;
}

}  // namespace

int run_violations(int argc, char** argv) {
  const ParsedArgs args = parse_args(kSpec, argc, argv);
  if (args.help) {
    write_stdout(std::string(kUsage) + kExitStatusHelp);
    return kExitOk;
  }
  const std::string format = args.choice("--format", {"text", "json", "csv"});
  if (args.has("--flag")) check_flag(args.get("--flag", ""));
  const auto engine = open_existing_db(args.positional[0]);
  const SqlResult result = run_sql(*engine, violations_sql(args));
  const TextTable table = violations_table(result);

  std::string out;
  if (format == "csv") {
    table.append_csv(out);
  } else if (format == "json") {
    table.append_json(out);
    out += "\n";
  } else {
    if (!table.empty()) table.append_text(out);
    out += std::to_string(result.rows.size()) + " flagged rows\n";
  }
  write_stdout(out);
  return kExitOk;
}

}  // namespace ledgrove::cli
