/*
 * Tests import_with_trail by running CSV text through the `trail` helper on fresh engines (built
 * with two null arguments) and comparing query_sql_json output with exact JSON. kFirst and kSecond
 * are shared ledgers whose rows cover a stored row, a wrong field count, dropped amounts, a
 * multi-line record, and a duplicate id within one import and across imports. trail_state and
 * snapshot turn the whole trail and the engine's tables into strings, so a failed import can be
 * checked to leave both unchanged. The last two tests hold the violations_explained view to
 * flag_limit and show an observer that throws from before_commit rolling back load_csv.
 */
#include "engine/import_trail.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/audit_engine.h"
#include "engine/ledger_layout.h"
#include "engine/policy_keys.h"
#include "engine/policy_limit.h"
#include "engine/sqlite_db.h"
#include "engine/sha256.h"
#include "engine/test_util.h"

namespace ledgrove {
namespace {

using testing::kHeader;
using testing::snapshot;

// Passes forced as false and no separate source, so the size and SHA-256 recorded are those of
// `csv` itself.
TrailImport trail(AuditEngine& engine, const std::string& csv, bool replace,
                  const std::string& name = "ledger.csv") {
  return import_with_trail(engine, reinterpret_cast<const uint8_t*>(csv.data()),
                           static_cast<uint32_t>(csv.size()), {name, replace, false, {}});
}

// The whole trail; `imported_at` left out, as it follows the clock.
std::string trail_state(AuditEngine& engine) {
  std::string s;
  // Every trail table, each in a fixed order, so two calls give equal strings only when every
  // trail row matches.
  for (const char* sql :
       {"SELECT import_id, ledger_name, ledger_bytes, ledger_sha256, mode, forced, rows_read, "
        "rows_stored, duplicate_ids, bad_cols, dropped_amounts, multi_line, replaced_earlier, "
        "sum_cents, policy_version, travel_max_cents FROM imports ORDER BY import_id",
        "SELECT * FROM rows_not_stored ORDER BY import_id, row_number",
        "SELECT * FROM expense_imports ORDER BY entry_id"}) {
    s += engine.query_sql_json(sql);
    s += '\n';
  }
  return s;
}

const std::string kFirst = std::string(kHeader) +
    "E1,A1,ENG,TRAVEL,2026-01,2500.01,\"flight, return\"\n"
    "E2,A2,RND,MEAL,2026-01,40.00,lunch\n"
    "E3,A3,HR\n"                                 // wrong column count
    "E4,A4,OPS,MEAL,2026-01,12.345,decimals\n"   // dropped
    "E2,A5,RND,MEAL,2026-01,45.00,\"second\nlunch\"\n";  // replaces row 2

// Merged after kFirst: E1 replaces the first import's E1, and E9's empty amount drops it, so one
// row of this ledger is stored.
const std::string kSecond = std::string(kHeader) +
    "E1,B1,ENG,TRAVEL,2026-02,100.00,again\n"    // replaces row 1 of the first import
    "E9,B2,FIN,MEAL,2026-02,,empty\n";           // dropped

TEST(ImportTrail, RecordsEveryImportEveryRowNotStoredAndEachStoredRowsImport) {
  AuditEngine engine(nullptr, nullptr);
  engine.set_policy_key("POLICY_VERSION", "P1");
  const TrailImport first = trail(engine, kFirst, true, "first.csv");
  EXPECT_EQ(first.import_id, 1);
  EXPECT_EQ(first.counts.rows_read, 5u);
  EXPECT_EQ(first.counts.stored, 2u);
  EXPECT_EQ(first.counts.duplicate_ids, 1u);
  EXPECT_EQ(first.counts.multi_line, 1u);
  const TrailImport second = trail(engine, kSecond, false, "second.csv");
  EXPECT_EQ(second.import_id, 2);
  // Only E1 of import 1 is gone; the merge leaves E2 from import 1 in place.
  EXPECT_EQ(second.counts.replaced_earlier, 1);

  // The recorded hash is of the exact bytes passed in, so the test derives it with the same
  // sha256_hex.
  const std::string sha = sha256_hex(reinterpret_cast<const uint8_t*>(kFirst.data()), kFirst.size());
  EXPECT_EQ(engine.query_sql_json("SELECT import_id, ledger_name, ledger_bytes, ledger_sha256, mode, "
                                  "rows_read, rows_stored, duplicate_ids, bad_cols, dropped_amounts, "
                                  "multi_line, replaced_earlier, policy_version FROM imports;"),
            "{\"columns\":[\"import_id\",\"ledger_name\",\"ledger_bytes\",\"ledger_sha256\",\"mode\","
            "\"rows_read\",\"rows_stored\",\"duplicate_ids\",\"bad_cols\",\"dropped_amounts\","
            "\"multi_line\",\"replaced_earlier\",\"policy_version\"],\"rows\":["
            "[1,\"first.csv\"," + std::to_string(kFirst.size()) + ",\"" + sha +
            "\",\"replace\",5,2,1,1,1,1,0,\"P1\"],"
            "[2,\"second.csv\"," + std::to_string(kSecond.size()) + ",\"" +
            sha256_hex(reinterpret_cast<const uint8_t*>(kSecond.data()), kSecond.size()) +
            "\",\"append\",2,1,0,0,1,0,1,\"P1\"]]}");
  // last_line differs from line_number only for the multi-line row (6 and 7). The replaced_*
  // columns are filled only for DUPLICATE_ID and describe the row that was replaced: 4000 is E2's
  // 40.00 and 250001 is E1's 2500.01. raw_text keeps the record's own quotes and newline, escaped
  // here by the JSON.
  EXPECT_EQ(engine.query_sql_json("SELECT import_id, row_number, line_number, last_line, reason, "
                                  "raw_text, replaced_import_id, replaced_row, replaced_entry_id, "
                                  "replaced_emp_code, replaced_amount_cents FROM rows_not_stored "
                                  "ORDER BY import_id, row_number;"),
            "{\"columns\":[\"import_id\",\"row_number\",\"line_number\",\"last_line\",\"reason\","
            "\"raw_text\",\"replaced_import_id\",\"replaced_row\",\"replaced_entry_id\","
            "\"replaced_emp_code\",\"replaced_amount_cents\"],\"rows\":["
            "[1,3,4,4,\"BAD_COLS\",\"E3,A3,HR\",null,null,null,null,null],"
            "[1,4,5,5,\"AMOUNT_DECIMALS\",\"E4,A4,OPS,MEAL,2026-01,12.345,decimals\",null,null,null,"
            "null,null],"
            "[1,5,6,7,\"DUPLICATE_ID\",\"E2,A5,RND,MEAL,2026-01,45.00,\\\"second\\nlunch\\\"\",1,2,"
            "\"E2\",\"A2\",4000],"
            "[2,1,2,2,\"DUPLICATE_ID\",\"E1,B1,ENG,TRAVEL,2026-02,100.00,again\",1,1,\"E1\",\"A1\","
            "250001],"
            "[2,2,3,3,\"EMPTY_AMOUNT\",\"E9,B2,FIN,MEAL,2026-02,,empty\",null,null,null,null,null]]}");
  // A duplicate across imports names the earlier row's import as well as its row and line.
  EXPECT_EQ(engine.query_sql_json("SELECT detail FROM rows_not_stored WHERE import_id = 2 AND "
                                  "row_number = 1;"),
            "{\"columns\":[\"detail\"],\"rows\":[[\"entry id \\\"E1\\\" replaced row 1 (line 2) of "
            "import 1\"]]}");
  // Each stored row, and only those, with the import and row it came from.
  EXPECT_EQ(engine.query_sql_json("SELECT e.entry_id, x.import_id, x.row_number, x.line_number "
                                  "FROM expenses e LEFT JOIN expense_imports x USING (entry_id) "
                                  "ORDER BY e.entry_id;"),
            "{\"columns\":[\"entry_id\",\"import_id\",\"row_number\",\"line_number\"],\"rows\":["
            "[\"E1\",2,1,2],[\"E2\",1,5,6]]}");
  // Just two rows: the replaced and dropped rows of either import leave no entry here.
  EXPECT_EQ(engine.query_sql_json("SELECT count(*) FROM expense_imports;"),
            "{\"columns\":[\"count(*)\"],\"rows\":[[2]]}");
}

// In replace mode the earlier import's rows are cleared, so replaced_earlier counts both of them.
// The `imports` row of import 1 stays, but expense_imports now holds only import 2's E1.
TEST(ImportTrail, ReplacingClearsTheStoredRowsImportsButKeepsEarlierImports) {
  AuditEngine engine(nullptr, nullptr);
  trail(engine, kFirst, true);
  const TrailImport again = trail(engine, kSecond, true);
  // Both E1 and E2 of the first import were cleared.
  EXPECT_EQ(again.counts.replaced_earlier, 2);
  EXPECT_EQ(engine.query_sql_json("SELECT import_id, mode, replaced_earlier FROM imports;"),
            "{\"columns\":[\"import_id\",\"mode\",\"replaced_earlier\"],\"rows\":["
            "[1,\"replace\",0],[2,\"replace\",2]]}");
  EXPECT_EQ(engine.query_sql_json("SELECT * FROM expense_imports;"),
            "{\"columns\":[\"entry_id\",\"import_id\",\"row_number\",\"line_number\"],\"rows\":["
            "[\"E1\",2,1,2]]}");
}

TEST(ImportTrail, LeavesTheEngineTablesAsAPlainImportDoes) {
  AuditEngine plain(nullptr, nullptr);
  AuditEngine traced(nullptr, nullptr);
  // The same imports go to both engines, and the snapshots are compared after each step, so the
  // trail adds or changes nothing in the engine's own tables.
  for (const auto& [csv, replace] : {std::pair{kFirst, true}, std::pair{kSecond, false}}) {
    testing::import(plain, csv, replace);
    trail(traced, csv, replace);
    EXPECT_EQ(snapshot(plain), snapshot(traced));
  }
}

TEST(ImportTrail, AFailedImportLeavesAuditAndTrailAsTheyWere) {
  const struct {
    const char* name;
    std::string csv;
  } cases[] = {
      {"negative amount", std::string(kHeader) + "X1,A,ENG,MEAL,2026-01,5.00,n\nX2,A,ENG,MEAL,2026-01,-1.00,n\n"},
      {"unclosed quote", std::string(kHeader) + "X1,A,ENG,MEAL,2026-01,5.00,\"open\n"},
      {"unclosed quote in the header", "entry_id,\"amount\n"},
  };
  // Each failing input is tried in both modes, on a fresh engine that already holds kFirst.
  for (const auto& c : cases) {
    for (const bool replace : {true, false}) {
      AuditEngine engine(nullptr, nullptr);
      trail(engine, kFirst, true);
      const std::string audit = snapshot(engine);
      const std::string before = trail_state(engine);
      // Each case throws AuditError, and the next two checks show neither the audit nor the trail
      // changed.
      EXPECT_THROW(trail(engine, c.csv, replace), AuditError) << c.name;
      EXPECT_EQ(snapshot(engine), audit) << c.name;
      EXPECT_EQ(trail_state(engine), before) << c.name;
      // The next good import still gets id 2, so the failed attempt left no `imports` row behind.
      EXPECT_EQ(trail(engine, kSecond, false).import_id, 2) << c.name;
    }
  }
}

// The engine's observer: a throw from it rolls the import back.
class Refusing : public ImportObserver {
 public:
  void begin(sqlite3*) override {}
  // Counts the rows the engine reports while storing.
  void storing(const char*, uint32_t, uint32_t, const uint8_t*, uint32_t) override { ++rows; }
  // Throws only after every row has been stored, so the rollback must undo a complete import.
  void before_commit(const ImportSummary&) override { throw std::runtime_error("refused"); }
  int rows = 0;
};

// The view gives each flagged row the limit and excess flag_limit gives
// under the policy its own import recorded, across imports with different
// policies, the travel allowance and a sum that saturates.
TEST(ImportTrail, ViewExplainsEachFlagAsFlagLimitDoes) {
  AuditEngine engine(nullptr, nullptr);
  // A distinct limit for each policy key, so a limit read from the wrong column would not match.
  for (int i = 0; i < kPolicyLimits; ++i) engine.set_policy_key(kPolicyKeys[i].name, std::to_string(100000 + 1000 * i));
  engine.set_policy_key("MIN_RATE_CENTS", "500");
  std::string ledger = kHeader;
  int n = 0;
  for (const auto& rule : kCategoryRules) {
    for (const char* dept : {"ENG", "RND"}) {
      // One 5000.00 row for each category rule, in both ENG and RND, with ids A1, A2 and so on.
      ledger += "A" + std::to_string(++n) + ",X," + dept + "," + rule.category + ",2026-01,5000.00,\n";
    }
  }
  ledger += "LOW,X,ENG,MEAL,2026-01,1.00,\nOK1,X,ENG,GIFTS,2026-01,10.00,\n";
  trail(engine, ledger, true);
  // A second policy for a second import; the allowance at the bottom of
  // the range makes the RND travel excess saturate.
  engine.set_policy_key("MEAL_MAX_CENTS", "250000");
  engine.set_policy_key("RND_EXTRA_TRAVEL_CENTS", "-9223372036854775808");
  // Merged, so the view must read each row's limits from its own import: B1 under the raised MEAL
  // limit and the A rows under the first policy.
  trail(engine, std::string(kHeader) + "B1,X,ENG,MEAL,2026-02,3000.00,\nB2,X,RND,TRAVEL,2026-02,5000.00,\n", false);

  std::string columns;
  // Appends one `imports` column per policy limit, so result columns 5 onward hold the policy
  // recorded by each row's import.
  for (int k = 0; k < kPolicyLimits; ++k) columns += ", i." + policy_column(k);
  SqliteStmt rows(engine.connection(),
                  ("SELECT v.policy_flag, v.dept, v.amount_cents, v.limit_cents, v.excess_cents" + columns +
                   " FROM violations_explained v JOIN imports i USING (import_id) ORDER BY v.stored_order;").c_str());
  std::set<std::string> flags;
  int checked = 0;
  while (sqlite3_step(rows.get()) == SQLITE_ROW) {
    PolicyValues policy;
    // Rebuilds from those columns the PolicyValues that flag_limit is given.
    for (int k = 0; k < kPolicyLimits; ++k) policy.cents[k] = sqlite3_column_int64(rows.get(), 5 + k);
    const std::string flag = reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), 0));
    const FlagLimit limit = flag_limit(policy, flag, reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), 1)));
    ASSERT_TRUE(limit.found) << flag;
    // The excess must come back as an integer, never NULL or a floating value.
    EXPECT_EQ(sqlite3_column_type(rows.get(), 4), SQLITE_INTEGER) << flag;
    EXPECT_EQ(sqlite3_column_int64(rows.get(), 3), limit.limit_cents) << flag;
    EXPECT_EQ(sqlite3_column_int64(rows.get(), 4), limit.excess_cents(sqlite3_column_int64(rows.get(), 2))) << flag;
    flags.insert(flag);
    ++checked;
  }
  // Every flag except "OK" occurs, so the ledger exercises each rule the view explains.
  EXPECT_EQ(flags.size(), std::size(kPolicyFlags) - 1);  // every flag but "OK"
  SqliteStmt flagged(engine.connection(), "SELECT count(*) FROM expenses WHERE policy_flag != 'OK';");
  ASSERT_EQ(sqlite3_step(flagged.get()), SQLITE_ROW);
  // The view has as many rows as there are flagged expenses, one for each.
  EXPECT_EQ(checked, sqlite3_column_int(flagged.get(), 0));
  // B2's excess, under the allowance at the bottom of the int64 range, saturates at the largest
  // int64 rather than wrapping.
  EXPECT_NE(engine.query_sql_json("SELECT excess_cents FROM violations_explained WHERE entry_id = 'B2';")
                .find("9223372036854775807"),
            std::string::npos);
}

TEST(ImportObserver, SeesEveryStoredRowAndCanRollTheImportBack) {
  AuditEngine engine(nullptr, nullptr);
  // kSecond is imported first, so that afterwards the rollback can be seen to keep it.
  testing::import(engine, kSecond);
  const std::string before = snapshot(engine);
  Refusing observer;
  EXPECT_THROW(engine.load_csv(reinterpret_cast<const uint8_t*>(kFirst.data()),
                               static_cast<uint32_t>(kFirst.size()), true, &observer),
               std::runtime_error);
  // kFirst has three rows with the right field count and a valid amount (E1, E2 and the later E2).
  // storing is called for each of them, including the one that is later replaced.
  EXPECT_EQ(observer.rows, 3);
  // The throw from before_commit undid the whole replace import.
  EXPECT_EQ(snapshot(engine), before);
}

}  // namespace
}  // namespace ledgrove
