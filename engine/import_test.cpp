/*
 * Tests how the engine imports a CSV ledger by feeding text through the shared import helper and
 * checking the returned ImportSummary, the expenses, bad_rows and audit_meta tables (read back as
 * JSON), the cached row amounts and the log lines. The cases cover well-formed, malformed,
 * dropped, duplicate, merged, oversized and generated rows. Every failing import must leave the
 * previous audit exactly as it was. The last case checks that the progress callback reaches the
 * whole buffer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/audit_engine.h"
#include "engine/test_util.h"

namespace ledgrove {
namespace {

using testing::import;
using testing::kHeader;
using testing::snapshot;

const std::string kLedger = std::string(kHeader) +
    "E1,A1,ENG,TRAVEL,2026-01,2500.01,\"flight, return\"\r\n"  // over the ceiling
    "E2,A2,RND,TRAVEL,2026-01,2999.99,conference\n"            // inside the RND allowance
    "E3,A3,FIN,MEAL,2026-01,9.99,\"said \"\"cheap\"\"\"\n"     // below the minimum
    "E4,A4,HR,SALARY\n"                                         // wrong column count
    "E5,A5,OPS,MEAL,2026-01,12.345,three decimals\n"           // dropped
    "E6,A6,eng,GIFTS,2026-02,\"1,000.00\",thousands comma\n"   // dropped, quoted comma
    "E7,A7,ENG,LODGING,2026-02,1800,\"two\nlines\"\n";         // multi-line note

// The summary counts all seven rows, but the sum only covers stored rows: 250001+299999+999+180000
// = 730999 cents.
TEST(Import, StoresGoodRowsRecordsBadRowsAndSummarises) {
  AuditEngine engine(nullptr, nullptr);
  testing::LogCapture capture;
  capture.attach(engine);
  const ImportSummary s = import(engine, kLedger);
  EXPECT_EQ(s.total_rows, 7u);
  EXPECT_EQ(s.valid_rows, 4u);
  EXPECT_EQ(s.bad_col_rows, 1u);
  // E1's quoted note and E6's quoted amount both count as quoted-comma rows, even though E6 is
  // dropped.
  EXPECT_EQ(s.quoted_comma_rows, 2u);
  // E1 breaks the travel ceiling and E3 is under the minimum rate, while E2's 299999 cents passes
  // under the RND allowance.
  EXPECT_EQ(s.policy_violations, 2u);
  EXPECT_EQ(s.sum_cents, 250001 + 299999 + 999 + 180000);
  EXPECT_EQ(s.max_cents, 299999);

  // Quotes are removed, doubled quotes become one, and the embedded newline survives into the
  // note. Dropped and bad rows never reach expenses.
  EXPECT_EQ(engine.query_sql_json("SELECT entry_id,dept,amount_cents,note,policy_flag FROM expenses ORDER BY rowid;"),
            "{\"columns\":[\"entry_id\",\"dept\",\"amount_cents\",\"note\",\"policy_flag\"],\"rows\":["
            "[\"E1\",\"ENG\",250001,\"flight, return\",\"OVER_TRAVEL\"],"
            "[\"E2\",\"RND\",299999,\"conference\",\"OK\"],"
            "[\"E3\",\"FIN\",999,\"said \\\"cheap\\\"\",\"BELOW_MIN_RATE\"],"
            "[\"E7\",\"ENG\",180000,\"two\\nlines\",\"OK\"]]}");
  EXPECT_EQ(engine.query_sql_json("SELECT * FROM bad_rows;"),
            "{\"columns\":[\"row_number\",\"line_number\",\"col_count\",\"reason\"],"
            "\"rows\":[[4,5,4,\"BAD_COLS\"]]}");
  // audit_meta holds exactly these four keys, in insertion order. The travel ceiling of 250000
  // cents matches why E1 is flagged.
  EXPECT_EQ(engine.query_sql_json("SELECT key,value FROM audit_meta ORDER BY rowid;"),
            "{\"columns\":[\"key\",\"value\"],\"rows\":[[\"policy_version\",\"default\"],"
            "[\"sqlite_version\",\"" + std::string(AuditEngine::sqlite_version()) + "\"],"
            "[\"travel_max_cents\",\"250000\"],[\"sum_cents\",\"730999\"]]}");
  EXPECT_EQ(engine.get_row_cents(), (std::vector<int64_t>{250001, 299999, 999, 180000}));
  ASSERT_EQ(capture.lines.size(), 1u);
  // One info line (level 1) per successful import.
  EXPECT_EQ(capture.lines[0], std::make_pair(1, std::string("Imported 4 valid rows (1 bad cols, 2 policy flags), sum=730999 cents")));
}

// Each ledger first gets a full import, then one with no data rows. The second import still
// replaces everything, empties the tables and rewrites all four meta keys.
TEST(Import, EmptyLedgersStillWriteTheMetaRows) {
  // An empty buffer, a header with no rows, and an arbitrary one-line header are all treated as
  // ledgers without data.
  for (const std::string& csv : {std::string(), std::string(kHeader), std::string("a,b")}) {
    AuditEngine engine(nullptr, nullptr);
    import(engine, kLedger);
    const ImportSummary s = import(engine, csv);
    // Summing the counters checks that every one of them is zero.
    EXPECT_EQ(s.total_rows + s.valid_rows + s.bad_col_rows + s.policy_violations, 0u);
    EXPECT_EQ(s.sum_cents, 0);
    EXPECT_EQ(s.max_cents, 0);
    EXPECT_EQ(engine.query_row_count(), 0);
    EXPECT_EQ(engine.query_sql_json("SELECT count(*) FROM bad_rows;"), "{\"columns\":[\"count(*)\"],\"rows\":[[0]]}");
    EXPECT_EQ(engine.query_sql_json("SELECT count(*) FROM audit_meta;"), "{\"columns\":[\"count(*)\"],\"rows\":[[4]]}");
    EXPECT_TRUE(engine.get_row_cents().empty());
  }
  AuditEngine engine(nullptr, nullptr);
  // A null pointer with zero length is accepted as an empty ledger. Compare the null-pointer test
  // below, where the length is non-zero.
  EXPECT_EQ(engine.load_csv(nullptr, 0, true).total_rows, 0u);
}

// Expected AuditError code, message and reported line for one ledger that must fail.
struct FailureCase {
  std::string csv;
  int32_t code;
  std::string message;
  uint32_t line;
};

// Every failure leaves the tables and the cache exactly as the previous
// import left them, whether the failed import replaces or merges.
TEST(Import, FailuresLeaveThePreviousAuditUntouched) {
  const std::string h = kHeader;
  const FailureCase cases[] = {
      {"id,\"open", 2, "Unclosed quote in CSV header", 1},
      {h + "N1,A,ENG,MEAL,p,10.00,x\nN2,A,ENG,MEAL,p,\"5", 2, "Unclosed quote at EOF", 3},
      {h + "N1,A,ENG,MEAL,p,10.00,x\nN2,A,ENG,MEAL,p,10,\"a\nb\nN3", 2, "Unclosed quote at EOF", 3},
      {h + "N1,A,ENG,MEAL,p,10.00,x\nbad\nN3,A,ENG,MEAL,p,-45.00,x\n", 3,
       "Negative rate -4500 cents at row 3 (line 4)", 4},
      {h + "N1,A,ENG,MEAL,p, -abc,x\n", 3, "Negative rate 0 cents at row 1 (line 2)", 2},
      {h + "N1,A,ENG,MEAL,p,92233720368547758.07,x\nN2,A,ENG,MEAL,p,0.01,x\n", 2,
       "Sum overflow at row 2 (line 3)", 3},
  };
  // Each failure is run in both replace mode and merge mode.
  for (bool replace : {true, false}) {
    for (const FailureCase& c : cases) {
      AuditEngine engine(nullptr, nullptr);
      import(engine, kLedger);
      // Captures the tables and the cache after a good import, to compare once the failure has
      // happened.
      const std::string before = snapshot(engine);
      testing::LogCapture capture;
      capture.attach(engine);
      try {
        import(engine, c.csv, replace);
        ADD_FAILURE() << "no failure for: " << c.csv;
      } catch (const AuditError& e) {
        EXPECT_EQ(e.code, c.code) << c.csv;
        EXPECT_EQ(e.what(), c.message) << c.csv;
        EXPECT_EQ(e.line, c.line) << c.csv;
      }
      // Both modes must roll back completely, including rows written before the failing row was
      // reached.
      EXPECT_EQ(snapshot(engine), before) << c.csv;
      // Only a negative amount is logged, at level 2, with the same text.
      if (c.code == 3) {
        ASSERT_EQ(capture.lines.size(), 1u);
        EXPECT_EQ(capture.lines[0], std::make_pair(2, c.message));
      } else {
        EXPECT_TRUE(capture.lines.empty()) << c.csv;
      }
      // The engine stays usable: a good import afterwards is as on a fresh engine.
      const ImportSummary again = import(engine, kLedger);
      // 730999 is kLedger's stored sum, the same total the first test checks.
      EXPECT_EQ(again.sum_cents, 730999);
      EXPECT_EQ(engine.query_row_count(), 4);
    }
  }
}

// A non-zero length with no buffer is rejected with code 1 before anything touches the database.
TEST(Import, NullBufferWithALengthIsMissingInput) {
  AuditEngine engine(nullptr, nullptr);
  testing::expect_audit_error([&] { engine.load_csv(nullptr, 3, true); }, 1, "null CSV pointer");
  EXPECT_THROW(engine.query_row_count(), AuditError) << "nothing, not even the schema, was made";
}

TEST(Import, BadRowsAreNotParsedSoTheirNegativeAmountsRejectNothing) {
  AuditEngine engine(nullptr, nullptr);
  const ImportSummary s = import(engine, std::string(kHeader) +
                                             "B1,A,ENG,MEAL,p,-5.00,x,extra\n"
                                             "\n"
                                             "G1,A,ENG,MEAL,p,20.00,x\n"
                                             "\n");
  EXPECT_EQ(s.total_rows, 4u);
  // B1 (8 fields) and the two blank lines (1 field each) are the three bad rows.
  EXPECT_EQ(s.bad_col_rows, 3u);
  EXPECT_EQ(s.valid_rows, 1u);
  // Row and line numbers match here because no record spans more than one line.
  EXPECT_EQ(engine.query_sql_json("SELECT row_number,line_number,col_count FROM bad_rows;"),
            "{\"columns\":[\"row_number\",\"line_number\",\"col_count\"],\"rows\":[[1,2,8],[2,3,1],[4,5,1]]}");
}

// Each unparsable amount makes the row vanish without an error or a bad_rows entry. These are:
// empty, non-digit, more than two decimals, out of range, or containing a comma. Only total_rows
// still counts the row.
TEST(Import, DroppedAmountsVanishExceptFromTheRowCount) {
  AuditEngine engine(nullptr, nullptr);
  const ImportSummary s = import(engine, std::string(kHeader) +
                                             "D1,A,ENG,MEAL,p,,empty\n"
                                             "D2,A,ENG,MEAL,p,12a,letters\n"
                                             "D3,A,ENG,MEAL,p,1.234,decimals\n"
                                             "D4,A,ENG,MEAL,p,99999999999999999999,huge\n"
                                             "D5,A,ENG,MEAL,p,\"1,5\",comma\n"
                                             "G1,A,ENG,MEAL,p, \"20\" ,ok\n");
  // Five dropped rows plus G1 make six. G1's quoted "20", with spaces outside the quotes, parses
  // as 2000 cents.
  EXPECT_EQ(s.total_rows, 6u);
  EXPECT_EQ(s.valid_rows, 1u);
  EXPECT_EQ(s.bad_col_rows, 0u);
  // Only D5's quoted "1,5" counts as a quoted-comma row.
  EXPECT_EQ(s.quoted_comma_rows, 1u);
  EXPECT_EQ(s.sum_cents, 2000);
  EXPECT_EQ(engine.query_sql_json("SELECT count(*) FROM bad_rows;"), "{\"columns\":[\"count(*)\"],\"rows\":[[0]]}");
}

// A repeated entry id overwrites the stored row, but both rows still count toward the summary and
// the cache.
TEST(Import, DuplicateIdsReplaceTheStoredRowButCountTwice) {
  AuditEngine engine(nullptr, nullptr);
  const ImportSummary s = import(engine, std::string(kHeader) +
                                             "X,A,ENG,MEAL,p,20.00,first\n"
                                             "X,B,FIN,MEAL,p,30.00,second\n");
  EXPECT_EQ(s.valid_rows, 2u);
  EXPECT_EQ(s.sum_cents, 5000);
  // The cache keeps one amount per valid row, including the one that was later replaced.
  EXPECT_EQ(engine.get_row_cents(), (std::vector<int64_t>{2000, 3000}));
  // SQL sees only the surviving row, so it disagrees with the summary's 5000.
  EXPECT_EQ(engine.query_total_cents(), 3000);
  EXPECT_EQ(engine.query_sql_json("SELECT emp_code,note FROM expenses;"),
            "{\"columns\":[\"emp_code\",\"note\"],\"rows\":[[\"B\",\"second\"]]}");
}

// Merge mode (replace=false) keeps earlier expenses and bad_rows, overwrites rows whose entry id
// matches, and leaves meta keys set in between untouched.
TEST(Import, MergeKeepsEarlierRowsAndReplacesByKey) {
  AuditEngine engine(nullptr, nullptr);
  import(engine, std::string(kHeader) + "A1,A,ENG,MEAL,p,20.00,x\nshort\n");
  // The policy key is given in upper case but is stored under audit_meta's lower-case key.
  engine.set_policy_key("POLICY_VERSION", "v2");
  const ImportSummary s = import(engine, std::string(kHeader) + "A1,A,ENG,MEAL,p,30.00,y\nA2,A,FIN,MEAL,p,40.00,z\n", false);
  EXPECT_EQ(s.valid_rows, 2u);
  // A1 becomes 3000 and A2 adds 4000. The first import's 2000 for A1 is gone.
  EXPECT_EQ(engine.query_total_cents(), 7000);
  EXPECT_EQ(engine.get_row_cents(), (std::vector<int64_t>{3000, 4000})) << "the cache holds the latest import only";
  // The "short" bad row from the first import is still there after the merge.
  EXPECT_EQ(engine.query_sql_json("SELECT count(*) FROM bad_rows;"), "{\"columns\":[\"count(*)\"],\"rows\":[[1]]}");
  EXPECT_EQ(engine.query_sql_json("SELECT value FROM audit_meta WHERE key='policy_version';"),
            "{\"columns\":[\"value\"],\"rows\":[[\"v2\"]]}");
  import(engine, std::string(kHeader) + "A3,A,HR,MEAL,p,50.00,z\n", true);
  EXPECT_EQ(engine.query_row_count(), 1);
}

// Texts longer than their column limit are cut back to a character boundary. Stray continuation
// bytes and a lead byte followed by a non-continuation byte are kept as they stand.
TEST(Import, LongTextsAreCutWithoutSplittingUtf8Characters) {
  const std::string e_acute = "\xC3\xA9";
  const std::string euro = "\xE2\x82\xAC";
  const std::string id = std::string(30, 'i') + e_acute;             // cut inside é -> 30 bytes
  const std::string emp = std::string(29, 'e') + euro;               // cut inside € -> 29 bytes
  const std::string dept = std::string(23, 'D') + "XYZ";             // plain cut -> 23 bytes
  const std::string cat = std::string(22, 'c') + "\x82\x82\x82";     // stray continuations: cut as they stand
  const std::string period = std::string(14, 'p') + "\xC3" + "z";    // malformed lead: cut at 15
  const std::string note = std::string(254, 'n') + "\xF0\x9F\x98\x80";  // 4-byte emoji -> 254 bytes
  AuditEngine engine(nullptr, nullptr);
  import(engine, std::string(kHeader) + id + "," + emp + "," + dept + "," + cat + "," + period +
                     ",20.00,\"" + note + "\"\n");
  // The expected values come from the comments on the six texts above: for example, dept's 26
  // bytes become 23, and period's 16 bytes become 15, keeping the lone \xC3.
  EXPECT_EQ(engine.query_sql_json("SELECT entry_id, emp_code, dept, category, period, note FROM expenses;"),
            "{\"columns\":[\"entry_id\",\"emp_code\",\"dept\",\"category\",\"period\",\"note\"],\"rows\":[[\"" +
                std::string(30, 'i') + "\",\"" + std::string(29, 'e') + "\",\"" + std::string(23, 'D') +
                "\",\"" + std::string(22, 'c') + "\x82\",\"" + std::string(14, 'p') + "\xC3\",\"" +
                std::string(254, 'n') + "\"]]}");
}

// The header decides how many columns a row must have. Fields the header lacks are treated as
// empty.
TEST(Import, ShortHeadersLeaveMissingColumnsEmpty) {
  AuditEngine engine(nullptr, nullptr);
  // Six columns: the amount is there, the note is not.
  ImportSummary s = import(engine, "a,b,c,d,e,f\nS1,A,ENG,MEAL,p,20.00\n");
  EXPECT_EQ(s.valid_rows, 1u);
  // The missing note is stored as an empty string, not NULL.
  EXPECT_EQ(engine.query_sql_json("SELECT note FROM expenses;"), "{\"columns\":[\"note\"],\"rows\":[[\"\"]]}");
  // Three columns: no amount at all, so every row is dropped.
  s = import(engine, "a,b,c\nS2,A,ENG\n");
  // The row fits its three-column header but has no amount, so it is dropped rather than marked as
  // bad.
  EXPECT_EQ(s.total_rows, 1u);
  EXPECT_EQ(s.valid_rows, 0u);
}

// Writes 5000 CRLF rows, each with a quoted comma in its note, and checks that the summary, SQL
// and the cache all agree on the count and the sum.
TEST(Import, ManyGeneratedRowsAgreeWithSql) {
  std::string csv = kHeader;
  int64_t expected = 0;
  for (int i = 0; i < 5000; ++i) {
    // This gives amounts from 1000 to 400999 cents. For i=1 it is 1000+7919 = 8919, written as
    // "89.19".
    const int64_t cents = 1000 + (i * 7919) % 400000;
    expected += cents;
    // Cents under 10 get a leading zero, so 1205 is written "12.05" and not "12.5", which would be
    // read as 1250.
    csv += "G" + std::to_string(i) + ",EMP" + std::to_string(i % 97) + "," +
           (i % 3 == 0 ? "ENG" : i % 3 == 1 ? "FIN" : "RND") + ",TRAVEL,2026-" +
           std::to_string(1 + i % 12) + "," + std::to_string(cents / 100) + "." +
           (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100) + ",\"note, " +
           std::to_string(i) + "\"\r\n";
  }
  AuditEngine engine(nullptr, nullptr);
  const ImportSummary s = import(engine, csv);
  EXPECT_EQ(s.total_rows, 5000u);
  EXPECT_EQ(s.valid_rows, 5000u);
  // Every row's note contains a quoted comma.
  EXPECT_EQ(s.quoted_comma_rows, 5000u);
  EXPECT_EQ(s.sum_cents, expected);
  EXPECT_EQ(engine.query_total_cents(), s.sum_cents);
  EXPECT_EQ(engine.query_row_count(), static_cast<int64_t>(s.valid_rows));
  EXPECT_EQ(engine.get_row_cents().size(), 5000u);
}

// The hook receives the user pointer, which here is the vector being filled.
TEST(Import, ProgressHookSeesTheWholeLedger) {
  AuditEngine engine(nullptr, nullptr);
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  engine.set_progress_callback(
      [](uint64_t done, uint64_t total, void* user) {
        static_cast<std::vector<std::pair<uint64_t, uint64_t>>*>(user)->emplace_back(done, total);
      },
      &calls);
  import(engine, kLedger);
  ASSERT_FALSE(calls.empty());
  // Progress is reported in bytes, so the last call equals the buffer's size.
  EXPECT_EQ(calls.back().first, kLedger.size());
  EXPECT_EQ(calls.back().second, kLedger.size());
}

}  // namespace
}  // namespace ledgrove
