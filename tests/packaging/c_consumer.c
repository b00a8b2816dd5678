/* A C99 program built against an installed prefix with
 * `pkg-config --cflags --libs ledgrove`: both public C headers, one import,
 * one JSON read, the library's version against the header's. Prints
 * "c_consumer: ok" and exits 0 when all is well. */
#include <ledgrove/audit.h>
#include <ledgrove/csv.h>

#include <stdio.h>
#include <string.h>

static const char kLedger[] =
    "entry_id,emp_code,dept,category,period,amount,note\n"
    "A1,E1,ENG,TRAVEL,2026-01,120.50,train\n"
    "A2,E2,OPS,MEAL,2026-01,30.00,lunch\n";

static int fail(const char *what, AuditHandle *h) {
  fprintf(stderr, "c_consumer: %s failed: %s\n", what, audit_last_error(h));
  audit_destroy(h);
  return 1;
}

int main(void) {
  int64_t cents = 0;
  AuditLoadResult result;
  const char *json;
  AuditHandle *h;

  if (csv_parse_cents((const uint8_t *)"120.50", 6, &cents) != 0 || cents != 12050) {
    fprintf(stderr, "c_consumer: csv_parse_cents gave %lld\n", (long long)cents);
    return 1;
  }
  h = audit_create(NULL, NULL);
  if (h == NULL) return fail("audit_create", h);
  if (audit_load_csv(h, (const uint8_t *)kLedger, (uint32_t)strlen(kLedger), 1, &result) != 0)
    return fail("audit_load_csv", h);
  if (result.valid_rows != 2 || result.sum_cents != 15050) return fail("import summary", h);
  json = audit_query_dept_totals_json(h);
  if (json == NULL ||
      strcmp(json, "[{\"dept\":\"ENG\",\"rows\":1,\"sum_cents\":12050,\"violations\":0},"
                   "{\"dept\":\"OPS\",\"rows\":1,\"sum_cents\":3000,\"violations\":0}]") != 0)
    return fail("department JSON", h);
  audit_destroy(h);
  if (strcmp(audit_version(), LEDGROVE_VERSION) != 0) {
    fprintf(stderr, "c_consumer: library %s, header %s\n", audit_version(), LEDGROVE_VERSION);
    return 1;
  }
  printf("c_consumer: ok (ledgrove %s, SQLite %s)\n", audit_version(), audit_sqlite_version());
  return 0;
}
