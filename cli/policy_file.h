// A policy file for the tool: loaded into an engine and checked line by
// line (engine/policy_check.h), its findings printed the same way by
// every subcommand.
#ifndef LEDGROVE_CLI_POLICY_FILE_H_
#define LEDGROVE_CLI_POLICY_FILE_H_

#include <string>
#include <vector>

#include "engine/audit_engine.h"
#include "engine/ledger_check.h"

namespace ledgrove::cli {

struct PolicyFile {
  std::string path;
  std::vector<Finding> findings;  // refusals and warnings, in line order

  size_t refusals() const;
};

// Loads the file with AuditEngine::load_policy_fopen and checks its text.
// Prints nothing. Throws CliError kExitInput, with the engine's message,
// when the file cannot be opened.
PolicyFile apply_policy_file(AuditEngine& engine, const std::string& path);

// One finding for standard error: "PATH:LINE: MESSAGE", and for a refusal
// a second line with what to do.
std::string finding_text(const std::string& path, const Finding& f);

// Warnings on standard error as "ledgrove NAME: warning: ...".
void warn_policy(const PolicyFile& policy, const char* command);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_POLICY_FILE_H_
