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

namespace ledgrove::cli {

struct AuditOutcome {
  std::string ledger;    // as named in messages
  std::string database;  // the --db file, or ":memory:"
  bool append = false;
  std::string policy_version;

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

std::string audit_text(const AuditOutcome& outcome);
std::string audit_json(const AuditOutcome& outcome);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_AUDIT_OUTCOME_H_
