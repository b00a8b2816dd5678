// The policy in force as plain values, and the limit behind each policy
// flag: what an import records, and what explains a flagged row later,
// under the policy its import recorded rather than the one in force now.
#ifndef LEDGROVE_ENGINE_POLICY_LIMIT_H_
#define LEDGROVE_ENGINE_POLICY_LIMIT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace ledgrove {

class AuditEngine;

// The eleven numeric policy keys, in the order of kPolicyKeys.
inline constexpr int kPolicyLimits = 11;

struct PolicyValues {
  int64_t cents[kPolicyLimits] = {};
  std::string version;
};

PolicyValues policy_values(const AuditEngine& engine);

// The column of the trail's `imports` table that records limit `i`: its
// policy key in lower case ("min_rate_cents"). Requires: 0 <= i < kPolicyLimits.
std::string policy_column(int i);

// The limit a flag refers to: the minimum rate for "BELOW_MIN_RATE", the
// category's ceiling for an "OVER_*" flag (for "OVER_TRAVEL" in department
// "RND" with the extra travel allowance added, as the classification does).
struct FlagLimit {
  bool found = false;    // false for "OK" and for texts that are no flag
  bool minimum = false;  // the amount is under a floor, not over a ceiling
  int64_t limit_cents = 0;
  // How far the amount is over the ceiling (or under the floor); saturated
  // at the int64_t range.
  int64_t excess_cents(int64_t amount_cents) const;
};
FlagLimit flag_limit(const PolicyValues& policy, std::string_view flag, std::string_view dept);

// CREATE VIEW IF NOT EXISTS of `violations_explained`: every flagged row of
// `expenses` with the limit its flag refers to and the excess, as
// flag_limit gives them under the policy recorded by the row's import
// (NULL where the row has no import or its flag names no limit), so that
// the database alone explains its flags. Columns: entry_id, emp_code,
// dept, category, period, amount_cents, policy_flag, limit_cents,
// excess_cents, import_id, note, stored_order (the row's rowid).
std::string violations_view_sql();

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_POLICY_LIMIT_H_
