#include "cli/policy_file.h"

#include <cstdio>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/input_file.h"
#include "engine/policy_check.h"

namespace ledgrove::cli {

size_t apply_policy_file(AuditEngine& engine, const std::string& path, const char* command) {
  try {
    engine.load_policy_fopen(path.c_str());
  } catch (const AuditError& e) {
    if (e.code != kResourceFailure) throw;
    throw CliError(kExitInput, e.what());
  }
  // The engine read the file, so this read sees the same text.
  const std::vector<uint8_t> bytes = read_input(path);
  const std::string text(bytes.begin(), bytes.end());
  const std::vector<Finding> findings = check_policy_text(text);
  for (const Finding& f : findings) {
    warn(command, path + ":" + std::to_string(f.line) + ": " + f.message);
  }
  return findings.size();
}

}  // namespace ledgrove::cli
