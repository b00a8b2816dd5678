/*
 * Loads a policy file into an engine, then reads it a second time to run the line checks. It also
 * formats the findings for standard error. Refusals are counted and shown with their fix, and
 * warn_policy prints the warnings.
 */
#include "cli/policy_file.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/input_file.h"
#include "cli/text_table.h"
#include "engine/policy_check.h"

namespace ledgrove::cli {

size_t PolicyFile::refusals() const {
  return static_cast<size_t>(std::count_if(findings.begin(), findings.end(), [](const Finding& f) {
    return f.severity == Severity::kRefusal;
  }));
}

PolicyFile apply_policy_file(AuditEngine& engine, const std::string& path) {
  try {
    engine.load_policy_fopen(path.c_str());
  } catch (const AuditError& e) {
    // Only a resource failure becomes an input error; every other AuditError propagates unchanged.
    if (e.code != kResourceFailure) throw;
    throw CliError(kExitInput, e.what());
  }
  // The engine read the file, so this read sees the same text.
  const std::vector<uint8_t> bytes = read_input(path);
  return {path, check_policy_text(std::string(bytes.begin(), bytes.end()))};
}

std::string finding_text(const std::string& path, const Finding& f) {
  std::string text = path;
  if (f.line != 0) text += ":" + std::to_string(f.line);
  text += ": " + printable(f.message);
  if (f.severity == Severity::kRefusal && !f.fix.empty()) text += "\n  what to do: " + f.fix;
  return text;
}

void warn_policy(const PolicyFile& policy, const char* command) {
  for (const Finding& f : policy.findings) {
    // Refusals are left out; only warnings are printed.
    if (f.severity != Severity::kRefusal) warn(command, finding_text(policy.path, f));
  }
}

}  // namespace ledgrove::cli
