// ledgrove: the expense-audit engine from the shell.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "engine/audit_engine.h"

namespace ledgrove::cli {

const Command kCommands[5] = {
    {"audit", "import a ledger and account for every row", run_audit},
    {"report", "department totals with violations", run_report},
    {"violations", "the rows that break the policy", run_violations},
    {"query", "run an SQL statement", run_query},
    {"policy", "show the effective policy and check a policy file", run_policy},
};

void write_stdout(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void warn(const char* command, const std::string& message) {
  std::fprintf(stderr, "ledgrove %s: warning: %s\n", command, message.c_str());
}

namespace {

std::string general_usage() {
  std::string text =
      "Usage: ledgrove COMMAND [ARGS...]\n"
      "       ledgrove COMMAND --help\n"
      "\n"
      "Audits payroll and expense ledgers (CSV) against an expense policy.\n"
      "Data goes to standard output, messages to standard error.\n"
      "\n"
      "Commands:\n";
  for (const Command& c : kCommands) {
    text +=
        "  " + std::string(c.name) + std::string(12 - std::strlen(c.name), ' ') + c.summary + "\n";
  }
  return text + "\n" + kExitStatusHelp;
}

const Command* find_command(const char* name) {
  for (const Command& c : kCommands) {
    if (std::strcmp(name, c.name) == 0) return &c;
  }
  return nullptr;
}

int fail(const char* command, int status, const std::string& message) {
  std::fprintf(stderr, "ledgrove %s: %s\n", command, message.c_str());
  if (status == kExitUsage) std::fprintf(stderr, "Try 'ledgrove %s --help'.\n", command);
  return status;
}

int run(const Command& command, int argc, char** argv) {
  try {
    return command.run(argc, argv);
  } catch (const CliError& e) {
    return fail(command.name, e.status, e.what());
  } catch (const AuditError& e) {
    return fail(command.name, exit_status_for_engine_code(e.code), e.what());
  } catch (const std::bad_alloc&) {
    return fail(command.name, kExitResource, "out of memory");
  } catch (const std::exception& e) {
    return fail(command.name, kExitInternal, e.what());
  }
}

}  // namespace
}  // namespace ledgrove::cli

int main(int argc, char** argv) {
  using namespace ledgrove::cli;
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
  const int status = run(*command, argc - 2, argv + 2);
  if (std::fflush(stdout) != 0 && status == kExitOk) {
    std::fprintf(stderr, "ledgrove %s: cannot write standard output\n", command->name);
    return kExitInput;
  }
  return status;
}
