// The check driver: imports a ledger and a policy file into a database file, cross-checks
// the import against SQL and the C interface, and prints a JSON report of the import.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <ledgrove/audit.h>
#include "engine/audit_engine.h"
#include "engine/json_escape.h"

namespace {
[[noreturn]] void check_failed(const char* expr, const char* file, int line, const char* func);
std::vector<uint8_t> read_bytes(const std::string& path);
void print_report(const std::string& db_path, int keys, const ledgrove::ImportSummary& sum,
                  const std::vector<ledgrove::DeptTotal>& depts);
}  // namespace

// Unlike assert, never compiled out. A failure names the check's line: keep the lines put.
#define CHECK(expr) ((expr) ? void(0) : check_failed(#expr, __FILE__, __LINE__, __func__))

int main(int argc, char** argv) {
  const std::string ledger_path = argc > 1 ? argv[1] : "fixtures/payroll-2026-sample.csv";
  const std::string policy_path = argc > 2 ? argv[2] : "fixtures/policy_2026.cfg";
  const std::string db_path = argc > 3 ? argv[3] : "fixtures/golden-desktop.db";
  std::remove(db_path.c_str());  // the report describes this run alone
  const std::vector<uint8_t> ledger = read_bytes(ledger_path);
  ledgrove::AuditEngine engine(db_path.c_str(), nullptr);
  const int keys = engine.load_policy_fopen(policy_path.c_str());
  CHECK(keys >= 10);
  const ledgrove::ImportSummary sum =
      engine.load_csv(ledger.data(), static_cast<uint32_t>(ledger.size()), true);
  const std::vector<ledgrove::DeptTotal> depts = engine.query_dept_totals();
  const int64_t sql_sum = engine.query_total_cents();
  const int64_t sql_rows = engine.query_row_count();
  CHECK(sql_sum == sum.sum_cents);
  CHECK(sql_rows == static_cast<int64_t>(sum.valid_rows));

  // A policy belongs to its handle: overriding h1 must leave h2 alone.
  AuditHandle* h1 = audit_create(":memory:", nullptr);
  AuditHandle* h2 = audit_create(":memory:", nullptr);
  audit_set_policy_kv(h1, "TRAVEL_MAX_CENTS", "9999999");
  CHECK(audit_get_travel_limit(h1) == 9999999);
  CHECK(audit_get_travel_limit(h2) == 250000);
  audit_destroy(h1);
  audit_destroy(h2);
  CHECK(audit_active_instances() == 0);

  // A negative amount rejects the whole import; the handle must recover.
  const std::vector<uint8_t> negative = read_bytes("fixtures/bad-negative-rate.csv");
  AuditHandle* h_neg = audit_create(":memory:", nullptr);
  AuditLoadResult s_neg{};
  const int neg_rc =
      audit_load_csv(h_neg, negative.data(), static_cast<uint32_t>(negative.size()), 1, &s_neg);
  CHECK(neg_rc == -3);
  CHECK(std::string(audit_last_error(h_neg)).find("-4500") != std::string::npos);

  AuditLoadResult s_ok{};
  const int ok_rc =
      audit_load_csv(h_neg, ledger.data(), static_cast<uint32_t>(ledger.size()), 1, &s_ok);
  CHECK(ok_rc == 0 && s_ok.sum_cents == sum.sum_cents);
  audit_destroy(h_neg);

  print_report(db_path, keys, sum, depts);
  return 0;
}

namespace {

// Reports the failed check the way assert does, then ends the run at once so
// that nothing reaches standard output.
void check_failed(const char* expr, const char* file, int line, const char* func) {
  const char* slash = std::strrchr(file, '/');
  std::fprintf(stderr, "test_native: %s:%d: %s: Assertion `%s' failed.\n",
               slash ? slash + 1 : file, line, func, expr);
  std::abort();
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "ERROR: cannot open " << path << "\n";
    std::exit(1);
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                              std::istreambuf_iterator<char>());
}

std::string escaped(const char* text) {
  std::string out;
  ledgrove::append_json_escaped(out, text);
  return out;
}

// The escaper writes the enclosing quotation marks itself, so the formats
// below put a bare %s where a JSON string goes.
void print_report(const std::string& db_path, int keys, const ledgrove::ImportSummary& sum,
                  const std::vector<ledgrove::DeptTotal>& depts) {
  std::printf("{\n");
  std::printf("  \"sqlite_version\": %s,\n", escaped(ledgrove::AuditEngine::sqlite_version()).c_str());
  std::printf("  \"db_path\": %s,\n", escaped(db_path.c_str()).c_str());
  std::printf("  \"policy_keys\": %d,\n", keys);
  std::printf("  \"total_rows\": %u,\n", sum.total_rows);
  std::printf("  \"valid_rows\": %u,\n", sum.valid_rows);
  std::printf("  \"bad_col_rows\": %u,\n", sum.bad_col_rows);
  std::printf("  \"quoted_comma_rows\": %u,\n", sum.quoted_comma_rows);
  std::printf("  \"policy_violations\": %u,\n", sum.policy_violations);
  std::printf("  \"sum_cents\": %lld,\n", static_cast<long long>(sum.sum_cents));
  std::printf("  \"max_cents\": %lld,\n", static_cast<long long>(sum.max_cents));
  std::printf("  \"departments\": [\n");
  for (size_t i = 0; i < depts.size(); ++i) {
    const ledgrove::DeptTotal& d = depts[i];
    std::printf("    {\"dept\":%s,\"rows\":%lld,\"sum_cents\":%lld,\"violations\":%lld}%s\n",
                escaped(d.dept.c_str()).c_str(), static_cast<long long>(d.rows),
                static_cast<long long>(d.sum_cents), static_cast<long long>(d.violations),
                i + 1 < depts.size() ? "," : "");
  }
  std::printf("  ]\n");
  std::printf("}\n");
}

}  // namespace
