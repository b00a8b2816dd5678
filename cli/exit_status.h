// Exit statuses of the ledgrove tool, one per class of failure, and the
// exception that carries a failure up to main.
#ifndef LEDGROVE_CLI_EXIT_STATUS_H_
#define LEDGROVE_CLI_EXIT_STATUS_H_

#include <stdexcept>
#include <string>

namespace ledgrove::cli {

enum ExitStatus : int {
  kExitOk = 0,
  kExitUsage = 1,            // unknown subcommand or option, missing argument
  kExitInput = 2,            // a file that cannot be read (ledger, policy, database)
  kExitMalformedLedger = 3,  // unclosed quote, a sum beyond the 64-bit range
  kExitPolicyRejected = 4,   // a negative amount rejected the whole ledger
  kExitDatabase = 5,         // SQLite failed: bad SQL, not a ledgrove database, ...
  kExitResource = 6,         // out of memory, a ledger beyond 4 GiB
  kExitInternal = 7,         // a bug: the tool's recount disagrees with the engine
  kExitRefused = 8,          // the ledger check or the policy check refused; nothing changed
};

// The table printed by `ledgrove --help` and kept in the README.
extern const char kExitStatusHelp[];

// One line of that table: what `status` means in general.
const char* exit_status_meaning(ExitStatus status);

// A failure the tool reports itself: `what()` goes to standard error after
// the tool's name, `status` becomes the exit status.
class CliError : public std::runtime_error {
 public:
  CliError(ExitStatus exit_status, const std::string& message)
      : std::runtime_error(message), status(exit_status) {}
  ExitStatus status;
};

// Maps an AuditError code (1 to 5) to the exit status of its class.
ExitStatus exit_status_for_engine_code(int code);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_EXIT_STATUS_H_
