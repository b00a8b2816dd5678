// What `ledgrove audit` found, gathered once and printed as text or JSON.
#ifndef LEDGROVE_CLI_AUDIT_OUTCOME_H_
#define LEDGROVE_CLI_AUDIT_OUTCOME_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/audit_db.h"
#include "engine/ledger_account.h"
#include "engine/audit_engine.h"
#include "engine/ledger_check.h"

namespace ledgrove::cli {

struct AuditOutcome {
  std::string ledger;    // as named in messages
  std::string database;  // the --db file, or ":memory:"
  bool append = false;
  std::string policy_version;

  // The checks before the import, and whether --force took the ledger
  // past their refusals.
  const LedgerReport* check = nullptr;
  std::vector<Finding> policy_findings;
  std::string policy_path;
  bool forced = false;

  ImportSummary import;   // the engine's own counts
  LedgerAccount account;  // where each row went
  // Rows of earlier imports that rows of this ledger replaced (append only).
  int64_t replaced_earlier = 0;

  // The stored audit after the import: this ledger, plus earlier imports
  // when appending.
  StoredTotals stored;
  std::vector<std::pair<std::string, int64_t>> by_flag;
  std::vector<DeptTotal> depts;
};

// `"key":` as a JSON member name.
void append_json_key(std::string& out, const char* key);
// The members every JSON object of `audit` opens with: "ledger",
// "database", "mode", each followed by a comma.
void append_outcome_head_json(std::string& out, const AuditOutcome& outcome);

std::string audit_text(const AuditOutcome& outcome);
std::string audit_json(const AuditOutcome& outcome);

// A refusal before the import: the message for standard error (each
// refusal with its file, line, text and what to do) and the JSON object
// for standard output.
std::string refusal_text(const AuditOutcome& outcome, bool database_existed);
std::string refusal_json(const AuditOutcome& outcome, int exit_status);
// Any other failure of `audit`, as a JSON object.
std::string failure_json(const AuditOutcome& outcome, int exit_status, const std::string& message);

// Everything the checks found, as one list: the policy's findings first.
struct Listed {
  const std::string* file;
  const Finding* finding;
};
std::vector<Listed> listed_findings(const AuditOutcome& outcome, Severity severity);
// The findings under a completed audit: text for people, and the JSON
// members ("forced", "warnings", ..., each followed by a comma).
void append_check_text(std::string& out, const AuditOutcome& outcome);
void append_check_json(std::string& out, const AuditOutcome& outcome);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_AUDIT_OUTCOME_H_
