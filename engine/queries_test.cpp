/*
 * Tests the three ledger queries on engines filled through the test import: grouping and ordering
 * by exact text, totals in cents, the empty table, a missing table, and sums that overflow 64
 * bits. Failures are checked as AuditError code 4 carrying SQLite's message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audit_engine.h"
#include "engine/test_util.h"

namespace ledgrove {
namespace {

using testing::import;
using testing::kHeader;

TEST(Queries, DepartmentsGroupByExactTextInByteOrder) {
  AuditEngine engine(nullptr, nullptr);
  import(engine, std::string(kHeader) +
                     "1,A,FIN,MEAL,p,5.00,x\n"
                     "2,A,eng,MEAL,p,20.00,x\n"
                     "3,A,ENG,MEAL,p,20.00,x\n"
                     "4,A,ENG,MEAL,p,200.00,x\n");
  const std::vector<DeptTotal> totals = engine.query_dept_totals();
  ASSERT_EQ(totals.size(), 3u);
  // Byte order puts upper case first: ENG, FIN, then eng. ENG sums 2000 + 20000 = 22000 cents over
  // its two rows.
  const char* names[] = {"ENG", "FIN", "eng"};
  const int64_t rows[] = {2, 1, 1}, sums[] = {22000, 500, 2000}, violations[] = {1, 1, 0};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(totals[i].dept, names[i]);
    EXPECT_EQ(totals[i].rows, rows[i]);
    EXPECT_EQ(totals[i].sum_cents, sums[i]);
    EXPECT_EQ(totals[i].violations, violations[i]);
  }
  // The grand total is 500 + 2000 + 2000 + 20000 = 24500 cents.
  EXPECT_EQ(engine.query_total_cents(), 24500);
  EXPECT_EQ(engine.query_row_count(), 4);
}

TEST(Queries, EmptyTableGivesNothingAndZeros) {
  AuditEngine engine(nullptr, nullptr);
  import(engine, kHeader);
  // GROUP BY over no rows yields no group, and both counts come back as 0.
  EXPECT_TRUE(engine.query_dept_totals().empty());
  EXPECT_EQ(engine.query_total_cents(), 0);
  EXPECT_EQ(engine.query_row_count(), 0);
}

TEST(Queries, MissingTableIsCode4NoSuchTable) {
  AuditEngine engine(nullptr, nullptr);
  // An engine that never imported has no expenses table, and each query reports that.
  testing::expect_audit_error([&] { engine.query_dept_totals(); }, 4, "no such table: expenses");
  testing::expect_audit_error([&] { engine.query_total_cents(); }, 4, "no such table: expenses");
  testing::expect_audit_error([&] { engine.query_row_count(); }, 4, "no such table: expenses");
}

// A sum beyond the 64-bit range is an error, not a total of 0 or a
// shortened list.
TEST(Queries, OverflowingSumsFailInsteadOfAnsweringWrongly) {
  AuditEngine engine(nullptr, nullptr);
  import(engine, std::string(kHeader) + "1,A,AAA,MEAL,p,20.00,x\n");
  engine.exec_sql(
      "INSERT INTO expenses VALUES ('2','A','BIG','MEAL','p',9223372036854775807,'x','OK');"
      "INSERT INTO expenses VALUES ('3','A','BIG','MEAL','p',9223372036854775807,'x','OK');");
  // Two rows at the largest 64-bit value make SUM overflow inside SQLite, which surfaces as a
  // thrown error; COUNT is untouched.
  testing::expect_audit_error([&] { engine.query_dept_totals(); }, 4, "integer overflow");
  testing::expect_audit_error([&] { engine.query_total_cents(); }, 4, "integer overflow");
  EXPECT_EQ(engine.query_row_count(), 3);
  // The engine is still usable afterwards.
  engine.exec_sql("DELETE FROM expenses WHERE entry_id='3';");
  // With one big row left each sum fits again, giving the two departments AAA and BIG.
  EXPECT_EQ(engine.query_dept_totals().size(), 2u);
}

}  // namespace
}  // namespace ledgrove
