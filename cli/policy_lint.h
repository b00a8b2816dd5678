// Warnings for policy text that the engine would accept silently: an
// assignment whose key is not one of the twelve policy keys (a stray
// blank, a wrong letter case, a byte-order mark, a typo), and a numeric
// value that is not a whole number of cents.
#ifndef LEDGROVE_CLI_POLICY_LINT_H_
#define LEDGROVE_CLI_POLICY_LINT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace ledgrove::cli {

struct PolicyWarning {
  uint32_t line;        // 1-based line of the policy text
  std::string message;  // one sentence, key and value shown printable
};

// Walks the lines as AuditEngine::load_policy_text does (LF or CRLF ends,
// '#' comments, key before the first '=') and returns one warning per
// suspicious assignment line, in line order.
std::vector<PolicyWarning> lint_policy_text(const std::string& text);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_POLICY_LINT_H_
