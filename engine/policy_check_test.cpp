/*
 * Checks that check_policy_text reports each kind of misread line once, with the right code,
 * severity and message, and stays silent on lines the engine reads as written. A repeated key must
 * name both its lines and appear among the JSON refusals. A policy fixture in the source tree must
 * yield only its one unknown key.
 */
#include "engine/policy_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ledgrove {
namespace {

TEST(PolicyCheck, RefusesLinesThatChangeThePolicyUnseen) {
  struct Case {
    const char* text;
    const char* code;  // "" for no finding
    Severity severity;
    const char* in_message;
  };
  // The message fragments show what the engine would really store: "15.00" stops at the dot and
  // stores 15, "==5" leaves the value "=5" and stores 0, and an empty value stores 0.
  const Case cases[] = {
      {"\xEF\xBB\xBFMIN_RATE_CENTS=100", "NEAR_MISS_KEY", Severity::kRefusal, "byte-order mark; did you mean MIN_RATE_CENTS?"},
      {"TRAVEL_MAX_CENTS = 250000", "NEAR_MISS_KEY", Severity::kRefusal, "stray blank; did you mean TRAVEL_MAX_CENTS?"},
      {"meal_max_cents=1", "NEAR_MISS_KEY", Severity::kRefusal, "wrong case; did you mean MEAL_MAX_CENTS?"},
      {"MIN_RATE_CENTS=15.00", "NOT_CENTS", Severity::kRefusal, "would store 15 cents (0.15)"},
      {"SALARY_MAX_CENTS=2,600,000", "NOT_CENTS", Severity::kRefusal, "would store 2 cents"},
      {"TRAVEL_MAX_CENTS==5", "NOT_CENTS", Severity::kRefusal, "would store 0 cents"},
      {"TRAVEL_MAX_CENTS=", "NOT_CENTS", Severity::kRefusal, "not a whole number"},
      {"BONUS_MAX_CENTS=99999999999999999999", "OUT_OF_RANGE", Severity::kRefusal, "9223372036854775807"},
      {"MEAL_MAX_CENTS=-100", "NEGATIVE_VALUE", Severity::kRefusal, "is negative"},
      {"TRAVEL_MAX_CENTS 250000", "NO_EQUALS", Severity::kRefusal, "no '='"},
      {"APPROVER=finance", "UNKNOWN_KEY", Severity::kWarning, "\"APPROVER\" is not a policy key; line ignored"},
      {"MEAL_MAX_CENTS= 9000 ", "", Severity::kNote, ""},
      {"MEAL_MAX_CENTS=+9000", "", Severity::kNote, ""},
      {"POLICY_VERSION= v 1 ", "", Severity::kNote, ""},
      {"# MEAL_MAX_CENTS=1.5", "", Severity::kNote, ""},
      {"   ", "", Severity::kNote, ""},
      {"  # a comment set in", "", Severity::kNote, ""},
  };
  for (const Case& c : cases) {
    // Each line gets a CRLF ending that the checker must strip, since the finding's text is then
    // compared with the bare line.
    const std::vector<Finding> f = check_policy_text(std::string(c.text) + "\r\n");
    if (c.code[0] == '\0') {
      EXPECT_TRUE(f.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(f.size(), 1u) << c.text;
    EXPECT_EQ(f[0].code, c.code) << c.text;
    EXPECT_EQ(f[0].severity, c.severity) << c.text;
    EXPECT_EQ(f[0].line, 1u);
    EXPECT_EQ(f[0].text, c.text);
    EXPECT_NE(f[0].message.find(c.in_message), std::string::npos) << f[0].message;
  }
}

TEST(PolicyCheck, KeyGivenTwiceNamesBothLines) {
  const std::vector<Finding> f =
      check_policy_text("MEAL_MAX_CENTS=9000\n# comment\nPOLICY_VERSION=a\nMEAL_MAX_CENTS=9500");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].code, "DUPLICATE_KEY");
  EXPECT_EQ(f[0].line, 4u);
  EXPECT_NE(f[0].message.find("lines 1 and 4"), std::string::npos);
  EXPECT_EQ(policy_findings_json(f).rfind("{\"refused\":true,\"refusals\":[{\"code\":\"DUPLICATE_KEY\"", 0), 0u);
}

TEST(PolicyCheck, FixtureHasOnlyItsUnknownKey) {
  std::string text;
  // Binary mode keeps any CR bytes, so the checker's own CRLF handling is what gets exercised.
  FILE* file = std::fopen(LEDGROVE_SOURCE_DIR "/fixtures/policy_2026.cfg", "rb");
  ASSERT_NE(file, nullptr);
  char chunk[256];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  std::fclose(file);
  const std::vector<Finding> f = check_policy_text(text);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].code, "UNKNOWN_KEY");
  EXPECT_EQ(f[0].line, 24u);
}

}  // namespace
}  // namespace ledgrove
