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

namespace {

// Which limit a flag refers to: the index of its policy key, whether it is
// a floor, and whether the travel allowance of kTravelAllowanceDept adds to
// it. The key of a category rule's ceiling is "<CATEGORY>_MAX_CENTS"; the
// policy tests hold every flag of the classification to this.
struct LimitRule {
  int index = -1;
  bool minimum = false;
  bool travel = false;
};

LimitRule limit_rule(std::string_view flag) {
  LimitRule rule;
  if (flag == kFlagBelowMinRate) {
    rule.index = key_index("MIN_RATE_CENTS");
    rule.minimum = true;
  }
  for (uint32_t i = 0; i < kCategoryRuleCount; ++i) {
    if (flag != kCategoryRules[i].over_flag) continue;
    rule.index = key_index(std::string(kCategoryRules[i].category) + "_MAX_CENTS");
    rule.travel = i == 0;  // the travel rule, first as in the classification
  }
  return rule;
}

// SQL for a + b and a - b that saturate at the int64_t range as
// saturating() does; SQLite itself would turn an overflow into a REAL.
constexpr char kSqlMax[] = "9223372036854775807";
constexpr char kSqlMin[] = "(-9223372036854775807 - 1)";

std::string sql_add(const std::string& a, const std::string& b) {
  return "(CASE WHEN " + b + " > 0 AND " + a + " > " + kSqlMax + " - " + b + " THEN " + kSqlMax +
         " WHEN " + b + " < 0 AND " + a + " < " + kSqlMin + " - " + b + " THEN " + kSqlMin +
         " ELSE " + a + " + " + b + " END)";
}

std::string sql_sub(const std::string& a, const std::string& b) {
  return "(CASE WHEN " + b + " < 0 AND " + a + " > " + kSqlMax + " + " + b + " THEN " + kSqlMax +
         " WHEN " + b + " > 0 AND " + a + " < " + kSqlMin + " + " + b + " THEN " + kSqlMin +
         " ELSE " + a + " - " + b + " END)";
}

// CASE over the flags of `e` giving each one's limit from the policy
// recorded in `i`, or NULL.
std::string limit_case_sql() {
  std::string sql = "(CASE e.policy_flag";
  for (const char* flag : kPolicyFlags) {
    const LimitRule rule = limit_rule(flag);
    if (rule.index < 0) continue;
    std::string limit = "i." + policy_column(rule.index);
    if (rule.travel) {
      limit = "(CASE WHEN e.dept = '" + std::string(kTravelAllowanceDept) + "' THEN " +
              sql_add(limit, "i." + policy_column(key_index("RND_EXTRA_TRAVEL_CENTS"))) +
              " ELSE " + limit + " END)";
    }
    sql += " WHEN '" + std::string(flag) + "' THEN " + limit;
  }
  return sql + " END)";
}

}  // namespace

FlagLimit flag_limit(const PolicyValues& policy, std::string_view flag, std::string_view dept) {
  FlagLimit limit;
  const LimitRule rule = limit_rule(flag);
  if (rule.index < 0) return limit;
  limit.found = true;
  limit.minimum = rule.minimum;
  limit.limit_cents = policy.cents[rule.index];
  if (rule.travel && dept == kTravelAllowanceDept) {
    limit.limit_cents =
        saturating(limit.limit_cents, policy.cents[key_index("RND_EXTRA_TRAVEL_CENTS")], false);
  }
  return limit;
}

std::string violations_view_sql() {
  const std::string limit = "v.limit_cents";
  const std::string floor_flag = std::string("'") + kFlagBelowMinRate + "'";
  return "CREATE VIEW IF NOT EXISTS violations_explained AS "
         "SELECT v.entry_id, v.emp_code, v.dept, v.category, v.period, v.amount_cents, "
         "v.policy_flag, v.limit_cents, "
         "CASE WHEN v.policy_flag = " + floor_flag + " THEN " + sql_sub(limit, "v.amount_cents") +
         " ELSE " + sql_sub("v.amount_cents", limit) + " END AS excess_cents, "
         "v.import_id, v.note, v.stored_order "
         "FROM (SELECT e.entry_id, e.emp_code, e.dept, e.category, e.period, e.amount_cents, "
         "e.policy_flag, " + limit_case_sql() + " AS limit_cents, i.import_id, e.note, "
         "e.rowid AS stored_order "
         "FROM expenses e "
         "LEFT JOIN expense_imports x ON x.entry_id = e.entry_id "
         "LEFT JOIN imports i ON i.import_id = x.import_id "
         "WHERE e.policy_flag != 'OK') v;";
}

}  // namespace ledgrove
