/*
 * Pins down how the engine reads and applies its policy. Covered are classification under the
 * default limits, the floor's precedence, saturation of the travel allowance, set_policy_key's
 * exact names and strtoll reading, and load_policy_text's line rules and byte bound. Also covered
 * are load_policy_fopen's reading, its logging and its error on a missing file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "engine/audit_engine.h"
#include "engine/policy_keys.h"
#include "engine/test_util.h"

namespace ledgrove {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct ClassifyCase {
  const char* dept;
  const char* category;
  int64_t amount;
  const char* flag;
};

// The cases fix the defaults at their edges: travel 250000, 300000 for department RND, minimum
// rate 1500, meal 12000. Department and category match case-sensitively, so "rnd" gets no
// allowance, and "travel" or GIFTS stay OK even at kMax.
TEST(Policy, ClassifiesWithTheDefaults) {
  const ClassifyCase cases[] = {
      {"ENG", "TRAVEL", 250000, "OK"},          {"ENG", "TRAVEL", 250001, "OVER_TRAVEL"},
      {"RND", "TRAVEL", 300000, "OK"},          {"RND", "TRAVEL", 300001, "OVER_TRAVEL"},
      {"rnd", "TRAVEL", 250001, "OVER_TRAVEL"}, {"ENG", "TRAVEL", 1499, "BELOW_MIN_RATE"},
      {"ENG", "TRAVEL", 1500, "OK"},            {"ENG", "MEAL", 1000, "BELOW_MIN_RATE"},
      {"ENG", "MEAL", 12000, "OK"},             {"ENG", "MEAL", 12001, "OVER_MEAL"},
      {"ENG", "SALARY", 2500001, "OVER_SALARY"}, {"ENG", "BONUS", 1000001, "OVER_BONUS"},
      {"ENG", "OVERTIME", 200001, "OVER_OVERTIME"}, {"ENG", "LODGING", 180001, "OVER_LODGING"},
      {"ENG", "TRANSIT", 40001, "OVER_TRANSIT"}, {"ENG", "STIPEND", 100001, "OVER_STIPEND"},
      {"ENG", "TRAINING", 300001, "OVER_TRAINING"}, {"ENG", "travel", kMax, "OK"},
      {"ENG", "GIFTS", kMax, "OK"},             {"RND", "MEAL", 12001, "OVER_MEAL"},
  };
  AuditEngine engine(nullptr, nullptr);
  for (const ClassifyCase& c : cases) {
    EXPECT_STREQ(engine.classify_policy(c.dept, c.category, c.amount), c.flag)
        << c.dept << " " << c.category << " " << c.amount;
  }
}

TEST(Policy, MinimumOutranksCeilingsAndTravelAllowanceSaturates) {
  AuditEngine engine(nullptr, nullptr);
  // 19999 is over the meal ceiling yet under the new floor; the floor is checked first, so
  // BELOW_MIN_RATE results.
  engine.set_policy_key("MIN_RATE_CENTS", "20000");
  EXPECT_STREQ(engine.classify_policy("ENG", "MEAL", 19999), "BELOW_MIN_RATE");

  engine.set_policy_key("MIN_RATE_CENTS", "0");
  // kMax - 5 plus RND's default allowance of 50000 clamps to kMax, so no amount is over RND's
  // travel ceiling, while ENG's stays kMax - 5.
  engine.set_policy_key("TRAVEL_MAX_CENTS", std::to_string(kMax - 5));
  EXPECT_STREQ(engine.classify_policy("RND", "TRAVEL", kMax), "OK");
  EXPECT_STREQ(engine.classify_policy("ENG", "TRAVEL", kMax), "OVER_TRAVEL");

  // Downward clamping: kMin + 5 plus -100 clamps to kMin, so kMin is OK and kMin + 1 is over. The
  // floor at kMin never intervenes.
  engine.set_policy_key("MIN_RATE_CENTS", std::to_string(kMin));
  engine.set_policy_key("TRAVEL_MAX_CENTS", std::to_string(kMin + 5));
  engine.set_policy_key("RND_EXTRA_TRAVEL_CENTS", "-100");
  EXPECT_STREQ(engine.classify_policy("RND", "TRAVEL", kMin), "OK");
  EXPECT_STREQ(engine.classify_policy("RND", "TRAVEL", kMin + 1), "OVER_TRAVEL");
}

struct KeyCase {
  const char* key;
  const char* value;
  int64_t travel;  // expected travel ceiling afterwards
};

TEST(Policy, SetPolicyKeyMatchesExactlyAndReadsNumbersLikeStrtoll) {
  // Values follow strtoll, with out-of-range text clamping to kMax and kMin. A key with a blank or
  // the wrong case, or an unknown key, leaves the default 250000.
  const KeyCase cases[] = {
      {"TRAVEL_MAX_CENTS", "300000", 300000},
      {"TRAVEL_MAX_CENTS", "  \t42", 42},
      {"TRAVEL_MAX_CENTS", "12.50", 12},
      {"TRAVEL_MAX_CENTS", "+7x", 7},
      {"TRAVEL_MAX_CENTS", "-900", -900},
      {"TRAVEL_MAX_CENTS", "abc", 0},
      {"TRAVEL_MAX_CENTS", "", 0},
      {"TRAVEL_MAX_CENTS", "99999999999999999999", kMax},
      {"TRAVEL_MAX_CENTS", "-99999999999999999999", kMin},
      {"TRAVEL_MAX_CENTS ", "1", 250000},
      {" TRAVEL_MAX_CENTS", "1", 250000},
      {"travel_max_cents", "1", 250000},
      {"NOT_A_KEY", "1", 250000},
  };
  for (const KeyCase& c : cases) {
    AuditEngine engine(nullptr, nullptr);
    engine.set_policy_key(c.key, c.value);
    EXPECT_EQ(engine.travel_max_cents, c.travel) << "[" << c.key << "]=[" << c.value << "]";
  }
}

TEST(Policy, EveryKeySetsItsOwnMember) {
  AuditEngine engine(nullptr, nullptr);
  // Values 1 to 11, one per numeric key, catch two keys sharing a member.
  int64_t value = 1;
  for (const PolicyKey& key : kPolicyKeys) {
    if (key.member == nullptr) continue;
    engine.set_policy_key(key.name, std::to_string(value));
    EXPECT_EQ(engine.*key.member, value) << key.name;
    ++value;
  }
  // The version is kept byte for byte, blanks and '=' included.
  engine.set_policy_key("POLICY_VERSION", " v2 = final ");
  EXPECT_EQ(engine.policy_version, " v2 = final ");
}

struct TextCase {
  std::string text;
  int count;
  int64_t travel;
  const char* version;
};

TEST(Policy, LoadPolicyTextFollowsTheLineRules) {
  // Second case: both lines count and the later wins. Third: comment, empty and '='-less lines
  // count nothing. Fourth and fifth: indented-'#', blank-keyed and lower-case lines count though
  // they set nothing. Sixth: a final CR without LF is stripped.
  const TextCase cases[] = {
      {"TRAVEL_MAX_CENTS=300000\r\n", 1, 300000, "default"},
      {"TRAVEL_MAX_CENTS=1\nTRAVEL_MAX_CENTS=2", 2, 2, "default"},
      {"# TRAVEL_MAX_CENTS=1\n\nno equals sign\n", 0, 250000, "default"},
      {" # TRAVEL_MAX_CENTS=1\n", 1, 250000, "default"},
      {"TRAVEL_MAX_CENTS =1\ntravel_max_cents=1\n", 2, 250000, "default"},
      {"POLICY_VERSION=a=b\r", 1, 250000, "a=b"},
      {"POLICY_VERSION=\n", 1, 250000, ""},
      {"MEAL_MAX_CENTS=5\nTRAVEL_MAX_CENTS=9\n# c\nTRAINING_MAX_CENTS=1", 3, 9, "default"},
      {"", 0, 250000, "default"},
  };
  for (const TextCase& c : cases) {
    AuditEngine engine(nullptr, nullptr);
    EXPECT_EQ(engine.load_policy_text(c.text.data(), c.text.size()), c.count) << c.text;
    EXPECT_EQ(engine.travel_max_cents, c.travel) << c.text;
    EXPECT_EQ(engine.policy_version, c.version) << c.text;
  }
}

TEST(Policy, LoadPolicyTextReadsOnlyTheGivenBytes) {
  AuditEngine engine(nullptr, nullptr);
  const char text[] = "TRAVEL_MAX_CENTS=123456";
  EXPECT_EQ(engine.load_policy_text(text, 20), 1);  // "TRAVEL_MAX_CENTS=123"
  EXPECT_EQ(engine.travel_max_cents, 123);
  // Null text and zero length both return 0 before touching the engine, so the ceiling stays 123.
  EXPECT_EQ(engine.load_policy_text(nullptr, 5), 0);
  EXPECT_EQ(engine.load_policy_text(text, 0), 0);
  EXPECT_EQ(engine.travel_max_cents, 123);
}

TEST(Policy, LoadPolicyFopenReadsTheFileAndLogs) {
  const auto path = std::filesystem::temp_directory_path() / "ledgrove-policy-test.cfg";
  // The 600-byte NOTE line spans several 256-byte fgets chunks. It counts as a third line though
  // NOTE is no key, giving 3.
  std::ofstream(path) << "# policy\nTRAVEL_MAX_CENTS=275000\r\n\nPOLICY_VERSION=2026\n"
                      << "NOTE=" << std::string(600, 'x') << "\n";
  AuditEngine engine(nullptr, nullptr);
  testing::LogCapture capture;
  capture.attach(engine);
  EXPECT_EQ(engine.load_policy_fopen(path.c_str()), 3);
  EXPECT_EQ(engine.travel_max_cents, 275000);
  EXPECT_EQ(engine.policy_version, "2026");
  // Exactly one log line at level 1, whose TRAVEL_MAX shows the value just loaded.
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_EQ(capture.lines[0].first, 1);
  EXPECT_EQ(capture.lines[0].second,
            "Loaded 3 policy keys from " + path.string() + " (TRAVEL_MAX=275000)");
  std::filesystem::remove(path);
}

TEST(Policy, LoadPolicyFopenOfAnEmptyFileStillLogs) {
  const auto path = std::filesystem::temp_directory_path() / "ledgrove-empty-policy.cfg";
  // Creates an empty file; the log line is still written, showing the default travel ceiling.
  std::ofstream{path};
  AuditEngine engine(nullptr, nullptr);
  testing::LogCapture capture;
  capture.attach(engine);
  EXPECT_EQ(engine.load_policy_fopen(path.c_str()), 0);
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_EQ(capture.lines[0].second,
            "Loaded 0 policy keys from " + path.string() + " (TRAVEL_MAX=250000)");
  std::filesystem::remove(path);
}

TEST(Policy, LoadPolicyFopenOfAMissingFileThrowsCode5) {
  AuditEngine engine(nullptr, nullptr);
  testing::LogCapture capture;
  capture.attach(engine);
  try {
    engine.load_policy_fopen("/nonexistent/policy.cfg");
    FAIL();
  } catch (const AuditError& e) {
    EXPECT_EQ(e.code, 5);
    EXPECT_EQ(e.line, 0u);
    EXPECT_STREQ(e.what(), "fopen failed for /nonexistent/policy.cfg: No such file or directory");
  }
  EXPECT_TRUE(capture.lines.empty());
}

}  // namespace
}  // namespace ledgrove
