/*
 * Checks the exact text that query_sql_json returns, comparing each result whole, so any change in
 * spacing, number form or escaping fails a case. One table covers each storage class and several
 * statement shapes, one test shows that a write with RETURNING runs and yields its rows, and one
 * table shows that failures come out as AuditError code 4 with SQLite's own message.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/audit_engine.h"
#include "engine/test_util.h"

namespace ledgrove {
namespace {

struct JsonCase {
  const char* sql;
  const char* json;
};

TEST(SqlJson, WritesEachValueInTheFormOfItsStorageClass) {
  // Only the first statement runs, so "SELECT 1; SELECT 2;" gives [[1]]. A statement without
  // result columns gives two empty lists. A blob stops at its first zero byte, so x'410042' gives
  // "A". Reals keep twelve significant digits, so 1.0/3 gives 0.333333333333.
  const JsonCase cases[] = {
      {"SELECT 1 AS a, 2 AS b WHERE 0;", R"({"columns":["a","b"],"rows":[]})"},
      {"SELECT -7, 2.5, NULL, 'x';", R"({"columns":["-7","2.5","NULL","'x'"],"rows":[[-7,2.5,null,"x"]]})"},
      {"SELECT 100.0 AS a, 0.1 AS b, 1e20 AS c, 0.00001 AS d, 1.0/3 AS e, -9223372036854775808 AS f;",
       R"({"columns":["a","b","c","d","e","f"],"rows":[[100,0.1,1e+20,1e-05,0.333333333333,-9223372036854775808]]})"},
      {"SELECT 9e999 AS inf, -9e999 AS ninf;", R"({"columns":["inf","ninf"],"rows":[[inf,-inf]]})"},
      {"SELECT 'q\"b\\' || char(10,13,9,1) || 'é' AS t;", R"({"columns":["t"],"rows":[["q\"b\\\n\r\t\u0001é"]]})"},
      {"SELECT x'410042' AS blob;", R"({"columns":["blob"],"rows":[["A"]]})"},
      {"SELECT 1; SELECT 2;", R"({"columns":["1"],"rows":[[1]]})"},
      {"SELECT 1 AS n UNION ALL SELECT 'two' UNION ALL SELECT NULL;",
       R"({"columns":["n"],"rows":[[1],["two"],[null]]})"},
      {"CREATE TABLE t(x);", R"({"columns":[],"rows":[]})"},
  };
  AuditEngine engine(nullptr, nullptr);
  for (const JsonCase& c : cases) EXPECT_EQ(engine.query_sql_json(c.sql), c.json) << c.sql;
}

// The engine's cache is not refreshed by SQL run through query_sql_json, so row count and cache
// disagree afterwards.
TEST(SqlJson, WritesRunAndReturnTheirRows) {
  AuditEngine engine(nullptr, nullptr);
  testing::import(engine, std::string(testing::kHeader) + "1,A,ENG,MEAL,p,20.00,x\n");
  EXPECT_EQ(engine.query_sql_json("DELETE FROM expenses RETURNING entry_id;"),
            R"({"columns":["entry_id"],"rows":[["1"]]})");
  EXPECT_EQ(engine.query_row_count(), 0);
  EXPECT_EQ(engine.get_row_cents().size(), 1u) << "the cache is a snapshot of the last load";
}

struct ErrorCase {
  const char* sql;
  const char* message;
};

// Empty text or a lone comment prepares no statement, and SQLite's message for that state is "not
// an error". The overflow case fails while stepping, not while preparing.
TEST(SqlJson, FailuresAreCode4WithSqliteText) {
  const ErrorCase cases[] = {
      {"", "not an error"},
      {"   -- only a comment", "not an error"},
      {"SELECT * FROM expensez;", "no such table: expensez"},
      {"SELECT 1 WHERE \"ENG\" = 'ENG';", "no such column: ENG"},
      {"SELEC 1;", "near \"SELEC\": syntax error"},
      {"SELECT sum(x) FROM (SELECT 9223372036854775807 AS x UNION ALL SELECT 1);", "integer overflow"},
  };
  AuditEngine engine(nullptr, nullptr);
  for (const ErrorCase& c : cases) {
    // The returned text is discarded, because only the thrown error is checked.
    testing::expect_audit_error([&] { engine.query_sql_json(c.sql); }, 4, c.message);
  }
}

}  // namespace
}  // namespace ledgrove
