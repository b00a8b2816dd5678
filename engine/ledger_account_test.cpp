/*
 * Tests the ledger recount: that notes carry the right reason, detail, lines and raw bytes, that
 * raw text is cut before a split UTF-8 character, and that over a set of ledgers the recount's
 * totals match what the import reports and stores, with its four outcomes adding up to the rows
 * read.
 */
#include "engine/ledger_account.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/audit_engine.h"
#include "engine/test_util.h"

namespace ledgrove {
namespace {

using testing::kHeader;

LedgerAccount account(const std::string& csv) {
  // The ledger is passed as bytes with its exact size, so an embedded NUL byte stays part of the
  // input.
  return account_ledger(reinterpret_cast<const uint8_t*>(csv.data()),
                        static_cast<uint32_t>(csv.size()));
}

TEST(LedgerAccount, NotesCarryTheirLinesAndRawText) {
  const std::string csv = std::string(kHeader) +
                          "A1,E1,ENG,MEAL,2026-01,20.00,\"two\nlines\"\r\n"  // stored, lines 2-3
                          "A2,E1,ENG,MEAL,2026-01,4O.00,\"x\ny\nz\"\r\n"     // lines 4-6
                          "A3,E1\n"                                          // line 7
                          "A1,E1,ENG,MEAL,2026-01,30.00,n";                  // line 8, no LF
  const LedgerAccount a = account(csv);
  // Four records follow the header, and only the first A1 row is stored. The notes come in ledger
  // order: the amount 4O.00 (a letter O), then the two-field row, then the second A1 row replacing
  // the first.
  EXPECT_EQ(a.rows_read, 4u);
  EXPECT_EQ(a.stored, 1u);
  ASSERT_EQ(a.notes.size(), 3u);
  const RowNote& bad_amount = a.notes[0];
  EXPECT_EQ(bad_amount.reason, "BAD_AMOUNT");
  EXPECT_EQ(bad_amount.detail, "not an amount: 4O.00");
  EXPECT_EQ(bad_amount.line, 4u);
  EXPECT_EQ(bad_amount.last_line, 6u);
  EXPECT_EQ(bad_amount.raw, "A2,E1,ENG,MEAL,2026-01,4O.00,\"x\ny\nz\"");
  const RowNote& bad_cols = a.notes[1];
  EXPECT_EQ(bad_cols.reason, "BAD_COLS");
  EXPECT_EQ(bad_cols.row, 3u);
  EXPECT_EQ(bad_cols.line, 7u);
  EXPECT_EQ(bad_cols.last_line, 7u);
  EXPECT_EQ(bad_cols.raw, "A3,E1");
  const RowNote& duplicate = a.notes[2];
  EXPECT_EQ(duplicate.reason, "DUPLICATE_ID");
  EXPECT_EQ(duplicate.detail, "entry id \"A1\" replaced row 1 (line 2)");
  EXPECT_EQ(duplicate.raw, "A1,E1,ENG,MEAL,2026-01,30.00,n");
  EXPECT_EQ(duplicate.last_line, 8u);
}

TEST(LedgerAccount, RawTextIsCutAtACharacterBoundary) {
  // A two-byte character on bytes 1024 and 1025 of the record.
  const std::string note = std::string(1023 - 5, 'x') + "\xC3\xA9" + "tail";
  // The header has two fields and the row three, so the row becomes a BAD_COLS note. Its record is
  // "only," (5 bytes) plus 1018 x's, 1023 bytes in all, and then the two-byte character. A
  // 1024-byte cut would split that character, so the raw text stops at 1023.
  const std::string csv = "a,b\nonly," + note + ",extra\n";
  const LedgerAccount a = account(csv);
  ASSERT_EQ(a.notes.size(), 1u);
  EXPECT_EQ(a.notes[0].raw, ("only," + note).substr(0, 1023));
}

// The recount agrees with what the import stores, ledger by ledger.
TEST(LedgerAccount, AgreesWithTheImport) {
  // The cases cover an empty file, a header alone, a blank line and an empty amount, a
  // three-decimal amount, repeated ids, two long ids of different lengths and a foreign header.
  // The last case passes 56 explicitly, the length of its two 28-byte rows, so its NUL bytes are
  // kept.
  const std::string cases[] = {
      "",
      std::string(kHeader),
      std::string(kHeader) + "A1,E1,ENG,MEAL,2026-01,20.00,n\n\nA2,E1,ENG,MEAL,2026-01,,n\n",
      std::string(kHeader) + "A1,E1,ENG,MEAL,2026-01,1.234,n\nA1,E1,ENG,MEAL,2026-01,1,n\n" +
          "A1,E1,ENG,MEAL,2026-01,2,n\n" + std::string(40, 'L') + ",E1,ENG,MEAL,2026-01,3,n\n" +
          std::string(31, 'L') + ",E1,ENG,MEAL,2026-01,3,n\n",
      "a,b,c\n1,2,3\n1,2\n",
      // The import stores an entry id up to a NUL byte: these are one id.
      std::string(kHeader) + std::string("A\0x,E1,ENG,MEAL,2026-01,1,n\nA\0y,E1,ENG,MEAL,2026-01,1,n\n", 56),
  };
  for (const std::string& csv : cases) {
    AuditEngine engine(nullptr, nullptr);
    const ImportSummary s = testing::import(engine, csv);
    const LedgerAccount a = account(csv);
    EXPECT_EQ(a.rows_read, s.total_rows) << csv;
    EXPECT_EQ(a.bad_cols, s.bad_col_rows) << csv;
    // The import counts a row that replaces an earlier one as valid, so its valid rows are the
    // stored rows plus the duplicates. The row count after the import holds only the stored ones.
    EXPECT_EQ(a.stored + a.duplicates, s.valid_rows) << csv;
    EXPECT_EQ(static_cast<int64_t>(a.stored), engine.query_row_count()) << csv;
    EXPECT_EQ(a.rows_read, a.stored + a.duplicates + a.bad_cols + a.dropped) << csv;
  }
}

}  // namespace
}  // namespace ledgrove
