// `ledgrove query`: any SQL statement against a stored audit.
#include <string>

#include "cli/args.h"
#include "cli/audit_db.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/text_table.h"

namespace ledgrove::cli {
namespace {

const char kUsage[] =
    "Usage: ledgrove query DB SQL [--format json|table|csv]\n"
    "\n"
    "Runs the first SQL statement of SQL against the database file DB and\n"
    "prints its result. The statement is run as given, so a statement that\n"
    "writes changes the database. Text values go in single quotes; double\n"
    "quotes name columns. Tables: expenses, bad_rows, audit_meta.\n"
    "\n"
    "Options:\n"
    "  --format F  json (default): the engine's JSON text,\n"
    "              {\"columns\":[...],\"rows\":[[...],...]};\n"
    "              table: aligned columns, NULL shown as NULL;\n"
    "              csv: a header record, then one record per row, NULL empty\n"
    "\n";

const CommandSpec kSpec = {"query", 2, 2, {{"--format", true}}};

// A column is right-aligned when every value in it is a number or NULL.
TextTable result_table(const SqlResult& result, const char* null_text) {
  std::vector<TableColumn> columns;
  for (size_t c = 0; c < result.columns.size(); ++c) {
    bool numeric = true;
    for (const auto& row : result.rows) numeric = numeric && row[c].kind != SqlValue::kText;
    columns.push_back({result.columns[c], numeric ? CellKind::kNumber : CellKind::kText});
  }
  TextTable table(std::move(columns));
  for (const auto& row : result.rows) {
    std::vector<std::string> cells;
    for (const SqlValue& v : row) cells.push_back(v.kind == SqlValue::kNull ? null_text : v.text);
    table.add_row(std::move(cells));
  }
  return table;
}

}  // namespace

int run_query(int argc, char** argv) {
  const ParsedArgs args = parse_args(kSpec, argc, argv);
  if (args.help) {
    write_stdout(std::string(kUsage) + kExitStatusHelp);
    return kExitOk;
  }
  const std::string format = args.choice("--format", {"json", "table", "csv"});
  const auto engine = open_existing_db(args.positional[0]);
  const std::string json = engine->query_sql_json(args.positional[1].c_str());
  if (format == "json") {
    write_stdout(json + "\n");
    return kExitOk;
  }
  const SqlResult result = parse_sql_result(json);
  if (result.columns.empty()) return kExitOk;
  std::string out;
  if (format == "csv") {
    result_table(result, "").append_csv(out);
  } else {
    result_table(result, "NULL").append_text(out);
  }
  write_stdout(out);
  return kExitOk;
}

}  // namespace ledgrove::cli
