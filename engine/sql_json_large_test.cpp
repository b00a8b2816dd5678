// A result of several megabytes takes another path through the text's
// growth than a small one; its text must be the same, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/audit_engine.h"
#include "engine/test_util.h"

namespace ledgrove {
namespace {

TEST(SqlJsonLarge, ManyMegabytesComeOutWhole) {
  for (const char* path : {":memory:", ""}) {  // in-memory, and a temporary file
    AuditEngine engine(path, nullptr);
    std::string csv = testing::kHeader;
    std::string expected = R"({"columns":["entry_id","note"],"rows":[)";
    const std::string note(200, 'n');
    char line[320];
    for (int i = 0; i < 20000; ++i) {
      std::snprintf(line, sizeof line, "E%06d,P1,ENG,MEAL,2024-01,20.00,%s\n", i, note.c_str());
      csv += line;
      std::snprintf(line, sizeof line, "%s[\"E%06d\",\"%s\"]", i ? "," : "", i, note.c_str());
      expected += line;
    }
    expected += "]}";
    testing::import(engine, csv);
    EXPECT_EQ(engine.query_sql_json("SELECT entry_id, note FROM expenses ORDER BY rowid"), expected)
        << path;
  }
}

}  // namespace
}  // namespace ledgrove
