// Loads the image named by argv[1] through the C interface of the shared
// library and checks what it reads back.
#include <ledgrove/audit.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: capi_consumer <image path>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  // If the file cannot be opened the stream yields nothing and image is left empty; there is no
  // separate check, so that case goes straight to audit_load_db_bytes.
  const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), {}};

  AuditHandle* h = audit_create(nullptr, nullptr);
  if (h == nullptr) return 1;
  int failures = 0;
  if (audit_load_db_bytes(h, image.data(), static_cast<uint32_t>(image.size())) != 0) {
    std::fprintf(stderr, "capi_consumer: load failed: %s\n", audit_last_error(h));
    ++failures;
  } else if (audit_row_cents_count(h) != 3 || audit_sum_row_cents_fast(h) != 523000 ||
             audit_query_total_cents(h) != 523000) {
    std::fprintf(stderr, "capi_consumer: unexpected amounts\n");
    ++failures;
  } else {
    const char* json = audit_query_sql_json(
        h, "SELECT dept, policy_flag FROM expenses WHERE policy_flag != 'OK';");
    // Exactly one non-OK row is expected, ENG's, although RND has the same 2600.00 travel amount.
    const std::string want = R"({"columns":["dept","policy_flag"],"rows":[["ENG","OVER_TRAVEL"]]})";
    if (json == nullptr || want != json) {
      // A null json means the query failed, so the handle's last error is printed in its place.
      std::fprintf(stderr, "capi_consumer: SQL JSON %s\n", json != nullptr ? json : audit_last_error(h));
      ++failures;
    }
  }
  audit_destroy(h);
  if (failures == 0) std::printf("capi_consumer: ok\n");
  return failures == 0 ? 0 : 1;
}
