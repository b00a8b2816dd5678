// `ledgrove audit`: import a ledger and account for every row.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/audit_db.h"
#include "cli/audit_outcome.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/input_file.h"
#include "cli/mapped_input.h"
#include "cli/policy_file.h"
#include "cli/progress_bar.h"
#include "engine/ledger_check.h"
#include "engine/ledger_layout.h"
#include "engine/import_trail.h"

namespace ledgrove::cli {
namespace {

// Reports a rejected ledger with its line, as the tool's own failure.
[[noreturn]] void reject_ledger(const AuditError& e, const std::string& ledger) {
  // A lock error is rethrown as it is, so run_audit maps it to kExitInput instead of a ledger
  // status.
  if (is_locked(e)) throw e;  // the database's fault, not the ledger's
  std::string where = input_name(ledger);
  if (e.line != 0) where += ":" + std::to_string(e.line);
  throw CliError(
      exit_status_for_engine_code(e.code),
      where + ": " + e.what() + "\nnothing was imported; the database keeps its previous audit");
}

// `bytes` may be a rewritten copy of the ledger file's `source`.
ImportSummary import_ledger(AuditEngine& engine, std::string_view bytes, std::string_view source,
                            const std::string& ledger, bool append, bool forced) {
  // Progress is measured against the bytes actually imported, which may be a rewritten copy of
  // different length than the file.
  ProgressBar progress(engine, bytes.size());
  try {
    // Through the trail: the database keeps this import and its rows not
    // stored, and the size and digest of the ledger file itself.
    TrailImportInfo info;
    info.ledger_name = input_name(ledger);
    // Without --append the import replaces the stored audit.
    info.replace = !append;
    info.forced = forced;
    // source is the file's own bytes, so the trail records the file's size and digest even when a
    // rewritten copy is what gets imported.
    info.source = source;
    return import_with_trail(engine, reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<uint32_t>(bytes.size()), info)
        .summary;
  } catch (const AuditError& e) {
    // reject_ledger always throws, so no value needs returning after the catch.
    reject_ledger(e, ledger);
  }
}

// The recount must agree with the engine's counts; if it does not, the
// listing cannot be trusted and the tool says so instead of printing it.
void check_recount(const ImportSummary& s, const LedgerAccount& a) {
  // Three identities must hold. Rows read equal the engine's total rows. Bad-column rows agree.
  // Stored plus duplicates equals valid rows, since a duplicate id is a valid row that replaced an
  // earlier one. For example, 7 stored and 1 duplicate match 8 valid rows.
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

bool file_exists(const std::string& path) {
  struct stat st;
  // Any successful stat counts, whatever kind of file it is. The result only chooses the wording
  // of the refusal message.
  return ::stat(path.c_str(), &st) == 0;
}

LedgerCheckOptions check_options(const ParsedArgs& args) {
  LedgerCheckOptions options;
  options.positional = args.has("--positional");
  if (args.has("--columns")) {
    // The two ways of reading columns conflict, which is caught here before any file is read.
    if (options.positional) throw CliError(kExitUsage, "--columns and --positional exclude each other");
    // parse_column_names returns an empty string on success, or a message that becomes a usage
    // error.
    const std::string error = parse_column_names(args.get("--columns", ""), options);
    if (!error.empty()) throw CliError(kExitUsage, "--columns: " + error);
  }
  return options;
}

// Only negative amounts: the engine's own class of rejection.
int refusal_status(const AuditOutcome& o) {
  for (const Listed& l : listed_findings(o, Severity::kRefusal)) {
    // One refusal of any other kind makes the status kExitRefused. Only when every refusal is
    // NEGATIVE_AMOUNT does the status stay kExitPolicyRejected.
    if (l.finding->code != "NEGATIVE_AMOUNT") return kExitRefused;
  }
  return kExitPolicyRejected;
}

int refuse(Invocation& inv, const AuditOutcome& o, bool database_existed) {
  const int status = refusal_status(o);
  // The message always goes to standard error. The JSON object is added to standard output only
  // for the JSON format.
  std::fprintf(stderr, "ledgrove audit: %s\n", refusal_text(o, database_existed).c_str());
  if (inv.format == Format::kJson) inv.out.text += refusal_json(o, status);
  return status;
}

int audit(Invocation& inv, AuditOutcome& o) {
  const ParsedArgs& args = inv.args;
  const std::string& ledger = args.positional[0];
  // This is checked before the ledger is read, so a usage error costs no input.
  if (o.append && !args.has("--db")) throw CliError(kExitUsage, "--append needs --db FILE");
  const LedgerCheckOptions options = check_options(args);

  const InputBytes bytes(ledger);
  // The engine takes the length as a uint32_t, so anything past UINT32_MAX bytes is refused with
  // kExitResource.
  if (bytes.size() > UINT32_MAX) {
    throw CliError(kExitResource, o.ledger + ": ledgers larger than 4 GiB are not supported");
  }
  const auto len = static_cast<uint32_t>(bytes.size());
  // Both files are checked against a policy in memory, so that nothing
  // touches the database before they pass.
  AuditEngine policy(nullptr, nullptr);
  if (args.has("--policy")) {
    PolicyFile file = apply_policy_file(policy, args.get("--policy", ""));
    o.policy_path = file.path;
    o.policy_findings = std::move(file.findings);
  }
  warn_policy({o.policy_path, o.policy_findings}, "audit");
  const LedgerReport report = check_ledger(bytes.data(), len, policy, options);
  // o.check points at this local report, so it is valid only during this call. failure_json, used
  // after audit has thrown, does not read it.
  o.check = &report;
  // A refusal can come either from the ledger report or from the policy file's findings.
  const bool refused = report.refused() || !listed_findings(o, Severity::kRefusal).empty();
  if (refused && !args.has("--force")) return refuse(inv, o, file_exists(o.database));
  // forced is true only when --force actually overrode a refusal. --force given with nothing
  // refused leaves it false.
  o.forced = refused;

  // The database is opened, and created when missing, only after both checks have passed.
  AuditEngine& engine = args.has("--db") ? inv.open_database(o.database, DbAccess::kCreate)
                                         : inv.open_memory_database();
  // The policy is applied again to the real engine, since the checks ran against the in-memory
  // one.
  if (args.has("--policy")) apply_policy_file(engine, o.policy_path);
  o.policy_version = engine.policy_version;

  // The bytes to import come from the report and may differ from the file. The file's own bytes
  // still go along as the source.
  const std::string_view to_import = import_bytes(report, bytes.data(), len);
  // The stored rows are counted before the import, so the earlier rows that this import replaced
  // can be worked out afterwards.
  const int64_t rows_before = o.append ? stored_row_count(engine) : 0;
  o.import = import_ledger(engine, to_import, {reinterpret_cast<const char*>(bytes.data()), len},
                           ledger, o.append, o.forced);
  o.account = report.account;
  check_recount(o.import, o.account);

  o.stored = stored_totals(engine);
  // The stored rows that are missing afterwards are the earlier rows replaced by this ledger's
  // ids. For example, 100 before, 20 stored now and 115 after gives 5.
  o.replaced_earlier = rows_before + o.account.stored - o.stored.rows;
  o.by_flag = violations_by_flag(engine);
  o.depts = engine.query_dept_totals();
  // The output is added to inv.out.text rather than printed here.
  inv.out.text += inv.format == Format::kJson ? audit_json(o) : audit_text(o);
  return kExitOk;
}

int run_audit(Invocation& inv) {
  AuditOutcome o;
  o.ledger = input_name(inv.args.positional[0]);
  o.database = inv.args.get("--db", ":memory:");
  o.append = inv.args.has("--append");
  // With text output, errors propagate unchanged to the caller.
  if (inv.format != Format::kJson) return audit(inv, o);
  // Scripts get a JSON object on standard output whatever happens; the
  // message still goes to standard error.
  try {
    return audit(inv, o);
  } catch (const CliError& e) {
    // The text is replaced rather than appended, so any partial output gives way to the failure
    // object. Rethrowing still sends the message to standard error and sets the status.
    inv.out.text = failure_json(o, e.status, e.what());
    inv.out.flush();
    throw;
  } catch (const AuditError& e) {
    // Lock errors count as input errors, matching reject_ledger's handling.
    const ExitStatus status = is_locked(e) ? kExitInput : exit_status_for_engine_code(e.code);
    inv.out.text = failure_json(o, status, e.what());
    inv.out.flush();
    throw;
  }
}

// The help's description, with the ledger layout taken from the library.
std::string audit_description() {
  std::string columns;
  // Column names are joined with commas in kLedgerColumns order.
  for (const LedgerColumnInfo& c : kLedgerColumns) columns += (columns.empty() ? "" : ",") + std::string(c.name);
  std::string widths;
  for (const LedgerColumnInfo& c : kLedgerColumns) {
    // Columns with a stored_bytes of 0 are left out of the width list.
    if (c.stored_bytes == 0) continue;
    widths += (widths.empty() ? "" : ", ") + std::string(c.name) + " " + std::to_string(c.stored_bytes);
  }
  return
      "Checks the ledger (standard input for '-') and the policy file, then\n"
      "imports the ledger and accounts for every row: rows read, stored,\n"
      "duplicate entry ids that replaced an earlier row, rows rejected for a\n"
      "wrong column count and rows dropped for an empty or malformed amount;\n"
      "these add up to the rows read, and each row not stored as read is listed\n"
      "with its line, row number and reason. Then what weakens the audit (rows\n"
      "whose category or department no policy rule covers, texts cut to their\n"
      "stored width, multi-line records), and the stored audit: violations by\n"
      "flag, the total, the largest amount and a table of departments. Amounts\n"
      "are in currency units.\n"
      "\n"
      "The ledger: UTF-8 CSV, comma-separated, LF or CRLF line ends, a header\n"
      "naming the columns\n"
      "  " + columns + "\n"
      "(the note may be missing; names compared without blanks, a byte-order\n"
      "mark or letter case; in another order or among other columns they are\n"
      "read by name). Fields may be quoted (\"a, b\"; a quote inside written as\n"
      "\"\"). The amount is in currency units: digits with at most two decimals\n"
      "after a point, an optional leading + and blanks around (1234.5, \"12.00\");\n"
      "no thousands separator, decimal comma, currency sign or minus sign.\n"
      "Texts are stored up to a width in bytes (longer ones are cut, and listed):\n"
      "  " + widths + "\n"
      "\n"
      "Nothing is imported, and the database file is left exactly as it was (or\n"
      "not created), when the ledger is empty, header-only or would store no\n"
      "row; is not UTF-8 text (gzip, zip, xlsx, UTF-16, NUL bytes) or ends its\n"
      "lines with a carriage return alone; has a header that does not name the\n"
      "columns; has a quote opened inside a field that runs over a line end, or\n"
      "one never closed; holds a negative amount; or when the policy file has a\n"
      "line the engine would read as something other than what it says. Each\n"
      "refusal names the file, the line and what to do.\n";
}

// Built once, because kAuditCommand keeps only kDescription.c_str(). It is defined above
// kAuditCommand in this file, so it is initialised first.
const std::string kDescription = audit_description();

}  // namespace

// A minimum and maximum of 1 positional word means exactly one ledger, and parse_args enforces
// this unless --help is given.
const Command kAuditCommand = {
    "audit",
    "check a ledger, import it and account for every row",
    "LEDGER.csv",
    1,
    1,
    kDescription.c_str(),
    {{"--policy", "FILE",
      "load this policy file first (KEY=VALUE lines); a line the\n"
      "engine would misread refuses the audit, an unknown key warns"},
     {"--db", "FILE",
      "keep the audit in this SQLite database file (created when\n"
      "missing); without it the audit lives in memory"},
     {"--append", nullptr, "merge into the audit already in --db instead of replacing it"},
     {"--columns", "MAP",
      "read these columns under other header names:\n"
      "amount=Betrag,period=Monat (the others keep theirs)"},
     {"--positional", nullptr,
      "read the columns by their position, whatever the header\n"
      "names them (the import's own reading)"},
     {"--force", nullptr,
      "import even what the checks refuse, and say so in the output"}},
    {Format::kText, Format::kJson},
    {{kExitUsage},
     {kExitInput, "a file cannot be read or written (ledger, policy, database, output)"},
     {kExitMalformedLedger,
      "malformed ledger (a sum beyond the 64-bit range; an unclosed quote\n"
      "     with --force)"},
     {kExitPolicyRejected, "ledger rejected by policy (a negative amount, and nothing else refused)"},
     {kExitDatabase},
     {kExitResource, "out of memory, or a ledger larger than 4 GiB"},
     {kExitInternal, "internal error (the tool's recount disagrees with the engine)"},
     {kExitRefused,
      "refused before the import: the ledger or the policy file would give a\n"
      "     wrong audit; nothing was changed"}},
    run_audit,
};

}  // namespace ledgrove::cli
