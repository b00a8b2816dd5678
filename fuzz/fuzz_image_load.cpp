// Database image loads of damaged images. The system SQLite is not
// instrumented for coverage, so the input is not an image itself but a
// list of byte patches applied to one of a few valid images made at start:
//   byte 0      image choice (low bits); bit 7: resize the image first
//   [3 bytes]   with bit 7: the new size, modulo twice the image's size
//   then        patches of 3 offset bytes, 1 length byte and that many
//               bytes, written at the offset modulo the image's size.
// On failure the handle keeps the database and the cache it had; on
// success the loaded database answers queries (or fails them cleanly).
// One handle serves every input, reset first to a valid image.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <ledgrove/audit.h>

#include "capi/audit_handle.h"
#include "engine/audit_engine.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/state_dump.h"

namespace {

const char kLedger[] =
    "entry_id,emp_code,dept,category,period,amount,note\n"
    "E1,EMP1,ENG,MEAL,2026-01,45.10,lunch\n"
    "E2,EMP2,RND,TRAVEL,2026-01,2800.00,\"trip, two days\"\n"
    "E3,EMP3,FIN\n"
    "E4,EMP4,HR,SALARY,2026-02,25000.00,pay\n";

std::vector<std::vector<uint8_t>> g_images;

std::vector<uint8_t> image_of(const char* sql, const std::string& ledger) {
  ledgrove::AuditEngine engine(nullptr, nullptr);
  if (!ledger.empty()) {
    engine.load_csv(reinterpret_cast<const uint8_t*>(ledger.data()), static_cast<uint32_t>(ledger.size()), true);
  }
  if (sql != nullptr) engine.exec_sql(sql);
  return engine.export_db_bytes();
}

std::string generated_ledger(int rows) {
  std::string csv = "entry_id,emp_code,dept,category,period,amount,note\n";
  static const char* const depts[] = {"ENG", "FIN", "HR", "IT", "LEGAL", "OPS", "PEOPLE", "RND"};
  static const char* const categories[] = {"TRAVEL", "MEAL", "SALARY", "BONUS", "LODGING"};
  for (int i = 0; i < rows; ++i) {
    csv += "G" + std::to_string(i) + ",EMP" + std::to_string(i % 97) + "," + depts[i % 8] + "," +
           categories[i % 5] + ",2026-0" + std::to_string(1 + i % 9) + "," + std::to_string(i * 37 % 500000) +
           "." + std::to_string(10 + i % 90) + "," + std::string(static_cast<size_t>(i % 24), 'n') + "\n";
  }
  return csv;
}

void make_images() {
  g_images.push_back(image_of(nullptr, kLedger));
  g_images.push_back(image_of(nullptr, ""));
  g_images.push_back(image_of("CREATE TABLE t(x); INSERT INTO t VALUES (1),('a'),(2.5);", ""));
  g_images.push_back(image_of(nullptr, generated_ledger(200)));
  // Amounts of every storage class, and an index of its own.
  g_images.push_back(image_of(
      "CREATE TABLE expenses(amount_cents, extra); CREATE INDEX e_extra ON expenses(extra);"
      "INSERT INTO expenses VALUES (1,'a'),(2.75,'b'),('x','c'),(NULL,'d'),(x'00ff','e'),"
      "(9223372036854775807,'f'),(-9223372036854775808,'g');",
      ""));
}

uint32_t read24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }

std::vector<uint8_t> patched_image(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image = g_images[data[0] % g_images.size()];
  size_t at = 1;
  if ((data[0] & 0x80) && size >= 4) {
    image.resize(read24(data + 1) % (2 * image.size()), 0);
    at = 4;
  }
  while (at + 4 <= size && !image.empty()) {
    const uint32_t offset = read24(data + at) % image.size();
    size_t length = data[at + 3];
    at += 4;
    length = std::min({length, size - at, image.size() - offset});
    std::memcpy(image.data() + offset, data + at, length);
    at += length;
  }
  return image;
}

// The loaded database answers queries, and a merge into it is all or
// nothing: a failed merge leaves the database's bytes and the cache as
// they were. Bytes are compared, not rows read back, because the rows of
// a damaged page can read differently once the page is loaded again; a
// first version of this check showed it. A merge first creates the tables
// the image lacks, outside its transaction, and keeps them when it fails;
// they are created here beforehand, so that the bytes compared are those
// the transaction must leave. When that script fails on a damaged schema,
// the merge runs it again and may write again what it wrote; then only the
// failure itself is checked.
void exercise(AuditHandle* h) {
  audit_query_dept_totals_json(h);
  const char* verdict = audit_query_sql_json(h, "PRAGMA integrity_check;");
  const bool intact = verdict != nullptr &&
                      std::string(verdict) == "{\"columns\":[\"integrity_check\"],\"rows\":[[\"ok\"]]}";
  audit_query_total_cents(h);
  const int64_t rows = audit_query_row_count(h);
  audit_sum_row_cents_fast(h);
  // A database that passes its integrity check has one cache entry per row.
  if (intact) FUZZ_CHECK(rows >= 0 && audit_row_cents_count(h) == static_cast<size_t>(rows));

  bool schema_made = true;
  try {
    h->engine.ensure_schema();
  } catch (const ledgrove::AuditError&) {
    schema_made = false;
  }
  const std::vector<uint8_t> bytes = schema_made ? h->engine.export_db_bytes() : std::vector<uint8_t>();
  const std::vector<int64_t> cache = fuzzing::row_cents(h);
  const int rc = audit_load_csv(h, reinterpret_cast<const uint8_t*>(kLedger), sizeof kLedger - 1, 0, nullptr);
  if (rc == 0) return;
  FUZZ_CHECK(rc == AUDIT_E_SQLITE && audit_last_error(h)[0] != '\0');
  FUZZ_CHECK(fuzzing::row_cents(h) == cache);
  if (schema_made) FUZZ_CHECK(h->engine.export_db_bytes() == bytes);
  if (intact) FUZZ_CHECK(audit_query_row_count(h) == rows);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_images();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<uint8_t> image = patched_image(data, size);

  static AuditHandle* const h = audit_create(nullptr, nullptr);
  FUZZ_CHECK(h != nullptr);
  // A known database, cache and last error before the load under test.
  // A failed load must leave the first image in place (checked below), so
  // it is loaded again only after a load succeeded.
  static bool holds_first = false;
  if (!holds_first) {
    FUZZ_CHECK(audit_load_db_bytes(h, g_images[0].data(), static_cast<uint32_t>(g_images[0].size())) == 0);
    holds_first = true;
  }
  FUZZ_CHECK(audit_load_db_bytes(h, nullptr, 0) == AUDIT_E_MISSING_INPUT);
  static const std::string before = fuzzing::dump_state(h);
  static const std::vector<int64_t> cache = fuzzing::row_cents(h);

  const int rc = audit_load_db_bytes(h, image.empty() ? nullptr : image.data(), static_cast<uint32_t>(image.size()));
  if (rc == 0) {
    holds_first = false;
    exercise(h);
  } else {
    FUZZ_CHECK(rc == AUDIT_E_MISSING_INPUT || rc == AUDIT_E_SQLITE);
    FUZZ_CHECK(rc == AUDIT_E_MISSING_INPUT || std::string(audit_last_error(h)) != "empty .db buffer");
    FUZZ_CHECK(fuzzing::dump_state(h) == before);
    FUZZ_CHECK(fuzzing::row_cents(h) == cache);
    FUZZ_CHECK(audit_query_row_count(h) == 3);
  }
  FUZZ_CHECK(audit_active_instances() == 1);
  return 0;
}
