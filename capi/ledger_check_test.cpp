// The ledger and policy checks through the C interface.
#include <ledgrove/audit.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

// Lets unique_ptr release a handle through audit_destroy when a test ends or an ASSERT returns
// early.
struct HandleDeleter {
  void operator()(AuditHandle* h) const { audit_destroy(h); }
};
using Handle = std::unique_ptr<AuditHandle, HandleDeleter>;

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint32_t size(const std::string& s) { return static_cast<uint32_t>(s.size()); }

TEST(CheckLedgerJson, UsesTheHandlesPolicyAndTouchesNothing) {
  Handle h(audit_create(nullptr, nullptr));
  ASSERT_NE(h, nullptr);
  // The header says id and Betrag where the engine expects entry_id and amount, so a check without
  // options is refused with HEADER_NAMES as its first refusal.
  const std::string ledger =
      "id,emp_code,dept,category,period,Betrag,note\nA1,E1,ENG,Gifts,2026-01,5.00,n\n";
  const std::string policy = "MIN_RATE_CENTS=700\n";
  // The text has one assignment line, so the call returns 1; the later check reports this minimum
  // rate as 7.00.
  ASSERT_EQ(audit_load_policy_text(h.get(), policy.data(), size(policy)), 1);

  const char* refused = audit_check_ledger_json(h.get(), bytes(ledger), size(ledger), nullptr);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(std::string(refused).rfind("{\"refused\":true,\"refusals\":[{\"code\":\"HEADER_NAMES\"", 0), 0u)
      << refused;

  // Naming the two columns makes the header match while the columns stay in the engine's order, so
  // no rewritten ledger is kept.
  const char* mapped = audit_check_ledger_json(h.get(), bytes(ledger), size(ledger),
                                               "columns=entry_id=id,amount=Betrag\n");
  ASSERT_NE(mapped, nullptr);
  const std::string json = mapped;
  EXPECT_EQ(json.rfind("{\"refused\":false,", 0), 0u) << json;
  EXPECT_NE(json.find("only the minimum rate (7.00) applies"), std::string::npos) << json;
  // A check never touches the database: there is no expenses table, so the row count fails with
  // -1.
  EXPECT_EQ(audit_query_row_count(h.get()), -1);  // no table was created
  // Preset to a nonzero value to show that audit_check_mapped_ledger resets it to 0.
  uint32_t mapped_len = 7;
  EXPECT_EQ(audit_check_mapped_ledger(h.get(), &mapped_len), nullptr);  // in order: as it is
  EXPECT_EQ(mapped_len, 0u);

  // amount comes first here, so the check matches by name and keeps a rewritten ledger; importing
  // that ledger stores 5.00 as 500 cents.
  const std::string reordered = "amount,entry_id,emp_code,dept,category,period,note\n5.00,A1,E1,ENG,MEAL,2026-01,n\n";
  ASSERT_NE(audit_check_ledger_json(h.get(), bytes(reordered), size(reordered), nullptr), nullptr);
  const uint8_t* mapped_bytes = audit_check_mapped_ledger(h.get(), &mapped_len);
  ASSERT_NE(mapped_bytes, nullptr);
  AuditLoadResult result;
  ASSERT_EQ(audit_load_csv(h.get(), mapped_bytes, mapped_len, 1, &result), 0);
  EXPECT_EQ(result.sum_cents, 500);

  // An option line that cannot be read fails the check, and the last error names that line.
  EXPECT_EQ(audit_check_ledger_json(h.get(), bytes(ledger), size(ledger), "sideways"), nullptr);
  EXPECT_NE(std::string(audit_last_error(h.get())).find("sideways"), std::string::npos);
  EXPECT_EQ(audit_check_ledger_json(nullptr, bytes(ledger), size(ledger), nullptr), nullptr);
  EXPECT_EQ(audit_check_ledger_json(h.get(), nullptr, 3, nullptr), nullptr);
  // Null data with length 0 is read as an empty ledger rather than a missing argument, and the
  // report carries an EMPTY_LEDGER finding.
  const char* empty = audit_check_ledger_json(h.get(), nullptr, 0, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(std::string(empty).find("EMPTY_LEDGER"), std::string::npos);
}

TEST(CheckPolicyJson, RefusalsAndWarnings) {
  Handle h(audit_create(nullptr, nullptr));
  ASSERT_NE(h, nullptr);
  // APPROVER is an unknown key, and 90.00 is not a whole number of cents.
  const std::string text = "APPROVER=x\nMEAL_MAX_CENTS=90.00\n";
  const char* json = audit_check_policy_json(h.get(), text.data(), size(text));
  ASSERT_NE(json, nullptr);
  const std::string s = json;
  EXPECT_EQ(s.rfind("{\"refused\":true,\"refusals\":[{\"code\":\"NOT_CENTS\",\"line\":2,", 0), 0u) << s;
  EXPECT_NE(s.find("\"warnings\":[{\"code\":\"UNKNOWN_KEY\",\"line\":1,"), std::string::npos) << s;
  // The travel limit still reads 250000 after the check, which shows that checking applied
  // nothing.
  EXPECT_EQ(audit_get_travel_limit(h.get()), 250000);  // checking applies nothing
  EXPECT_EQ(audit_check_policy_json(nullptr, text.data(), size(text)), nullptr);
  EXPECT_EQ(audit_check_policy_json(h.get(), nullptr, 1), nullptr);
}

}  // namespace
