// Department totals, the grand total and the row count.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "engine/audit_engine.h"
#include "engine/row_reader.h"

namespace ledgrove {
namespace {

// Violations count each row whose policy_flag is anything but 'OK'. Groups and their order follow
// dept's exact text, so differently cased names stay apart and sort by byte.
const char kDeptTotalsSql[] =
    "SELECT dept, COUNT(*), SUM(amount_cents), SUM(CASE WHEN policy_flag != 'OK' THEN 1 ELSE 0 "
    "END) FROM expenses GROUP BY dept ORDER BY dept;";
// SUM over no rows is NULL; COALESCE makes an empty table answer 0.
const char kTotalCentsSql[] = "SELECT COALESCE(SUM(amount_cents), 0) FROM expenses;";
const char kRowCountSql[] = "SELECT COUNT(*) FROM expenses;";

// Keeps column 0 of the last row stepped, or 0 when the query yields no row; a failing step throws
// from for_each_row.
int64_t single_integer(sqlite3* db, const char* sql) {
  int64_t value = 0;
  for_each_row(db, sql, [&](sqlite3_stmt* stmt) { value = sqlite3_column_int64(stmt, 0); });
  return value;
}

}  // namespace

std::vector<DeptTotal> AuditEngine::query_dept_totals() const {
  std::vector<DeptTotal> totals;
  for_each_row(connection(), kDeptTotalsSql, [&](sqlite3_stmt* stmt) {
    const unsigned char* dept = sqlite3_column_text(stmt, 0);
    DeptTotal& t = totals.emplace_back();
    // A NULL dept becomes an empty string.
    t.dept = dept != nullptr ? reinterpret_cast<const char*>(dept) : "";
    t.rows = sqlite3_column_int64(stmt, 1);
    t.sum_cents = sqlite3_column_int64(stmt, 2);
    t.violations = sqlite3_column_int64(stmt, 3);
  });
  return totals;
}

int64_t AuditEngine::query_total_cents() const { return single_integer(connection(), kTotalCentsSql); }

int64_t AuditEngine::query_row_count() const { return single_integer(connection(), kRowCountSql); }

}  // namespace ledgrove
