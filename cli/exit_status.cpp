/*
 * Turns failures into the tool's exit statuses and their text. It holds the help table of every
 * status, a one-line meaning for each ExitStatus, and a mapping from engine AuditError codes to
 * the status of their class.
 */
#include "cli/exit_status.h"

#include "engine/audit_error.h"

namespace ledgrove::cli {

// The numbers in this table are the values of the ExitStatus enumerators, 0 to 8.
const char kExitStatusHelp[] =
    "Exit status:\n"
    "  0  success\n"
    "  1  usage error (unknown subcommand or option, missing argument)\n"
    "  2  a file cannot be read or written (ledger, policy, database, output)\n"
    "  3  malformed ledger (unclosed quote, a sum beyond the 64-bit range)\n"
    "  4  ledger rejected by policy (a negative amount)\n"
    "  5  database or SQL error\n"
    "  6  out of memory, or a ledger larger than 4 GiB\n"
    "  7  internal error (the tool's recount disagrees with the engine)\n"
    "  8  refused before the import: the ledger or the policy file would give\n"
    "     a wrong audit; nothing was changed (audit --force imports anyway)\n";

const char* exit_status_meaning(ExitStatus status) {
  switch (status) {
    case kExitOk: return "success";
    case kExitUsage: return "usage error (unknown option, missing argument)";
    case kExitInput: return "a file cannot be read or written";
    case kExitMalformedLedger: return "malformed ledger";
    case kExitPolicyRejected: return "ledger rejected by policy";
    case kExitDatabase: return "database or SQL error";
    case kExitResource: return "out of memory";
    case kExitInternal: return "internal error";
    case kExitRefused: return "refused: the file would give a wrong audit; nothing was changed";
  }
  // Each enumerator returns above, so only a value outside them, such as an int cast to
  // ExitStatus, gets this empty string.
  return "";
}

// No engine code yields kExitOk, kExitUsage or kExitRefused here.
ExitStatus exit_status_for_engine_code(int code) {
  switch (code) {
    case kMissingInput: return kExitInput;
    case kMalformedCsv: return kExitMalformedLedger;
    case kPolicyRejection: return kExitPolicyRejected;
    case kSqliteFailure: return kExitDatabase;
    case kResourceFailure: return kExitResource;
    // Any code not listed, zero included, becomes kExitInternal.
    default: return kExitInternal;
  }
}

}  // namespace ledgrove::cli
