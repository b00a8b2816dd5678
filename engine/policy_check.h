// The policy check: policy text that the engine would read into something
// other than what was written. The engine takes every assignment as it
// stands (exact keys, values read as strtoll reads them, the last of two
// lines winning), so a byte-order mark, a blank or a lower-case letter in
// a key, "15.00" for cents or a key given twice silently leave a policy
// nobody meant. Those lines are refusals; a key that resembles no policy
// key (a setting for another program) is only a warning.
#ifndef LEDGROVE_ENGINE_POLICY_CHECK_H_
#define LEDGROVE_ENGINE_POLICY_CHECK_H_

#include <string>
#include <string_view>
#include <vector>

#include "engine/ledger_check.h"

namespace ledgrove {

// Walks the lines as AuditEngine::load_policy_text does (LF or CRLF ends,
// '#' comments, key before the first '=') and returns the findings in line
// order; each names its line and carries the line's text.
std::vector<Finding> check_policy_text(std::string_view text);

// {"refused":bool,"refusals":[...],"warnings":[...]}
std::string policy_findings_json(const std::vector<Finding>& findings);

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_POLICY_CHECK_H_
