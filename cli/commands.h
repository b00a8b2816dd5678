// The subcommands of the ledgrove tool. Each takes the words after its
// name, writes data to standard output and returns the exit status;
// failures leave as CliError or AuditError for main to report.
#ifndef LEDGROVE_CLI_COMMANDS_H_
#define LEDGROVE_CLI_COMMANDS_H_

#include <string>

namespace ledgrove::cli {

int run_audit(int argc, char** argv);
int run_report(int argc, char** argv);
int run_violations(int argc, char** argv);
int run_query(int argc, char** argv);
int run_policy(int argc, char** argv);

struct Command {
  const char* name;
  const char* summary;  // one line for `ledgrove --help`
  int (*run)(int argc, char** argv);
};
extern const Command kCommands[5];

// Writes `text` to standard output as it is.
void write_stdout(const std::string& text);
// "ledgrove NAME: warning: MESSAGE" on standard error.
void warn(const char* command, const std::string& message);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_COMMANDS_H_
