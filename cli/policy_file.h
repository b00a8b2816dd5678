// Loading a policy file into an engine, with warnings for what the engine
// would ignore silently.
#ifndef LEDGROVE_CLI_POLICY_FILE_H_
#define LEDGROVE_CLI_POLICY_FILE_H_

#include <string>

#include "engine/audit_engine.h"

namespace ledgrove::cli {

// Prints a warning on standard error for each suspicious line of the file
// (see engine/policy_check.h), then loads it with AuditEngine::load_policy_fopen.
// Returns the number of warnings. Throws CliError kExitInput, with the
// engine's message, when the file cannot be opened.
size_t apply_policy_file(AuditEngine& engine, const std::string& path, const char* command);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_POLICY_FILE_H_
