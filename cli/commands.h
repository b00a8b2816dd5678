// The subcommands of the ledgrove tool, each declared once as a Command:
// its usage, options, output formats and exit statuses, and the function
// that runs it. The dispatcher (dispatch.cpp) reads these declarations to
// parse the words after the subcommand's name, print --help, choose the
// output format and map failures to exit statuses, so that a subcommand
// is an entry in kCommands plus its run function.
#ifndef LEDGROVE_CLI_COMMANDS_H_
#define LEDGROVE_CLI_COMMANDS_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/exit_status.h"
#include "cli/output.h"
#include "cli/row_writer.h"
#include "engine/audit_engine.h"

namespace ledgrove::cli {

struct Invocation;

// An exit status a subcommand can return (besides 0), with what it means
// there; a null meaning takes the general one from exit_status.h.
struct StatusSpec {
  ExitStatus status;
  const char* meaning = nullptr;
};

struct Command {
  const char* name;
  const char* summary;      // one line for `ledgrove --help`
  const char* operands;     // "DB SQL": the positional arguments, for the usage line
  size_t min_operands;
  size_t max_operands;
  const char* description;  // paragraphs after the usage line, each line ending in "\n"
  std::vector<OptionSpec> options;  // besides --format, --raw-csv and --help
  std::vector<Format> formats;      // the first is the default; none: no --format
  std::vector<StatusSpec> statuses;  // every status but 0 the subcommand can return
  int (*run)(Invocation& invocation);
};

// How a subcommand opens its database file.
enum class DbAccess {
  kReadOnly,   // an existing file; every change refused
  kReadWrite,  // an existing file
  kCreate,     // created when missing
};

// One run of a subcommand, as the dispatcher prepared it.
struct Invocation {
  Invocation(const Command& invoked, Output& output) : command(invoked), out(output) {}

  const Command& command;
  ParsedArgs args;
  Format format = Format::kText;
  CsvStyle csv = CsvStyle::kGuarded;
  Output& out;

  const std::string& operand(size_t i) const { return args.positional.at(i); }
  // A row writer for the chosen format on standard output.
  std::unique_ptr<RowWriter> rows(std::vector<std::string> titles,
                                  RowWriterOptions options = {}) const;

  // Opens the database file `path` (never creating one but with kCreate),
  // waits up to kBusyTimeoutMs for another program's lock, and with
  // kReadOnly makes the connection refuse every change. The engine lives
  // as long as the invocation. Throws CliError kExitInput, naming the
  // path, when the file is missing or is not a database that can be opened.
  AuditEngine& open_database(const std::string& path, DbAccess access);
  // An engine on a new in-memory database, living as long as the invocation.
  AuditEngine& open_memory_database();
  std::unique_ptr<AuditEngine> engine;
  std::string database_path;
};

inline constexpr int kBusyTimeoutMs = 5000;

extern const Command kAuditCommand;
extern const Command kReportCommand;
extern const Command kViolationsCommand;
extern const Command kQueryCommand;
extern const Command kPolicyCommand;
extern const Command kHistoryCommand;
extern const Command kRejectedCommand;

// The table the dispatcher reads, in the order `ledgrove --help` lists it.
extern const Command* const kCommands[7];

// Parses `argv` for `command`, runs it and returns the exit status; every
// failure is reported on standard error.
int dispatch(const Command& command, int argc, char** argv);
// `ledgrove --help`: the subcommands and the exit statuses.
std::string general_usage();
// The --help text of one subcommand, built from its declaration.
std::string command_usage(const Command& command);

// Whether the engine failed because another connection holds a lock.
bool is_locked(const AuditError& e);

// "ledgrove NAME: warning: MESSAGE" on standard error.
void warn(const char* command, const std::string& message);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_COMMANDS_H_
