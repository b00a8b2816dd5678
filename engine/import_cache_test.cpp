// The import raises SQLite's page cache while it runs; afterwards the
// connection's setting must be what the caller had, whatever the outcome.
#include <gtest/gtest.h>

#include <string>

#include "engine/audit_engine.h"
#include "engine/audit_error.h"
#include "engine/test_util.h"

namespace ledgrove {
namespace {

using testing::import;
using testing::kHeader;

std::string cache_size(AuditEngine& engine) {
  return engine.query_sql_json("PRAGMA main.cache_size;");
}

TEST(ImportCacheSize, IsRestoredAfterSuccessAndFailure) {
  const std::string good = std::string(kHeader) + "E1,P1,ENG,MEAL,2024-01,20.00,x\n";
  const std::string negative = std::string(kHeader) + "E2,P1,ENG,MEAL,2024-01,-5.00,x\n";
  const struct {
    const char* setting;  // null: SQLite's default
    const char* expected;
  } cases[] = {
      {nullptr, R"({"columns":["cache_size"],"rows":[[-2000]]})"},
      {"PRAGMA main.cache_size=100;", R"({"columns":["cache_size"],"rows":[[100]]})"},
      // Already larger than what the import asks for: left alone.
      {"PRAGMA main.cache_size=-65536;", R"({"columns":["cache_size"],"rows":[[-65536]]})"},
  };
  for (const auto& c : cases) {
    AuditEngine engine(nullptr, nullptr);
    if (c.setting != nullptr) engine.exec_sql(c.setting);
    import(engine, good);
    EXPECT_EQ(cache_size(engine), c.expected) << (c.setting ? c.setting : "default");
    EXPECT_THROW(import(engine, negative), AuditError);
    EXPECT_EQ(cache_size(engine), c.expected) << (c.setting ? c.setting : "default");
  }
}

}  // namespace
}  // namespace ledgrove
