// `ledgrove report`: department totals of a stored audit.
#include <string>

#include "cli/args.h"
#include "cli/audit_db.h"
#include "cli/commands.h"
#include "cli/dept_table.h"
#include "cli/exit_status.h"
#include "cli/money.h"

namespace ledgrove::cli {
namespace {

const char kUsage[] =
    "Usage: ledgrove report DB [--format text|json|csv]\n"
    "\n"
    "Prints one line per department of the audit stored in the database file DB:\n"
    "its rows, their total in currency units and how many of them violate the\n"
    "policy. The text format ends with the totals over all departments.\n"
    "\n"
    "Options:\n"
    "  --format F  text (default), json or csv\n"
    "\n";

const CommandSpec kSpec = {"report", 1, 1, {{"--format", true}}};

}  // namespace

int run_report(int argc, char** argv) {
  const ParsedArgs args = parse_args(kSpec, argc, argv);
  if (args.help) {
    write_stdout(std::string(kUsage) + kExitStatusHelp);
    return kExitOk;
  }
  const std::string format = args.choice("--format", {"text", "json", "csv"});
  const auto engine = open_existing_db(args.positional[0]);
  const StoredTotals totals = stored_totals(*engine);
  const TextTable table = dept_table(engine->query_dept_totals());

  std::string out;
  if (format == "csv") {
    table.append_csv(out);
  } else if (format == "json") {
    out = "{\"departments\":";
    table.append_json(out);
    out += ",\"rows\":" + std::to_string(totals.rows) +
           ",\"total\":" + format_cents(totals.sum_cents) +
           ",\"violations\":" + std::to_string(totals.violations) + "}\n";
  } else {
    table.append_text(out);
    out += "\n" + std::to_string(totals.rows) + " rows, total " + format_cents(totals.sum_cents) +
           ", " + std::to_string(totals.violations) + " policy violations\n";
  }
  write_stdout(out);
  return kExitOk;
}

}  // namespace ledgrove::cli
