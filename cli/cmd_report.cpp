// `ledgrove report`: department totals of a stored audit.
#include <optional>
#include <string>
#include <vector>

#include "cli/audit_db.h"
#include "cli/commands.h"
#include "cli/money.h"
#include "cli/trail_db.h"

namespace ledgrove::cli {
namespace {

// The engine's department totals query, read through the row reader; with
// --import over the rows stored from that import.
std::string dept_totals_sql(std::optional<int64_t> import) {
  // The fourth column counts rows whose policy_flag is not 'OK'. The FROM and WHERE part comes
  // from expenses_from, which receives the optional import number that run_report binds as the
  // only parameter.
  return "SELECT dept, COUNT(*), SUM(amount_cents), SUM(CASE WHEN policy_flag != 'OK' THEN 1 "
         "ELSE 0 END) " + expenses_from(import) + " GROUP BY dept ORDER BY dept;";
}

// The overall totals come from stored_totals, computed before any department row is written. The
// department rows are then streamed through the row writer. CSV output has only the department
// rows; JSON and text append the totals afterwards.
int run_report(Invocation& inv) {
  AuditEngine& engine = inv.open_database(inv.operand(0), DbAccess::kReadOnly);
  const std::optional<int64_t> import = import_filter(inv.args, engine);
  const StoredTotals totals = stored_totals(engine, import);
  std::string& out = inv.out.text;
  // The JSON object is opened before the writer starts, so the writer's output becomes the value
  // of "departments".
  if (inv.format == Format::kJson) out += "{\"departments\":";

  const auto writer = inv.rows({"dept", "rows", "total", "violations"});
  const std::string sql = dept_totals_sql(import);
  RowReader rows(engine.connection(), sql.c_str(),
                 import ? std::vector<std::string>{std::to_string(*import)}
                        : std::vector<std::string>{});
  // Four cells are reused for every department: the name as text, the row count, the sum as
  // currency, and the violation count.
  std::vector<Field> cells(4);
  while (rows.next()) {
    cells[0] = {cell_text(rows.cell(0)), CellKind::kText};
    cells[1] = {std::to_string(cell_integer(rows.cell(1))), CellKind::kNumber};
    cells[2] = {format_cents(cell_integer(rows.cell(2))), CellKind::kNumber};
    cells[3] = {std::to_string(cell_integer(rows.cell(3))), CellKind::kNumber};
    writer->row(cells);
  }
  writer->finish();

  // JSON closes the object with the totals; the total is written as a bare format_cents value.
  // Text adds a blank line and a one-line summary.
  if (inv.format == Format::kJson) {
    out += ",\"rows\":" + std::to_string(totals.rows) +
           ",\"total\":" + format_cents(totals.sum_cents) +
           ",\"violations\":" + std::to_string(totals.violations) + "}\n";
  } else if (inv.format == Format::kText) {
    out += '\n';
    out += std::to_string(totals.rows) + " rows, total " + format_cents(totals.sum_cents) + ", " +
           std::to_string(totals.violations) + " policy violations\n";
  }
  return kExitOk;
}

}  // namespace

const Command kReportCommand = {
    "report",
    "department totals with violations",
    "DB",
    1,
    1,
    "Prints one line per department of the audit stored in the database file DB:\n"
    "its rows, their total in currency units and how many of them violate the\n"
    "policy. The text format ends with the totals over all departments.\n"
    "With --import N, only the rows of import N that are still stored (a later\n"
    "import may have replaced some of them).\n",
    {kImportOption},
    {Format::kText, Format::kJson, Format::kCsv},
    {{kExitUsage},
     {kExitInput, "the database file cannot be opened, is not a database, or another\n"
                  "     program holds it locked"},
     {kExitDatabase, "the database holds no audit (or, with --import, no audit trail),\n"
                     "     or a total beyond the 64-bit range"},
     {kExitResource}},
    run_report,
};

}  // namespace ledgrove::cli
