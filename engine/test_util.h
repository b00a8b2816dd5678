// Helpers shared by the engine's tests.
#ifndef LEDGROVE_ENGINE_TEST_UTIL_H_
#define LEDGROVE_ENGINE_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/audit_engine.h"

namespace ledgrove::testing {

inline ImportSummary import(AuditEngine& engine, const std::string& csv, bool replace = true) {
  return engine.load_csv(reinterpret_cast<const uint8_t*>(csv.data()),
                         static_cast<uint32_t>(csv.size()), replace);
}

// Everything an import may change: the three tables and the cache.
inline std::string snapshot(AuditEngine& engine) {
  std::string s;
  for (const char* sql : {"SELECT * FROM expenses ORDER BY rowid", "SELECT * FROM bad_rows",
                          "SELECT * FROM audit_meta ORDER BY key"}) {
    s += engine.query_sql_json(sql);
    s += '\n';
  }
  for (int64_t c : engine.get_row_cents()) s += std::to_string(c) + ",";
  return s;
}

// Collects log lines as (level, text).
struct LogCapture {
  std::vector<std::pair<int, std::string>> lines;
  static void hook(int32_t level, const char* message, void* user) {
    static_cast<LogCapture*>(user)->lines.emplace_back(level, message);
  }
  void attach(AuditEngine& engine) { engine.set_log_callback(&LogCapture::hook, this); }
};

// Expects `call()` to throw AuditError with this code and message.
template <typename Call>
void expect_audit_error(Call&& call, int32_t code, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no AuditError; expected: " << message;
  } catch (const AuditError& e) {
    EXPECT_EQ(e.code, code) << message;
    EXPECT_EQ(e.what(), message);
  }
}

inline const char kHeader[] = "entry_id,emp_code,dept,category,period,amount,note\n";

}  // namespace ledgrove::testing

#endif  // LEDGROVE_ENGINE_TEST_UTIL_H_
