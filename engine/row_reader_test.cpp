/*
 * Tests RowReader against an AuditEngine's connection: the storage class of each cell, numbers
 * printed exactly as query_sql_json prints them, JSON built from the streamed pieces, parameters
 * bound rather than pasted, the read-only refusal, counting changed rows, and text with no
 * statement or a failing step. Errors are checked as AuditError code 4 with SQLite's message.
 */
#include "engine/row_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audit_engine.h"
#include "engine/sql_json.h"
#include "engine/test_util.h"

namespace ledgrove {
namespace {

// The one row of a one-column result.
Cell only_cell(RowReader& rows) {
  EXPECT_TRUE(rows.next());
  return rows.cell(0);
}

TEST(RowReader, CellsCarryTheirStorageClass) {
  AuditEngine engine(nullptr, nullptr);
  RowReader rows(engine.connection(), "SELECT -7, 2.5, NULL, 'x', x'410042', '';");
  ASSERT_EQ(rows.column_count(), 6);
  // An unaliased column is named by its expression's text, quotes included.
  EXPECT_EQ(rows.column_name(3), "'x'");
  ASSERT_TRUE(rows.next());
  EXPECT_EQ(rows.cell(0).type, CellType::kInteger);
  EXPECT_EQ(rows.cell(0).integer, -7);
  EXPECT_EQ(rows.cell(1).type, CellType::kReal);
  EXPECT_EQ(rows.cell(1).real, 2.5);
  EXPECT_EQ(rows.cell(2).type, CellType::kNull);
  EXPECT_EQ(rows.cell(3).type, CellType::kText);
  EXPECT_EQ(rows.cell(3).bytes, "x");
  EXPECT_EQ(rows.cell(4).type, CellType::kBlob);
  // The blob's length comes from sqlite3_column_bytes, so a zero byte inside it does not cut it
  // short.
  EXPECT_EQ(rows.cell(4).bytes, std::string("A\0B", 3)) << "a blob keeps its zero byte";
  EXPECT_EQ(rows.cell(5).type, CellType::kText);
  // An empty string stays text with no bytes, not NULL.
  EXPECT_EQ(rows.cell(5).bytes, "");
  EXPECT_FALSE(rows.next());
}

// Each number as the SQL result JSON writes it, taken from that text, so
// the two can never drift apart.
TEST(RowReader, NumbersArePrintedAsTheJsonWriterPrintsThem) {
  // Extremes of both number kinds, negative zero, overflowing literals and long fractions.
  const char* const expressions[] = {
      "0",     "-7",          "9223372036854775807", "-9223372036854775808", "100.0", "0.1", "1e20",
      "1e-05", "1.0/3",       "-0.0",                "9e999",                "-9e999", "123456789012345.0",
      "2.5e-300", "1e15 + 0.5"};
  AuditEngine engine(nullptr, nullptr);
  for (const char* e : expressions) {
    const std::string sql = std::string("SELECT ") + e + " AS v;";
    const std::string json = engine.query_sql_json(sql.c_str());
    const std::string prefix = R"({"columns":["v"],"rows":[[)";
    ASSERT_EQ(json.substr(0, prefix.size()), prefix);
    // Drops the prefix and the closing ]]} of the one-row result, leaving only the printed number.
    const std::string expected = json.substr(prefix.size(), json.size() - prefix.size() - 3);

    RowReader rows(engine.connection(), sql.c_str());
    std::string printed;
    append_cell_number(printed, only_cell(rows));
    EXPECT_EQ(printed, expected) << e;
  }
}

TEST(RowReader, StreamedPiecesMakeTheEngineText) {
  AuditEngine engine(nullptr, nullptr);
  // The note's doubled quotes import as quotes, which the JSON text then has to escape.
  testing::import(engine, std::string(testing::kHeader) + "1,A,ENG,MEAL,p,20.00,\"a \"\"q\"\"\"\n" +
                              "2,B,FIN,MEAL,p,1.00,\n");
  // Dividing by 3.0 adds a real column beside the imported text and integer ones.
  const char sql[] = "SELECT *, amount_cents / 3.0 FROM expenses ORDER BY rowid;";
  RowReader rows(engine.connection(), sql);
  std::string out;
  append_sql_json_head(out, rows);
  for (bool first = true; rows.next(); first = false) {
    if (!first) out += ',';
    append_sql_json_row(out, rows);
  }
  out += kSqlJsonTail;
  // Head, rows joined by commas and kSqlJsonTail must give query_sql_json's exact text.
  EXPECT_EQ(out, engine.query_sql_json(sql));
}

TEST(RowReader, ParametersAreBoundNeverPasted) {
  AuditEngine engine(nullptr, nullptr);
  testing::import(engine, std::string(testing::kHeader) + "1,A,ENG,MEAL,p,20.00,x\n");
  // Pasted into the SQL this would match every row; bound, it is just a department name that no
  // row has.
  const std::string hostile = "ENG' OR 'x'='x";
  struct Case {
    const char* sql;
    std::vector<std::string> params;
    int rows;
  };
  const Case cases[] = {
      {"SELECT * FROM expenses WHERE dept = ?1", {"ENG"}, 1},
      {"SELECT * FROM expenses WHERE dept = ?1", {hostile}, 0},
      {"SELECT * FROM expenses WHERE dept = ?1 AND policy_flag = ?2", {"ENG", "OK"}, 1},
      {"SELECT * FROM expenses WHERE dept = ?1 AND policy_flag = ?2", {"ENG", "OVER_MEAL"}, 0},
  };
  for (const Case& c : cases) {
    RowReader rows(engine.connection(), c.sql, c.params);
    int n = 0;
    while (rows.next()) ++n;
    // Each case has at least one parameter, so params[0] exists.
    EXPECT_EQ(n, c.rows) << c.sql << " " << c.params[0];
  }
  RowReader echo(engine.connection(), "SELECT ?1;", {hostile});
  EXPECT_EQ(only_cell(echo).bytes, hostile);
  // Two values for one parameter: binding ?2 fails, and the constructor throws.
  testing::expect_audit_error(
      [&] { RowReader extra(engine.connection(), "SELECT ?1;", {"a", "b"}); }, 4,
      "column index out of range");
}

TEST(RowReader, ReadOnlyRefusesStatementsThatWrite) {
  struct Case {
    const char* sql;
    bool writes;
  };
  const Case cases[] = {
      {"SELECT * FROM expenses;", false},
      {"WITH x AS (SELECT 1) SELECT * FROM x;", false},
      {"DELETE FROM expenses;", true},
      {"UPDATE expenses SET amount_cents = 0;", true},
      {"INSERT INTO audit_meta VALUES ('k', 'v');", true},
      {"DELETE FROM expenses RETURNING entry_id;", true},
      {"CREATE TABLE t(x);", true},
      {"DROP TABLE bad_rows;", true},
      {"PRAGMA user_version = 3;", true},
      {"VACUUM;", true},
  };
  AuditEngine engine(nullptr, nullptr);
  testing::import(engine, std::string(testing::kHeader) + "1,A,ENG,MEAL,p,20.00,x\n");
  const std::string before = testing::snapshot(engine);
  for (const Case& c : cases) {
    // Constructed with kAny the statement is only prepared, never stepped, so nothing is changed.
    RowReader any(engine.connection(), c.sql);
    EXPECT_EQ(any.writes(), c.writes) << c.sql;
    if (c.writes) {
      testing::expect_audit_error(
          [&] { RowReader rows(engine.connection(), c.sql, {}, StatementAccess::kReadOnly); }, 4,
          "statement would write");
    } else {
      RowReader rows(engine.connection(), c.sql, {}, StatementAccess::kReadOnly);
      while (rows.next()) {
      }
    }
  }
  // The database is unchanged after every refused writer and every read stepped to its end.
  EXPECT_EQ(testing::snapshot(engine), before);
}

TEST(RowReader, CountsTheRowsAStatementChanged) {
  AuditEngine engine(nullptr, nullptr);
  testing::import(engine, std::string(testing::kHeader) + "1,A,ENG,MEAL,p,20.00,x\n" +
                              "2,A,ENG,MEAL,p,20.00,x\n3,A,FIN,MEAL,p,20.00,x\n");
  RowReader update(engine.connection(), "UPDATE expenses SET note = 'y' WHERE dept = ?1", {"ENG"});
  EXPECT_FALSE(update.next());
  // Both ENG rows were updated; FIN's was not.
  EXPECT_EQ(update.changes(), 2);
  RowReader create(engine.connection(), "CREATE TABLE t(x);");
  EXPECT_FALSE(create.next());
  // CREATE TABLE writes but changes no row, and its baseline was taken after the update, so the
  // update's 2 is not counted.
  EXPECT_EQ(create.changes(), 0) << "no row changed, whatever an earlier statement did";
  RowReader select(engine.connection(), "SELECT * FROM expenses;");
  while (select.next()) {
  }
  // A statement that does not write reports 0 without comparing totals.
  EXPECT_EQ(select.changes(), 0);
}

TEST(RowReader, EmptyTextAndFailingSteps) {
  AuditEngine engine(nullptr, nullptr);
  for (const char* sql : {"", "   ", "-- a comment"}) {
    RowReader rows(engine.connection(), sql);
    EXPECT_FALSE(rows.has_statement()) << sql;
    EXPECT_FALSE(rows.writes());
    EXPECT_EQ(rows.column_count(), 0);
    // Stepping a statement that prepared to nothing fails with SQLite's "not an error".
    testing::expect_audit_error([&] { rows.next(); }, 4, "not an error");
  }
  // Text that does not compile throws from the constructor.
  testing::expect_audit_error([&] { RowReader rows(engine.connection(), "SELEC 1;"); }, 4,
                              "near \"SELEC\": syntax error");
  RowReader overflow(engine.connection(),
                     "SELECT sum(x) FROM (SELECT 9223372036854775807 AS x UNION ALL SELECT 1);");
  // The overflow is found only when the sum is computed at the first step, not when preparing.
  testing::expect_audit_error([&] { overflow.next(); }, 4, "integer overflow");
}

}  // namespace
}  // namespace ledgrove
