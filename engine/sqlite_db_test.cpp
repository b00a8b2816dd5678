/*
 * Runs the SQLite owners against real connections. The tests cover default path and VFS handling,
 * an unknown VFS failing, move assignment including self-assignment, the double-quote rule,
 * preparing only the first statement, and error text.
 */
#include "engine/sqlite_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "engine/audit_error.h"

namespace ledgrove {
namespace {

std::string db_file(sqlite3* db) {
  const char* name = sqlite3_db_filename(db, "main");
  return name != nullptr ? name : "";
}

TEST(SqliteDb, NullPathAndEmptyVfsOpenPrivateMemoryDatabase) {
  SqliteDb a, b;
  a.open(nullptr, nullptr);
  b.open(nullptr, "");
  ASSERT_NE(a.get(), nullptr);
  ASSERT_NE(b.get(), nullptr);
  EXPECT_EQ(db_file(a.get()), "");  // in-memory databases have no file name
  ASSERT_EQ(sqlite3_exec(a.get(), "CREATE TABLE t(x);", nullptr, nullptr, nullptr), SQLITE_OK);
  // A second in-memory connection does not see the first one's table.
  EXPECT_THROW(SqliteStmt(b.get(), "SELECT * FROM t;"), AuditError);
}

TEST(SqliteDb, UnknownVfsThrowsAndLeavesWrapperEmpty) {
  SqliteDb db;
  db.open(nullptr, nullptr);
  try {
    // The connection that is already held is closed first, so after this failure db holds nothing.
    db.open(":memory:", "no-such-vfs");
    FAIL() << "open succeeded";
  } catch (const AuditError& e) {
    EXPECT_EQ(e.code, 4);
    EXPECT_EQ(e.line, 0u);
    // The open prefix is followed by SQLite's own text for the unknown VFS.
    EXPECT_STREQ(e.what(), "sqlite3_open_v2 failed: no such vfs: no-such-vfs");
  }
  EXPECT_EQ(db.get(), nullptr);
}

TEST(SqliteDb, MoveAssignmentTransfersOwnership) {
  SqliteDb a, b;
  a.open(nullptr, nullptr);
  sqlite3* handle = a.get();
  SqliteDb& same = a;  // self-assignment through a reference, as generic code does it
  // Self-assignment must keep the handle, not close it.
  a = std::move(same);
  EXPECT_EQ(a.get(), handle);
  b.open(nullptr, nullptr);
  b = std::move(a);
  EXPECT_EQ(b.get(), handle);
  EXPECT_EQ(a.get(), nullptr);
  a.close();
  // Closing an empty wrapper does nothing, so a repeated close is harmless.
  a.close();
  EXPECT_EQ(a.get(), nullptr);
}

TEST(SqliteDb, DoubleQuotedTokensAreIdentifiersOnly) {
  SqliteDb db;
  db.open(nullptr, nullptr);
  try {
    // Without the DQS settings made in open, SQLite would read "word" as a text value, and this
    // statement would prepare.
    SqliteStmt stmt(db.get(), "SELECT \"word\";");
    FAIL() << "a double-quoted word was taken as text";
  } catch (const AuditError& e) {
    EXPECT_STREQ(e.what(), "no such column: word");
  }
}

TEST(SqliteStmt, PreparesFirstStatementOnly) {
  SqliteDb db;
  db.open(nullptr, nullptr);
  SqliteStmt stmt(db.get(), "SELECT 1; SELECT 2;");
  ASSERT_EQ(sqlite3_step(stmt.get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt.get(), 0), 1);
  // The second statement was never prepared, so the first one's end is reported.
  EXPECT_EQ(sqlite3_step(stmt.get()), SQLITE_DONE);
}

TEST(SqliteStmt, MissingTableThrowsSqliteTextWithoutPrefix) {
  SqliteDb db;
  db.open(nullptr, nullptr);
  try {
    SqliteStmt stmt(db.get(), "SELECT * FROM expenses;");
    FAIL();
  } catch (const AuditError& e) {
    EXPECT_EQ(e.code, 4);
    // Unlike a failed open, a failed prepare carries no prefix.
    EXPECT_STREQ(e.what(), "no such table: expenses");
  }
}

}  // namespace
}  // namespace ledgrove
