/*
 * Ties flag_limit to classify_policy. It finds each category's ceiling by probing the
 * classification, then requires flag_limit to give that same limit and an excess of 1 just past
 * it. It also checks the floor, texts that are no flag, and saturation in excess_cents.
 */
#include "engine/policy_limit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/audit_engine.h"
#include "engine/policy_keys.h"

namespace ledgrove {
namespace {

// Every flag the classification gives names a limit, and the row is
// flagged exactly beyond it.
TEST(PolicyLimit, EachFlagNamesTheLimitTheClassificationApplies) {
  AuditEngine engine(nullptr, nullptr);
  for (int i = 0; i < kPolicyLimits; ++i) {
    // Distinct values expose a wrong index: the ENG travel ceiling becomes 104000, and RND's
    // becomes 104000 + 110000 = 214000.
    engine.*kPolicyKeys[i].member = 100000 + 1000 * i;  // all distinct
  }
  engine.min_rate_cents = 500;
  const PolicyValues policy = policy_values(engine);
  const struct {
    const char* dept;
    const char* category;
  } rows[] = {{"ENG", "MEAL"},     {"ENG", "SALARY"},  {"ENG", "BONUS"},  {"ENG", "OVERTIME"},
              {"ENG", "TRAVEL"},   {"RND", "TRAVEL"},  {"ENG", "LODGING"}, {"ENG", "TRANSIT"},
              {"ENG", "STIPEND"},  {"ENG", "TRAINING"}};
  for (const auto& r : rows) {
    // Find the ceiling by the classification itself, then compare.
    int64_t ceiling = 1000;  // above the minimum rate
    // Steps up by 1000 until ceiling + 1 is flagged, then down until it is not, then forward one.
    // For ENG travel the climb stops at 104000, the descent at 103999, and the result is 104000.
    while (std::string(engine.classify_policy(r.dept, r.category, ceiling + 1)) == "OK") {
      ceiling += 1000;
    }
    while (std::string(engine.classify_policy(r.dept, r.category, ceiling + 1)) != "OK") --ceiling;
    ++ceiling;
    const std::string flag = engine.classify_policy(r.dept, r.category, ceiling + 1);
    const FlagLimit limit = flag_limit(policy, flag, r.dept);
    EXPECT_TRUE(limit.found) << flag;
    EXPECT_FALSE(limit.minimum) << flag;
    EXPECT_EQ(limit.limit_cents, ceiling) << r.dept << " " << r.category;
    EXPECT_EQ(limit.excess_cents(ceiling + 1), 1) << flag;
  }
  const FlagLimit floor = flag_limit(policy, engine.classify_policy("ENG", "MEAL", 499), "ENG");
  EXPECT_TRUE(floor.found);
  EXPECT_TRUE(floor.minimum);
  EXPECT_EQ(floor.limit_cents, 500);
  EXPECT_EQ(floor.excess_cents(499), 1);
  EXPECT_EQ(engine.policy_version, policy.version);
  for (const char* none : {"OK", "OVER_", "OVER_GIFTS", "", "over_meal"}) {
    EXPECT_FALSE(flag_limit(policy, none, "ENG").found) << none;
  }
}

TEST(PolicyLimit, ExcessSaturates) {
  // INT64_MAX - INT64_MIN and INT64_MAX - (-5) both overflow, so each excess must clamp to
  // INT64_MAX.
  FlagLimit ceiling{true, false, INT64_MIN};
  EXPECT_EQ(ceiling.excess_cents(INT64_MAX), INT64_MAX);
  FlagLimit floor{true, true, INT64_MAX};
  EXPECT_EQ(floor.excess_cents(-5), INT64_MAX);
}

}  // namespace
}  // namespace ledgrove
