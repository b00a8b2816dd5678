/*
 * Tests the ledger check end to end through check(), which runs check_ledger against one shared
 * policy, and asserts on finding codes, weights, rows, lines and texts. A table of cases ties each
 * situation to the refusals and warnings it must raise, in the order the report holds them. Other
 * tests follow one finding to its row, line and text. They also map columns by name and import the
 * rewritten ledger into a fresh AuditEngine, then compare stored and bad rows. The rest parse
 * options, cap row findings at a thousand and read the JSON form.
 */
#include "engine/ledger_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audit_engine.h"
#include "engine/test_util.h"

namespace ledgrove {
namespace {

const std::string kHeader = testing::kHeader;

// Builds one seven-field row ending in LF, with emp_code E1 and period 2026-01; row("A1","20.00")
// gives "A1,E1,ENG,MEAL,2026-01,20.00,n\n". Cases inject quotes, NUL or non-UTF-8 bytes through
// the dept, category or note arguments.
std::string row(const std::string& id, const std::string& amount, const std::string& dept = "ENG",
                const std::string& category = "MEAL", const std::string& note = "n") {
  return id + ",E1," + dept + "," + category + ",2026-01," + amount + "," + note + "\n";
}

LedgerReport check(const std::string& csv, const LedgerCheckOptions& options = {}) {
  // Static, so every call shares one AuditEngine built with null arguments; check_ledger takes it
  // by const reference and reads only its policy.
  static const AuditEngine policy(nullptr, nullptr);
  return check_ledger(reinterpret_cast<const uint8_t*>(csv.data()),
                      static_cast<uint32_t>(csv.size()), policy, options);
}

// Keeps the report's order, so comparing with a case's expected list also checks the order of
// findings within one weight.
std::vector<std::string> codes(const LedgerReport& r, Severity s) {
  std::vector<std::string> out;
  for (const Finding& f : r.findings) {
    if (f.severity == s) out.push_back(f.code);
  }
  return out;
}

// Returns the first finding with that code, or nullptr; callers ASSERT_NE before dereferencing.
const Finding* find(const LedgerReport& r, const std::string& code) {
  for (const Finding& f : r.findings) {
    if (f.code == code) return &f;
  }
  return nullptr;
}

// Two well-formed MEAL rows for ENG, appended after headers that should pass or be mapped.
const std::string kGood = row("A1", "20.00") + row("A2", "30.00");

struct Case {
  const char* name;
  std::string csv;
  std::vector<std::string> refusals;
  std::vector<std::string> warnings;
};

TEST(LedgerCheck, EachSituationIsFoundWithItsWeight) {
  // Built with an explicit length of 22 because the literal holds NUL bytes, and a plain const
  // char* constructor would stop at the first one.
  const std::string utf16_le_no_mark = std::string("e\0n\0t\0r\0y\0_\0i\0d\0,\0a\0\n\0", 22);
  // Each case lists every refusal and warning code expected, repeats included: two NEGATIVE_AMOUNT
  // for two negative rows. Notes are not compared. The last three cases, with a byte-order mark,
  // CRLF with a quoted amount and no final LF, and names differing only in case or blanks, must
  // raise neither.
  const Case cases[] = {
      {"empty file", "", {"EMPTY_LEDGER"}, {}},
      {"header only", kHeader, {"NO_ROWS"}, {}},
      {"gzip", "\x1F\x8B\x08\x00rest", {"NOT_TEXT"}, {}},
      {"xlsx", std::string("PK\x03\x04....[Content_Types].xml xl/workbook.xml"), {"NOT_TEXT"}, {}},
      {"utf-16 with mark", "\xFF\xFE" + utf16_le_no_mark, {"UTF16"}, {}},
      {"utf-16 without mark", utf16_le_no_mark, {"UTF16"}, {}},
      {"nul byte", kHeader + row("A1", "20.00", std::string("EN\0G", 4)) + row("A2", "1"), {"NUL_BYTES"}, {}},
      {"latin-1", kHeader + row("A1", "20.00") + row("A2", "20.00", "ENG", "MEAL", "Caf\xE9"),
       {"NOT_UTF8"}, {}},
      {"cr-only line ends", "entry_id,emp_code,dept,category,period,amount,note\rA1,E1,ENG,MEAL,2026-01,20.00,n\r",
       {"CR_LINE_ENDS"}, {}},
      {"a lone cr", kHeader + "A1,E1,ENG,MEAL,2026-01,20.00,n\rA2,E1,ENG,MEAL,2026-01,20.00,n\n" +
                        row("A3", "1"),
       {"LONE_CR"}, {}},
      {"a lone cr ending the header",
       "entry_id,emp_code,dept,category,period,amount,note\r\r\n" + row("A1", "1") + row("A2", "2"),
       {"LONE_CR"}, {}},
      {"semicolons", "entry_id;emp_code;dept;category;period;amount;note\nA1;E1;ENG;MEAL;2026-01;20,00;n\n",
       {"SEPARATOR"}, {}},
      {"tabs", "entry_id\temp_code\tdept\tcategory\tperiod\tamount\tnote\nA1\tE1\n", {"SEPARATOR"}, {}},
      {"other names", "id,emp,dept,category,month,Betrag,note\n" + kGood, {"HEADER_NAMES"}, {}},
      {"a name twice", "entry_id,emp_code,dept,category,period,amount,amount\n" + kGood,
       {"HEADER_NAMES"}, {}},
      {"inch mark", kHeader + row("A1", "20.00", "ENG", "MEAL", "Monitor 27\" wide") +
                        row("A2", "30.00") + row("A3", "40.00", "ENG", "MEAL", "24\" too"),
       {"QUOTE_RUNS_OVER_LINES"}, {}},
      {"unclosed quote", kHeader + row("A1", "20.00") + "A2,E1,ENG,MEAL,2026-01,1.00,\"open\n",
       {"UNCLOSED_QUOTE"}, {}},
      {"unclosed quote in the header", "\"entry_id,amount\n" + row("A1", "1"), {"UNCLOSED_QUOTE"}, {}},
      {"negative amounts", kHeader + row("A1", "-45.00") + row("A2", "1") + row("A3", "-0.07"),
       {"NEGATIVE_AMOUNT", "NEGATIVE_AMOUNT"}, {}},
      {"nothing stored", kHeader + row("A1", "x") + "A2,E1\n", {"NOTHING_STORED"}, {}},
      {"no rule", kHeader + row("A1", "20.00", "ENG", "Travel") + row("A2", "20.00", "ENG", " TRAVEL") +
                      row("A3", "20.00", "RND ", "TRAVEL") + row("A4", "20.00", "ENG", "Travel"),
       {}, {"NO_RULE", "NO_RULE", "NO_RULE"}},
      {"cut text", kHeader + row("A1", "20.00", std::string(24, 'D')), {}, {"TEXT_CUT"}},
      {"multi-line note", kHeader + row("A1", "20.00", "ENG", "MEAL", "\"two\nlines\""), {},
       {"MULTILINE_RECORD"}},
      {"quote on one line", kHeader + row("A1", "20.00", "ENG", "MEAL", "a 27\" and 24\" pair"), {},
       {"QUOTE_MID_FIELD"}},
      {"byte-order mark", "\xEF\xBB\xBF" + std::string(kHeader) + kGood, {}, {}},
      {"crlf, no final line feed, quoted amount",
       "entry_id,emp_code,dept,category,period,amount,note\r\nA1,E1,ENG,MEAL,2026-01,\"20.00\",n\r\n"
       "A2,E1,ENG,MEAL,2026-01,+7,n",
       {}, {}},
      {"names in other case, blanks", " Entry_ID ,EMP_CODE,Dept,category,period,amount\nA1,E1,ENG,MEAL,2026-01,1\n",
       {}, {}},
  };
  // Each expectation streams the case name, so a failure names its case; refused() must be true
  // exactly when some refusal is expected.
  for (const Case& c : cases) {
    const LedgerReport r = check(c.csv);
    EXPECT_EQ(codes(r, Severity::kRefusal), c.refusals) << c.name;
    EXPECT_EQ(codes(r, Severity::kWarning), c.warnings) << c.name;
    EXPECT_EQ(r.refused(), !c.refusals.empty()) << c.name;
  }
}

TEST(LedgerCheck, FindingsNameRowsLinesAndText) {
  const std::string csv = kHeader + row("A1", "20.00") +
                          row("A2", "20.00", "ENG", "MEAL", "Monitor 27\" wide") +  // line 3
                          row("A3", "30.00") + row("A4", "40.00", "ENG", "MEAL", "24\" too") +
                          row("A5", "-45.00");  // row 3, line 6: rows 3 and 4 went into row 2
  const LedgerReport r = check(csv);
  const Finding* quote = find(r, "QUOTE_RUNS_OVER_LINES");
  ASSERT_NE(quote, nullptr);
  EXPECT_EQ(quote->row, 2u);
  EXPECT_EQ(quote->line, 3u);
  EXPECT_EQ(quote->last_line, 5u);
  EXPECT_EQ(quote->text.substr(0, 40), "A2,E1,ENG,MEAL,2026-01,20.00,Monitor 27\"");
  EXPECT_NE(quote->message.find("field 7 (\"note\") on line 3"), std::string::npos) << quote->message;
  const Finding* negative = find(r, "NEGATIVE_AMOUNT");
  ASSERT_NE(negative, nullptr);
  EXPECT_EQ(negative->line, 6u);
  // The message gives the amount both in cents and as written: -45.00 is -4500 cents.
  EXPECT_NE(negative->message.find("Negative rate -4500 cents at row 3 (line 6)"), std::string::npos);
  EXPECT_NE(negative->message.find("-45.00"), std::string::npos);

  const LedgerReport rules = check(kHeader + row("A1", "1", "rnd", "Travel") + row("A2", "1") +
                                   row("A3", "1", "RND", "Travel"));
  const Finding* travel = find(rules, "NO_RULE");
  ASSERT_NE(travel, nullptr);
  EXPECT_EQ(travel->column, "category");
  EXPECT_EQ(travel->count, 2u);
  EXPECT_EQ(travel->lines, (std::vector<uint32_t>{2, 4}));
  EXPECT_NE(travel->message.find("did you mean TRAVEL?"), std::string::npos) << travel->message;
  EXPECT_EQ(rules.no_rule_rows, 2u);
}

// Columns named in another order, or with others between them, are read
// by name: the rewritten ledger imports the right figures, rejects the
// same rows on the same lines, and keeps every line number.
TEST(LedgerCheck, MapsColumnsByNameKeepingRowsAndLines) {
  // BOM, CRLF, capitalised names, an extra column and the engine's columns in reverse force a
  // match by name. The rows then hold a multi-line note, a short row, a negative amount, a long
  // row and a malformed amount on a last line with no line feed.
  const std::string csv =
      "\xEF\xBB\xBF" "Note,extra,Amount,period,category,dept,emp_code,entry_id\r\n"
      "hello,x,12.50,202501,MEAL,ENG,E1,A1\r\n"
      "\"two\nlines\",x,7,202501,TRAVEL,RND,E2,A2\r\n"
      "short,row,1,2,3,4,5\r\n"                       // 7 fields: still a bad row
      "bad,x,-,202501,MEAL,ENG,E3,A3\r\n"             // negative
      "long,x,1,202501,MEAL,ENG,E4,A4,one too many\r\n"
      "n,x,4O.00,202501,MEAL,ENG,E5,A5";
  const LedgerReport r = check(csv);
  ASSERT_EQ(r.match, ColumnMatch::kByName);
  // Sources are 0-based header positions: Amount is the third field, entry_id the eighth.
  EXPECT_EQ(r.source[kAmount], 2);
  EXPECT_EQ(r.source[kEntryId], 7);
  ASSERT_FALSE(r.mapped.empty());
  EXPECT_EQ(codes(r, Severity::kRefusal), std::vector<std::string>{"NEGATIVE_AMOUNT"});

  // Without the negative row the mapped ledger imports.
  std::string fine = csv;
  // Erases exactly that record with its CR LF, so every row below it moves up one line.
  fine.erase(fine.find("bad,x,-"), std::string("bad,x,-,202501,MEAL,ENG,E3,A3\r\n").size());
  const LedgerReport ok = check(fine);
  EXPECT_FALSE(ok.refused());
  AuditEngine engine(nullptr, nullptr);
  const ImportSummary s = testing::import(engine, ok.mapped);
  EXPECT_EQ(s.valid_rows, 2u);
  // Only A1 and A2 are stored: 12.50 and 7 become 1250 and 700 cents, which shows each amount
  // reached the engine's amount column.
  EXPECT_EQ(s.sum_cents, 1250 + 700);
  EXPECT_EQ(ok.account.stored, 2u);
  EXPECT_EQ(ok.account.bad_cols, s.bad_col_rows);
  EXPECT_EQ(engine.query_sql_json("SELECT entry_id,period,note FROM expenses ORDER BY rowid;"),
            R"({"columns":["entry_id","period","note"],"rows":[["A1","202501","hello"],["A2","202501","two\nlines"]]})");
  EXPECT_EQ(engine.query_sql_json("SELECT row_number,line_number,col_count FROM bad_rows;"),
            R"({"columns":["row_number","line_number","col_count"],"rows":[[3,5,7],[4,6,9]]})");
  ASSERT_EQ(ok.account.notes.size(), 3u);
  EXPECT_EQ(ok.account.notes[2].line, 7u);  // the malformed amount, on its own line
}

TEST(LedgerCheck, MissingNoteAndHeaderOverSeveralLines) {
  // No note column but one of its own: the note is empty, the extra column not stored.
  const std::string csv = "amount,entry_id,emp_code,dept,category,period,\"ex\ntra\"\n"
                          "5,A1,E1,ENG,MEAL,2026-01,keep out\n"
                          "6,A2\n";
  const LedgerReport r = check(csv);
  ASSERT_EQ(r.match, ColumnMatch::kByName);
  EXPECT_EQ(r.source[kNote], -1);
  AuditEngine engine(nullptr, nullptr);
  testing::import(engine, r.mapped);
  EXPECT_EQ(engine.query_sql_json("SELECT entry_id,amount_cents,note FROM expenses;"),
            R"({"columns":["entry_id","amount_cents","note"],"rows":[["A1",500,""]]})");
  EXPECT_EQ(engine.query_sql_json("SELECT line_number,col_count FROM bad_rows;"),
            R"({"columns":["line_number","col_count"],"rows":[[4,2]]})");
}

TEST(LedgerCheck, ColumnsByGivenNamesOrByPosition) {
  // With four names given, the header matches in the engine's order (kInOrder) and stores both
  // rows; the positional option ignores the names and is not refused either.
  const std::string csv = "id,emp,dept,category,Monat,Betrag,note\n" + kGood;
  LedgerCheckOptions names;
  ASSERT_EQ(parse_check_options("columns=amount=Betrag,period=Monat,entry_id=ID,emp_code=emp", names), "");
  const LedgerReport mapped = check(csv, names);
  EXPECT_FALSE(mapped.refused());
  EXPECT_EQ(mapped.match, ColumnMatch::kInOrder);
  EXPECT_EQ(mapped.account.stored, 2u);

  LedgerCheckOptions positional;
  ASSERT_EQ(parse_check_options("positional\n", positional), "");
  EXPECT_TRUE(positional.positional);
  EXPECT_FALSE(check(csv, positional).refused());

  LedgerCheckOptions bad;
  // Each must return an error text: a pair with no header name, a column the engine lacks, an
  // unknown option word.
  EXPECT_NE(parse_check_options("columns=amount", bad), "");
  EXPECT_NE(parse_check_options("columns=money=Betrag", bad), "");
  EXPECT_NE(parse_check_options("sideways", bad), "");
}

TEST(LedgerCheck, RowFindingsBeyondAThousandAreCounted) {
  std::string csv = kHeader;
  // Each dept is 24 bytes, one over dept's 23 stored bytes, so all 1500 rows are cut.
  for (int i = 0; i < 1500; ++i) csv += row("A" + std::to_string(i), "20.00", std::string(24, 'D'));
  const LedgerReport r = check(csv);
  EXPECT_EQ(r.cut_texts, 1500u);
  const std::vector<std::string> warnings = codes(r, Severity::kWarning);
  EXPECT_EQ(warnings.size(), 1001u);
  const Finding& rest = r.findings.back();
  EXPECT_EQ(rest.code, "TEXT_CUT");
  EXPECT_EQ(rest.count, 500u);
  EXPECT_EQ(rest.line, 1002u);
  EXPECT_EQ(rest.last_line, 1501u);

  // The rows not stored: the report keeps them all, its JSON lists a
  // thousand and counts the rest.
  std::string dropped = kHeader;
  for (int i = 0; i < 1003; ++i) dropped += row("B" + std::to_string(i), "x");
  // 1003 rows whose amount is dropped, plus one good row so that something is stored; the report
  // keeps all 1003 notes, while the JSON lists rows only up to 1000.
  const LedgerReport d = check(dropped + row("B", "1"));
  EXPECT_EQ(d.account.notes.size(), 1003u);
  const std::string json = ledger_report_json(d);
  EXPECT_NE(json.find("\"row\":1000,"), std::string::npos);
  EXPECT_EQ(json.find("\"row\":1001,"), std::string::npos);
  EXPECT_NE(json.find("],\"not_stored_unlisted\":3}"), std::string::npos) << json.substr(json.size() - 200);
}

TEST(LedgerCheck, ReportAsJson) {
  const std::string json = ledger_report_json(
      check(kHeader + row("A1", "20.00", "ENG", "MEAL", "Caf\xE9") + row("A2", "-1")));
  // rfind at position 0 tests a prefix: the refusals come first in the object, and NOT_UTF8 leads
  // them.
  EXPECT_EQ(json.rfind("{\"refused\":true,\"refusals\":[{\"code\":\"NOT_UTF8\"", 0), 0u) << json;
  EXPECT_NE(json.find("{\"code\":\"NEGATIVE_AMOUNT\",\"row\":2,\"line\":3,"), std::string::npos);
  // The Latin-1 byte cannot pass through; it comes out as the UTF-8 replacement character.
  EXPECT_NE(json.find("Caf\xEF\xBF\xBD"), std::string::npos);  // valid UTF-8 whatever the ledger holds
  // Two rows are read and one is stored, since the negative row is not.
  EXPECT_NE(json.find("\"rows\":{\"read\":2,\"stored\":1,"), std::string::npos) << json;
}

}  // namespace
}  // namespace ledgrove
