#include "engine/audit_engine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/test_util.h"

namespace ledgrove {
namespace {

namespace fs = std::filesystem;

// A scratch directory that stands in for the file system root, so that
// paths like "/mem/a.db" can be opened by a test.
const fs::path& scratch_root() {
  // Built once per process. The process id keeps parallel test runs apart, and "memX" exists so
  // that a path which only resembles "/mem/" can be opened.
  static const fs::path root = [] {
    fs::path p = fs::temp_directory_path() / ("ledgrove-engine-" + std::to_string(getpid()));
    fs::create_directories(p / "mem");
    fs::create_directories(p / "memX");
    fs::create_directories(p / "idb");
    return p;
  }();
  return root;
}

sqlite3_vfs g_rooted_vfs;
sqlite3_vfs g_opfs_stand_in;
sqlite3_vfs* g_default_vfs = nullptr;

// Prefixes the scratch root and lets the default VFS resolve the rest, so "/d.db" becomes
// "<root>/d.db".
int rooted_full_pathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
  const std::string mapped = scratch_root().string() + name;
  return g_default_vfs->xFullPathname(vfs, mapped.c_str(), n, out);
}

// Registers "rooted" (the default VFS under scratch_root()) and a plain copy
// of the default VFS under the name the engine gives its exclusive back end.
void register_test_vfses() {
  // The static initializer registers each VFS once per process. Registering with makeDflt 0 leaves
  // the default VFS as it was for the other tests.
  static const bool done = [] {
    sqlite3_initialize();
    sqlite3_vfs* base = g_default_vfs = sqlite3_vfs_find(nullptr);
    g_opfs_stand_in = *base;
    g_opfs_stand_in.zName = "opfs-sahpool";
    // The copies get a cleared pNext because sqlite3_vfs_register links registered VFSes itself.
    g_opfs_stand_in.pNext = nullptr;
    sqlite3_vfs_register(&g_opfs_stand_in, 0);
    g_rooted_vfs = *base;
    g_rooted_vfs.zName = "rooted";
    g_rooted_vfs.pNext = nullptr;
    g_rooted_vfs.xFullPathname = rooted_full_pathname;
    sqlite3_vfs_register(&g_rooted_vfs, 0);
    return true;
  }();
  (void)done;
}

std::string pragma(AuditEngine& engine, const char* name) {
  return engine.query_sql_json((std::string("PRAGMA ") + name + ";").c_str());
}

struct BackendCase {
  const char* path;
  const char* vfs;
  const char* journal_mode;
  int synchronous;
  const char* locking_mode;
};

// gtest prints a parameter through PrintTo, so a failing case names its path and VFS.
void PrintTo(const BackendCase& c, std::ostream* os) {
  *os << (c.path != nullptr ? c.path : "(null)") << " on " << (c.vfs != nullptr ? c.vfs : "(default)");
}

class Backends : public ::testing::TestWithParam<BackendCase> {};

TEST_P(Backends, ApplyThePragmasOfTheirBackend) {
  register_test_vfses();
  const BackendCase& c = GetParam();
  AuditEngine engine(c.path, c.vfs);
  auto row = [](const std::string& key, const std::string& value) {
    return "{\"columns\":[\"" + key + "\"],\"rows\":[[" + value + "]]}";
  };
  // synchronous comes back as a number and the two modes as lower-case text, which is why only the
  // modes are quoted.
  EXPECT_EQ(pragma(engine, "journal_mode"), row("journal_mode", std::string("\"") + c.journal_mode + "\""));
  EXPECT_EQ(pragma(engine, "synchronous"), row("synchronous", std::to_string(c.synchronous)));
  EXPECT_EQ(pragma(engine, "locking_mode"), row("locking_mode", std::string("\"") + c.locking_mode + "\""));
  EXPECT_EQ(engine.query_sql_json("SELECT name FROM sqlite_master;"), "{\"columns\":[\"name\"],\"rows\":[]}")
      << "construction must create no tables";
}

// synchronous: 0 OFF, 1 NORMAL, 2 FULL (the library default).
INSTANTIATE_TEST_SUITE_P(
    Engine, Backends,
    ::testing::Values(BackendCase{nullptr, nullptr, "memory", 2, "normal"},
                      BackendCase{":memory:", nullptr, "memory", 2, "normal"},
                      BackendCase{":memory:", "opfs-sahpool", "memory", 1, "exclusive"},
                      BackendCase{"/mem/a.db", "rooted", "memory", 0, "normal"},
                      BackendCase{"/idb/b.db", "rooted", "memory", 0, "normal"},
                      BackendCase{"/memX/c.db", "rooted", "delete", 1, "normal"},
                      BackendCase{"/d.db", "rooted", "delete", 1, "normal"},
                      BackendCase{"", nullptr, "delete", 1, "normal"}));

TEST(Engine, ConstructionFailsWithCode4ForAnUnknownVfs) {
  try {
    AuditEngine engine(":memory:", "opfs-sahpool-missing");
    FAIL();
  } catch (const AuditError& e) {
    EXPECT_EQ(e.code, 4);
    EXPECT_STREQ(e.what(), "sqlite3_open_v2 failed: no such vfs: opfs-sahpool-missing");
  }
}

// The listing holds three tables, one named index and two automatic indexes that SQLite builds for
// uniqueness constraints. A second call must neither fail nor add anything.
TEST(Engine, EnsureSchemaIsIdempotent) {
  AuditEngine engine(nullptr, nullptr);
  engine.ensure_schema();
  engine.ensure_schema();
  EXPECT_EQ(engine.query_sql_json("SELECT name FROM sqlite_master ORDER BY name;"),
            "{\"columns\":[\"name\"],\"rows\":[[\"audit_meta\"],[\"bad_rows\"],[\"expenses\"],"
            "[\"idx_expenses_dept\"],[\"sqlite_autoindex_audit_meta_1\"],"
            "[\"sqlite_autoindex_expenses_1\"]]}");
}

TEST(Engine, ExecSqlThrowsSqliteTextAndKeepsEarlierStatements) {
  AuditEngine engine(nullptr, nullptr);
  try {
    // sqlite3_exec runs the statements in order, so table t already exists when the misspelled one
    // fails.
    engine.exec_sql("CREATE TABLE t(x); SELEC 1;");
    FAIL();
  } catch (const AuditError& e) {
    EXPECT_EQ(e.code, 4);
    EXPECT_STREQ(e.what(), "near \"SELEC\": syntax error");
  }
  EXPECT_EQ(engine.query_sql_json("SELECT count(*) AS n FROM t;"), "{\"columns\":[\"n\"],\"rows\":[[0]]}");
}

TEST(Engine, LogReachesTheHookUntilItIsCleared) {
  AuditEngine engine(nullptr, nullptr);
  // Sent before any hook is attached, so it is dropped.
  engine.log(1, "nobody listens");
  testing::LogCapture capture;
  capture.attach(engine);
  engine.log(2, "heard");
  // A null function clears the hook even though the user pointer is not null.
  engine.set_log_callback(nullptr, &capture);
  engine.log(1, "dropped");
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_EQ(capture.lines[0], std::make_pair(2, std::string("heard")));
}

TEST(Engine, VersionNeedsNoEngineAndLastErrorStartsEmpty) {
  EXPECT_STREQ(AuditEngine::sqlite_version(), sqlite3_libversion());
  AuditEngine engine(nullptr, nullptr);
  EXPECT_EQ(engine.get_last_error(), "");
  engine.set_last_error("boom");
  EXPECT_EQ(engine.get_last_error(), "boom");
}

TEST(Engine, MovingHandsOverConnectionPolicyAndCache) {
  AuditEngine first(nullptr, nullptr);
  first.set_policy_key("TRAVEL_MAX_CENTS", "777");
  testing::import(first, "entry_id,emp_code,dept,category,period,amount,note\n"
                         "A1,E1,ENG,MEAL,2026-01,10.00,x\n");
  // The cache checked below is the import's row_cents, which travels with the connection.
  AuditEngine second(std::move(first));
  EXPECT_EQ(second.travel_max_cents, 777);
  EXPECT_EQ(second.query_total_cents(), 1000);
  EXPECT_EQ(second.get_row_cents(), std::vector<int64_t>{1000});

  AuditEngine third(nullptr, nullptr);
  third = std::move(second);
  EXPECT_EQ(third.query_row_count(), 1);
  first = std::move(third);  // a moved-from engine takes an assignment
  EXPECT_EQ(first.query_total_cents(), 1000);
}

TEST(Engine, OpenOptionsRefuseWhatTheyShould) {
  const fs::path dir = scratch_root() / "options";
  fs::create_directories(dir);
  const std::string missing = (dir / "missing.db").string();
  OpenOptions no_create;
  no_create.create = false;
  OpenOptions read_only;
  read_only.read_only = true;
  // Neither option may create the missing file. no_create opens without SQLITE_OPEN_CREATE and
  // read_only opens read-only, and both give SQLITE_CANTOPEN.
  for (const OpenOptions& options : {no_create, read_only}) {
    try {
      AuditEngine engine(missing.c_str(), nullptr, options);
      FAIL() << "opened a missing file";
    } catch (const AuditError& e) {
      EXPECT_EQ(e.code, 4);
      EXPECT_EQ(e.sqlite_code, SQLITE_CANTOPEN);
    }
    EXPECT_FALSE(fs::exists(missing));
  }
  const std::string existing = (dir / "existing.db").string();
  // The temporary engine creates the file and its schema and closes at the end of the statement,
  // before the reader opens the file.
  AuditEngine(existing.c_str(), nullptr).ensure_schema();
  AuditEngine reader(existing.c_str(), nullptr, read_only);
  EXPECT_EQ(reader.query_row_count(), 0);
  try {
    // The read-only open lets reads through, but a write fails with SQLITE_READONLY.
    reader.exec_sql("DELETE FROM expenses;");
    FAIL() << "wrote through a read-only engine";
  } catch (const AuditError& e) {
    EXPECT_EQ(e.sqlite_code, SQLITE_READONLY);
  }
}

}  // namespace
}  // namespace ledgrove
