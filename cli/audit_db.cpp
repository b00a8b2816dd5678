#include "cli/audit_db.h"

#include "cli/input_file.h"

namespace ledgrove::cli {

std::unique_ptr<AuditEngine> open_existing_db(const std::string& path) {
  require_existing_file(path);
  return std::make_unique<AuditEngine>(path.c_str(), nullptr);
}

SqlResult run_sql(AuditEngine& engine, const std::string& sql) {
  return parse_sql_result(engine.query_sql_json(sql.c_str()));
}

std::string sql_literal(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

StoredTotals stored_totals(AuditEngine& engine) {
  const SqlResult r =
      run_sql(engine,
              "SELECT COUNT(*), SUM(amount_cents), MAX(amount_cents), "
              "SUM(CASE WHEN policy_flag != 'OK' THEN 1 ELSE 0 END) FROM expenses;");
  const std::vector<SqlValue>& row = r.rows.at(0);
  return StoredTotals{sql_integer(row.at(0)), sql_integer(row.at(1)), sql_integer(row.at(2)),
                      sql_integer(row.at(3))};
}

std::vector<std::pair<std::string, int64_t>> violations_by_flag(AuditEngine& engine) {
  const SqlResult r =
      run_sql(engine,
              "SELECT policy_flag, COUNT(*) FROM expenses "
              "WHERE policy_flag != 'OK' GROUP BY policy_flag ORDER BY policy_flag;");
  std::vector<std::pair<std::string, int64_t>> out;
  for (const auto& row : r.rows) out.emplace_back(row.at(0).text, sql_integer(row.at(1)));
  return out;
}

int64_t stored_row_count(AuditEngine& engine) {
  const SqlResult r =
      run_sql(engine, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='expenses';");
  if (sql_integer(r.rows.at(0).at(0)) == 0) return 0;
  return engine.query_row_count();
}

}  // namespace ledgrove::cli
