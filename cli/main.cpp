// ledgrove: the expense-audit engine from the shell.
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "engine/audit_engine.h"

namespace ledgrove::cli {

// find_command tries the commands in this order and compares names exactly, case included.
const Command* const kCommands[7] = {
    &kAuditCommand, &kReportCommand,  &kViolationsCommand, &kQueryCommand,
    &kPolicyCommand, &kHistoryCommand, &kRejectedCommand,
};

namespace {

const Command* find_command(const char* name) {
  for (const Command* c : kCommands) {
    if (std::strcmp(name, c->name) == 0) return c;
  }
  return nullptr;
}

void write_stdout(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace
}  // namespace ledgrove::cli

int main(int argc, char** argv) {
  using namespace ledgrove::cli;
  // With no subcommand the usage goes to standard error as a usage error; with a help flag it goes
  // to standard output with status 0.
  if (argc < 2) {
    std::fputs(general_usage().c_str(), stderr);
    return kExitUsage;
  }
  const char* name = argv[1];
  if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 ||
      std::strcmp(name, "help") == 0) {
    write_stdout(general_usage());
    return kExitOk;
  }
  if (std::strcmp(name, "--version") == 0) {
    std::printf("ledgrove %s (SQLite %s)\n", LEDGROVE_VERSION,
                ledgrove::AuditEngine::sqlite_version());
    return kExitOk;
  }
  const Command* command = find_command(name);
  if (command == nullptr) {
    std::fprintf(stderr, "ledgrove: unknown command '%s'\nTry 'ledgrove --help'.\n", name);
    return kExitUsage;
  }
  // The subcommand sees only its own arguments, from argv[2] on.
  const int status = dispatch(*command, argc - 2, argv + 2);
  // Buffered output may fail only at this flush. Such a failure turns a success into kExitInput
  // but leaves an earlier failure's status as it is.
  if (std::fflush(stdout) != 0 && status == kExitOk) {
    std::fprintf(stderr, "ledgrove %s: cannot write standard output\n", command->name);
    return kExitInput;
  }
  return status;
}
