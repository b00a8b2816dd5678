// `ledgrove audit`: import a ledger and account for every row.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/audit_db.h"
#include "cli/audit_outcome.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/input_file.h"
#include "cli/mapped_input.h"
#include "cli/policy_file.h"
#include "cli/progress_bar.h"

namespace ledgrove::cli {
namespace {

// Reports a rejected ledger with its line, as the tool's own failure.
[[noreturn]] void reject_ledger(const AuditError& e, const std::string& ledger) {
  if (is_locked(e)) throw e;  // the database's fault, not the ledger's
  std::string where = input_name(ledger);
  if (e.line != 0) where += ":" + std::to_string(e.line);
  throw CliError(
      exit_status_for_engine_code(e.code),
      where + ": " + e.what() + "\nnothing was imported; the database keeps its previous audit");
}

ImportSummary import_ledger(AuditEngine& engine, const InputBytes& bytes,
                            const std::string& ledger, bool append) {
  if (bytes.size() > UINT32_MAX) {
    throw CliError(kExitResource,
                   input_name(ledger) + ": ledgers larger than 4 GiB are not supported");
  }
  ProgressBar progress(engine, bytes.size());
  try {
    return engine.load_csv(bytes.data(), static_cast<uint32_t>(bytes.size()), !append);
  } catch (const AuditError& e) {
    reject_ledger(e, ledger);
  }
}

// The recount must agree with the engine's counts; if it does not, the
// listing cannot be trusted and the tool says so instead of printing it.
void check_recount(const ImportSummary& s, const LedgerAccount& a) {
  if (a.rows_read == s.total_rows && a.bad_cols == s.bad_col_rows &&
      a.stored + a.duplicates == s.valid_rows) {
    return;
  }
  throw CliError(kExitInternal,
                 "recount disagrees with the import: read " + std::to_string(a.rows_read) + "/" +
                     std::to_string(s.total_rows) + ", stored " +
                     std::to_string(a.stored + a.duplicates) + "/" + std::to_string(s.valid_rows) +
                     ", bad " + std::to_string(a.bad_cols) + "/" + std::to_string(s.bad_col_rows));
}

int run_audit(Invocation& inv) {
  const ParsedArgs& args = inv.args;
  AuditOutcome o;
  const std::string& ledger = args.positional[0];
  o.ledger = input_name(ledger);
  o.database = args.get("--db", ":memory:");
  o.append = args.has("--append");
  if (o.append && !args.has("--db")) throw CliError(kExitUsage, "--append needs --db FILE");

  const InputBytes bytes(ledger);
  AuditEngine& engine = args.has("--db") ? inv.open_database(o.database, DbAccess::kCreate)
                                         : inv.open_memory_database();
  if (args.has("--policy")) apply_policy_file(engine, args.get("--policy", ""), "audit");
  o.policy_version = engine.policy_version;

  const int64_t rows_before = o.append ? stored_row_count(engine) : 0;
  o.import = import_ledger(engine, bytes, ledger, o.append);
  o.account = account_ledger(bytes.data(), static_cast<uint32_t>(bytes.size()));
  check_recount(o.import, o.account);

  o.stored = stored_totals(engine);
  o.replaced_earlier = rows_before + o.account.stored - o.stored.rows;
  o.by_flag = violations_by_flag(engine);
  o.depts = engine.query_dept_totals();
  inv.out.text += inv.format == Format::kJson ? audit_json(o) : audit_text(o);
  return kExitOk;
}

}  // namespace

const Command kAuditCommand = {
    "audit",
    "import a ledger and account for every row",
    "LEDGER.csv",
    1,
    1,
    "Imports the ledger (standard input for '-') and accounts for every row:\n"
    "rows read, stored, duplicate entry ids that replaced an earlier row, rows\n"
    "rejected for a wrong column count and rows dropped for an empty or\n"
    "malformed amount; these add up to the rows read, and each row that was not\n"
    "stored as read is listed with its line, row number and reason. Then the\n"
    "stored audit: policy violations by flag, the total, the largest amount and\n"
    "a table of departments. Amounts are in currency units.\n"
    "\n"
    "A ledger that cannot be imported (a negative amount, an unclosed quote, a\n"
    "sum beyond the 64-bit range) is rejected whole: the engine's message is\n"
    "printed with its line and the database keeps its previous audit.\n",
    {{"--policy", "FILE",
      "load this policy file first (KEY=VALUE lines); warns about\n"
      "lines whose key is not a policy key"},
     {"--db", "FILE",
      "keep the audit in this SQLite database file (created when\n"
      "missing); without it the audit lives in memory"},
     {"--append", nullptr, "merge into the audit already in --db instead of replacing it"}},
    {Format::kText, Format::kJson},
    {{kExitUsage},
     {kExitInput, "a file cannot be read or written (ledger, policy, database, output)"},
     {kExitMalformedLedger, "malformed ledger (unclosed quote, a sum beyond the 64-bit range)"},
     {kExitPolicyRejected, "ledger rejected by policy (a negative amount)"},
     {kExitDatabase},
     {kExitResource, "out of memory, or a ledger larger than 4 GiB"},
     {kExitInternal, "internal error (the tool's recount disagrees with the engine)"}},
    run_audit,
};

}  // namespace ledgrove::cli
