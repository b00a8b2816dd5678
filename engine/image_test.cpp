/*
 * Tests the whole-database image path: export_db_bytes followed by load_db_bytes must reproduce
 * query answers and the row-cents cache. A fresh engine exports one valid page, whether it is in
 * memory or in a new file. A refused image leaves the previous database and cache untouched.
 * Loading into a file engine replaces only the connection, never the file. An image with an empty
 * expenses table loads with an empty cache.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/audit_engine.h"
#include "engine/test_util.h"

namespace ledgrove {
namespace {

using testing::import;
using testing::kHeader;
using testing::snapshot;

// Three rows in two departments, one note holding a quoted comma.
const std::string kLedger = std::string(kHeader) +
                            "1,A,ENG,MEAL,p,20.00,x\n"
                            "2,A,FIN,TRAVEL,p,3000.00,\"y, z\"\n"
                            "3,A,ENG,MEAL,p,7.50,x\n";

void load(AuditEngine& engine, const std::vector<uint8_t>& image) {
  engine.load_db_bytes(image.data(), static_cast<uint32_t>(image.size()));
}

TEST(Image, RoundTripGivesEqualAnswersAndRebuildsTheCache) {
  AuditEngine source(nullptr, nullptr);
  import(source, kLedger);
  const std::vector<uint8_t> image = source.export_db_bytes();
  // Whole pages only, assuming the 4096-byte page size.
  ASSERT_EQ(image.size() % 4096, 0u);

  AuditEngine copy(nullptr, nullptr);
  testing::LogCapture capture;
  capture.attach(copy);
  load(copy, image);
  EXPECT_EQ(copy.query_sql_json("SELECT * FROM expenses"), source.query_sql_json("SELECT * FROM expenses"));
  EXPECT_EQ(copy.query_dept_totals().size(), 2u);
  EXPECT_EQ(copy.get_row_cents(), source.get_row_cents());
  // Loading logs exactly one line, with the byte and row counts.
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_EQ(capture.lines[0].second,
            "Deserialized " + std::to_string(image.size()) + "-byte SQLite database (3 rows)");
  // The loaded database is writable and grows.
  import(copy, kLedger + "4,A,HR,MEAL,p,30.00,x\n", false);
  EXPECT_EQ(copy.query_row_count(), 4);
  EXPECT_GE(copy.export_db_bytes().size(), image.size());
}

TEST(Image, FreshEngineExportsOnePage) {
  AuditEngine engine(nullptr, nullptr);
  const std::vector<uint8_t> image = engine.export_db_bytes();
  ASSERT_GE(image.size(), 100u);
  // The first 16 bytes are the SQLite file header, NUL included.
  EXPECT_EQ(std::string(image.begin(), image.begin() + 16), std::string("SQLite format 3\0", 16));
  AuditEngine copy(nullptr, nullptr);
  // The empty database serializes, but loading it fails when the row-cents cache is read from
  // expenses.
  EXPECT_THROW(load(copy, image), AuditError) << "no expenses table in an empty database";
}

TEST(Image, FreshFileEngineExportsItsFirstPage) {
  const auto path = std::filesystem::temp_directory_path() / ("ledgrove-fresh-" + std::to_string(getpid()) + ".db");
  std::filesystem::remove(path);
  {
    AuditEngine engine(path.c_str(), nullptr);
    // A file nothing was written to still exports exactly one 4096-byte page.
    EXPECT_EQ(engine.export_db_bytes().size(), 4096u);
  }
  std::filesystem::remove(path);
}

struct BadImage {
  std::vector<uint8_t> bytes;
  int32_t code;
  std::string message;
};

// A refused image leaves the engine on the database it had, cache included.
TEST(Image, FailedLoadsKeepThePreviousDatabase) {
  AuditEngine other(nullptr, nullptr);
  other.exec_sql("CREATE TABLE unrelated(x); INSERT INTO unrelated VALUES (1);");
  const std::vector<uint8_t> no_expenses = other.export_db_bytes();
  // Code 4 is kSqliteFailure; the messages are SQLite's own text.
  const BadImage cases[] = {
      {std::vector<uint8_t>(100, 'x'), 4, "file is not a database"},
      {no_expenses, 4, "no such table: expenses"},
  };
  for (const BadImage& c : cases) {
    AuditEngine engine(nullptr, nullptr);
    import(engine, kLedger);
    const std::string before = snapshot(engine);
    testing::expect_audit_error([&] { load(engine, c.bytes); }, c.code, c.message);
    // The snapshot compares the whole engine state before and after the refused load.
    EXPECT_EQ(snapshot(engine), before);
  }
  AuditEngine engine(nullptr, nullptr);
  for (uint32_t len : {0u, 5u}) {
    // A null pointer is refused for any length, a nonzero one included.
    testing::expect_audit_error([&] { engine.load_db_bytes(nullptr, len); }, 1, "empty .db buffer");
  }
}

TEST(Image, LoadingIntoAFileEngineLeavesTheFileAlone) {
  const auto path = std::filesystem::temp_directory_path() / ("ledgrove-image-" + std::to_string(getpid()) + ".db");
  std::filesystem::remove(path);
  AuditEngine source(nullptr, nullptr);
  import(source, kLedger);
  const std::vector<uint8_t> image = source.export_db_bytes();
  {
    AuditEngine engine(path.c_str(), nullptr);
    import(engine, std::string(kHeader) + "9,A,OPS,MEAL,p,99.00,x\n");
    engine.set_policy_key("POLICY_VERSION", "mine");
    load(engine, image);
    // Loading replaces the database but keeps the engine's policy state.
    EXPECT_EQ(engine.policy_version, "mine") << "the image's meta rows are not read";
    import(engine, std::string(kHeader) + "10,A,OPS,MEAL,p,1.00,x\n", false);
    EXPECT_EQ(engine.query_row_count(), 4);
  }
  AuditEngine reopened(path.c_str(), nullptr);
  // The file still holds only row 9; the image and the rows imported after it lived in memory.
  EXPECT_EQ(reopened.query_sql_json("SELECT entry_id FROM expenses;"), R"({"columns":["entry_id"],"rows":[["9"]]})");
  std::filesystem::remove(path);
}

TEST(Image, EmptyExpensesTableLoadsWithAnEmptyCache) {
  AuditEngine source(nullptr, nullptr);
  import(source, kHeader);
  AuditEngine engine(nullptr, nullptr);
  import(engine, kLedger);
  load(engine, source.export_db_bytes());
  // Loading rebuilds the cache from the image, discarding the three cached amounts.
  EXPECT_TRUE(engine.get_row_cents().empty());
  EXPECT_EQ(engine.query_row_count(), 0);
}

}  // namespace
}  // namespace ledgrove
