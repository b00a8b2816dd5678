// engine_runner: one engine operation per process, timed from inside.
//
//   engine_runner import LEDGER DB        import through the C interface
//   engine_runner import-trail LEDGER DB  the same with the audit trail
//   engine_runner sql-json DB SQL         JSON text on standard output
//   engine_runner image DB                export, then load into a fresh engine
//   engine_runner image-bare DB           the same with bare SQLite calls
//
// Timings and counts go to standard error as `key=value` lines; set-up
// (reading files, opening databases) is outside the timed parts unless a
// key says otherwise.
#include <sqlite3.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <ledgrove/audit.h>

#include "bench/parsed_ledger.h"
#include "bench/stopwatch.h"
#include "engine/audit_engine.h"

namespace {

using ledgrove::bench::Stopwatch;

int fail(const char* what, const char* why) {
  std::fprintf(stderr, "engine_runner: %s: %s\n", what, why);
  return 1;
}

// The import as a C caller makes it: open the handle, import, close.
int run_import(const char* ledger_path, const char* db_path, bool trail) {
  Stopwatch watch;
  std::string data;
  if (!ledgrove::bench::read_file(ledger_path, data)) return fail("cannot read", ledger_path);
  watch.report("read_seconds");

  watch.restart();
  AuditHandle* h = audit_create(db_path, nullptr);
  if (!h) return fail("cannot open", db_path);
  AuditLoadResult result{};
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  const auto len = static_cast<uint32_t>(data.size());
  const bool ok = trail ? audit_import_ledger(h, bytes, len, ledger_path, 0, &result) > 0
                        : audit_load_csv(h, bytes, len, 1, &result) == 0;
  if (!ok) {
    const std::string message = audit_last_error(h);
    audit_destroy(h);
    return fail("import failed", message.c_str());
  }
  audit_destroy(h);
  watch.report("seconds");
  std::fprintf(stderr, "rows=%u\nsum_cents=%" PRId64 "\n", result.valid_rows, result.sum_cents);
  return 0;
}

int run_sql_json(const char* db_path, const char* sql) {
  AuditHandle* h = audit_create(db_path, nullptr);
  if (!h) return fail("cannot open", db_path);
  const Stopwatch watch;
  const char* json = audit_query_sql_json(h, sql);
  watch.report("seconds");
  if (!json) {
    const std::string message = audit_last_error(h);
    audit_destroy(h);
    return fail("query failed", message.c_str());
  }
  const size_t size = std::strlen(json);
  std::fwrite(json, 1, size, stdout);
  std::fflush(stdout);
  audit_destroy(h);
  std::fprintf(stderr, "bytes=%zu\n", size);
  return 0;
}

int run_image(const char* db_path) {
  ledgrove::AuditEngine source(db_path, nullptr);
  Stopwatch watch;
  const std::vector<uint8_t> image = source.export_db_bytes();
  watch.report("export_seconds");

  ledgrove::AuditEngine target(nullptr, nullptr);
  watch.restart();
  target.load_db_bytes(image.data(), static_cast<uint32_t>(image.size()));
  watch.report("load_seconds");
  std::fprintf(stderr, "bytes=%zu\nrows=%zu\n", image.size(), target.get_row_cents().size());
  return 0;
}

// Bare SQLite: serialize plus one copy out, one copy plus deserialize in.
int run_image_bare(const char* db_path) {
  sqlite3* source = nullptr;
  if (sqlite3_open_v2(db_path, &source, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(source);
    return fail("cannot open", db_path);
  }
  Stopwatch watch;
  sqlite3_int64 size = 0;
  unsigned char* serialized = sqlite3_serialize(source, "main", &size, 0);
  if (!serialized || size < 1) return fail("sqlite3_serialize", db_path);
  const std::vector<uint8_t> image(serialized, serialized + size);
  sqlite3_free(serialized);
  watch.report("export_seconds");
  sqlite3_close_v2(source);

  sqlite3* target = nullptr;
  sqlite3_open_v2(":memory:", &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  watch.restart();
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
  if (!copy) return fail("sqlite3_malloc64", "out of memory");
  std::memcpy(copy, image.data(), image.size());
  const auto length = static_cast<sqlite3_int64>(image.size());
  if (sqlite3_deserialize(target, "main", copy, length, length,
                          SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) !=
      SQLITE_OK) {
    return fail("sqlite3_deserialize", sqlite3_errmsg(target));
  }
  watch.report("load_seconds");
  sqlite3_close_v2(target);
  std::fprintf(stderr, "bytes=%zu\n", image.size());
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: engine_runner import LEDGER DB\n"
               "       engine_runner import-trail LEDGER DB\n"
               "       engine_runner sql-json DB SQL\n"
               "       engine_runner image DB\n"
               "       engine_runner image-bare DB\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  try {
    if (mode == "import" && argc == 4) return run_import(argv[2], argv[3], false);
    if (mode == "import-trail" && argc == 4) return run_import(argv[2], argv[3], true);
    if (mode == "sql-json" && argc == 4) return run_sql_json(argv[2], argv[3]);
    if (mode == "image" && argc == 3) return run_image(argv[2]);
    if (mode == "image-bare" && argc == 3) return run_image_bare(argv[2]);
  } catch (const std::exception& e) {
    return fail(mode.c_str(), e.what());
  }
  return usage();
}
