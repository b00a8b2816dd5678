// `ledgrove rejected`: the rows of each import that were not stored as read.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/trail_db.h"

namespace ledgrove::cli {
namespace {

// Columns of the rows_not_stored view. Entries with false as the fourth value are the ones the
// help says only CSV and JSON add: the raw text and the replaced row's import, position and
// values.
const std::vector<TrailColumn> kRejectedColumns = {
    {"import", "import_id", TrailColumn::kInteger},
    {"row", "row_number", TrailColumn::kInteger},
    {"line", "line_number", TrailColumn::kInteger},
    {"last_line", "last_line", TrailColumn::kInteger, false},
    {"reason", "reason"},
    {"detail", "detail"},
    {"raw", "raw_text", TrailColumn::kText, false},
    {"replaced_import", "replaced_import_id", TrailColumn::kInteger, false},
    {"replaced_row", "replaced_row", TrailColumn::kInteger, false},
    {"replaced_line", "replaced_line", TrailColumn::kInteger, false},
    {"replaced_entry_id", "replaced_entry_id", TrailColumn::kText, false},
    {"replaced_emp_code", "replaced_emp_code", TrailColumn::kText, false},
    {"replaced_dept", "replaced_dept", TrailColumn::kText, false},
    {"replaced_category", "replaced_category", TrailColumn::kText, false},
    {"replaced_period", "replaced_period", TrailColumn::kText, false},
    {"replaced_amount", "replaced_amount_cents", TrailColumn::kCents, false},
    {"replaced_note", "replaced_note", TrailColumn::kText, false},
    {"replaced_flag", "replaced_policy_flag", TrailColumn::kText, false},
};

int run_rejected(Invocation& inv) {
  AuditEngine& engine = inv.open_database(inv.operand(0), DbAccess::kReadOnly);
  require_trail(engine, inv.operand(0));
  // "WHERE 1" lets each filter be appended as " AND ..." without tracking whether it is the first.
  std::string where = "FROM rows_not_stored WHERE 1";
  std::vector<std::string> params;
  // Parameters are passed as strings. The CAST makes the import number compare as an integer
  // against import_id.
  if (const auto id = import_filter(inv.args, engine)) {
    params.push_back(std::to_string(*id));
    where += " AND import_id = CAST(?1 AS INTEGER)";
  }
  // The placeholder number is taken from params.size() after the push. It is ?1 without an import
  // filter and ?2 with one: --import 3 --reason DUPLICATE_ID gives params {"3", "DUPLICATE_ID"}
  // and "reason = ?2". The reason is not checked against known names, so an unknown one lists zero
  // rows.
  if (inv.args.has("--reason")) {
    params.push_back(inv.args.get("--reason", ""));
    where += " AND reason = ?" + std::to_string(params.size());
  }
  // Ordering by import, then by row number, keeps each import's rows together in file order.
  const size_t n =
      write_trail_rows(inv, kRejectedColumns, where + " ORDER BY import_id, row_number;", params);
  // The count footer appears in text format only.
  if (inv.format == Format::kText) inv.out.text += std::to_string(n) + " rows not stored as read\n";
  return kExitOk;
}

}  // namespace

// One operand plus the shared import option and --reason. Text is the default format.
const Command kRejectedCommand = {
    "rejected",
    "the rows that imports did not store as read",
    "DB",
    1,
    1,
    "Lists, from the audit trail of the database file DB, every row that an\n"
    "import did not store as read, by import and row: its line, the reason\n"
    "(BAD_COLS, EMPTY_AMOUNT, BAD_AMOUNT, AMOUNT_DECIMALS, AMOUNT_TOO_LARGE or\n"
    "DUPLICATE_ID) and the detail `ledgrove audit` showed. The CSV and JSON\n"
    "formats add the record's text (at most 1024 bytes) and, for DUPLICATE_ID,\n"
    "the import, row and values of the stored row it replaced.\n",
    {kImportOption, {"--reason", "REASON", "only rows with this reason (exact)"}},
    {Format::kText, Format::kJson, Format::kCsv},
    {{kExitUsage},
     {kExitInput, "the database file cannot be opened, is not a database, or another\n"
                  "     program holds it locked; standard output cannot be written"},
     {kExitDatabase, "the database holds no audit trail"},
     {kExitResource}},
    run_rejected,
};

}  // namespace ledgrove::cli
