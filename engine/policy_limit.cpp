#include "engine/policy_limit.h"

#include <limits>

#include "engine/audit_engine.h"
#include "engine/ledger_layout.h"
#include "engine/policy_keys.h"

namespace ledgrove {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

int64_t saturating(int64_t a, int64_t b, bool subtract) {
  int64_t out;
  const bool overflow = subtract ? __builtin_sub_overflow(a, b, &out) : __builtin_add_overflow(a, b, &out);
  if (!overflow) return out;
  return (subtract ? b < 0 : b > 0) ? kMax : kMin;
}

// The index in kPolicyKeys of a key name.
int key_index(std::string_view name) {
  for (int i = 0; i < kPolicyLimits; ++i) {
    if (name == kPolicyKeys[i].name) return i;
  }
  return -1;
}

}  // namespace

PolicyValues policy_values(const AuditEngine& engine) {
  PolicyValues values;
  for (int i = 0; i < kPolicyLimits; ++i) values.cents[i] = engine.*kPolicyKeys[i].member;
  values.version = engine.policy_version;
  return values;
}

std::string policy_column(int i) {
  std::string name = kPolicyKeys[i].name;
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

int64_t FlagLimit::excess_cents(int64_t amount_cents) const {
  return minimum ? saturating(limit_cents, amount_cents, true)
                 : saturating(amount_cents, limit_cents, true);
}

// The key of a category rule's ceiling is "<CATEGORY>_MAX_CENTS"; the
// policy tests hold every flag of the classification to this.
FlagLimit flag_limit(const PolicyValues& policy, std::string_view flag, std::string_view dept) {
  FlagLimit limit;
  int index = -1;
  bool travel = false;
  if (flag == kFlagBelowMinRate) {
    index = key_index("MIN_RATE_CENTS");
    limit.minimum = true;
  }
  for (uint32_t i = 0; i < kCategoryRuleCount; ++i) {
    if (flag != kCategoryRules[i].over_flag) continue;
    index = key_index(std::string(kCategoryRules[i].category) + "_MAX_CENTS");
    travel = i == 0;  // the travel rule, first as in the classification
  }
  if (index < 0) return limit;
  limit.found = true;
  limit.limit_cents = policy.cents[index];
  if (travel && dept == kTravelAllowanceDept) {
    limit.limit_cents =
        saturating(limit.limit_cents, policy.cents[key_index("RND_EXTRA_TRAVEL_CENTS")], false);
  }
  return limit;
}

}  // namespace ledgrove
