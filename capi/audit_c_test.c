/* Checks that <ledgrove/audit.h> compiles as strict C99 beside
 * <ledgrove/csv.h>, and that a C caller can import a ledger, read the JSON
 * results and load a database image written by the sqlite3 shell.
 *
 * Usage: audit_c_test <path of the shell-made image> */
#define C_CHECK_NAME "audit_c_test"

#include <ledgrove/audit.h>
#include <ledgrove/csv.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_check.h"

/* Four data rows. A2's note is quoted around a comma, and B2 has only four fields, so it is a bad
   row. */
static const char kLedger[] =
    "entry_id,emp_code,dept,category,period,amount,note\n"
    "A1,E1,ENG,MEAL,2026-01,10.00,lunch\n"
    "A2,E2,ENG,MEAL,2026-01,20.00,\"dinner, late\"\n"
    "B1,E3,FIN,MEAL,2026-01,5.00,coffee\n"
    "B2,E4,FIN,MEAL\n";
/* Two keys, so audit_load_policy_text is expected to return 2. */
static const char kPolicy[] = "MIN_RATE_CENTS=0\nMEAL_MAX_CENTS=1500\n";

static void test_import_and_json(AuditHandle *h) {
  AuditLoadResult out;
  char expected[256];

  /* Filling the result with 0xAB shows any field the import leaves unwritten; reserved must come
     back as 0. */
  memset(&out, 0xAB, sizeof out);
  check(audit_load_policy_text(h, kPolicy, (uint32_t)strlen(kPolicy)) == 2, "policy text");
  check(audit_load_csv(h, bytes(kLedger), (uint32_t)strlen(kLedger), 1, &out) == 0, "import");
  /* B2 counts only in total_rows. Of the three valid rows, A2 at 2000 cents breaks the 1500 meal
     limit, and 1000 + 2000 + 500 gives the 3500 sum. */
  check(out.total_rows == 4 && out.valid_rows == 3 && out.bad_col_rows == 1, "row counts");
  check(out.quoted_comma_rows == 1 && out.policy_violations == 1, "flags");
  check(out.reserved == 0 && out.sum_cents == 3500 && out.max_cents == 2000, "sums");

  /* Department codes of the CSV layer name the departments of the JSON. */
  snprintf(expected, sizeof expected,
          "[{\"dept\":\"%s\",\"rows\":2,\"sum_cents\":3000,\"violations\":1},"
          "{\"dept\":\"%s\",\"rows\":1,\"sum_cents\":500,\"violations\":0}]",
          csv_dept_name((uint32_t)csv_match_dept(bytes("ENG"), 3)),
          csv_dept_name((uint32_t)csv_match_dept(bytes("FIN"), 3)));
  /* ENG holds A1 and A2, 3000 cents with A2's violation; FIN holds only B1's 500, since B2 was not
     stored. */
  check_text(audit_query_dept_totals_json(h), expected, "department JSON");
  /* The quoted note comes back without its CSV quotes. */
  check_text(audit_query_sql_json(h, "SELECT entry_id, note FROM expenses WHERE dept = 'ENG' "
                                     "ORDER BY entry_id;"),
             "{\"columns\":[\"entry_id\",\"note\"],\"rows\":[[\"A1\",\"lunch\"],"
             "[\"A2\",\"dinner, late\"]]}",
             "SQL JSON");
  check(audit_query_total_cents(h) == 3500 && audit_query_row_count(h) == 3, "totals");
  /* A failing query returns NULL and leaves SQLite's message as the last error. */
  check(audit_query_sql_json(h, "SELECT nope FROM expenses;") == NULL, "bad SQL gives NULL");
  check_text(audit_last_error(h), "no such column: nope", "bad SQL message");
}

/* Returns a malloc'd copy of the whole file, or NULL for a missing, empty or short-read file; len
   is set only on success. */
static uint8_t *read_file(const char *path, uint32_t *len) {
  FILE *f = fopen(path, "rb");
  uint8_t *data = NULL;
  long size;
  if (f == NULL) return NULL;
  if (fseek(f, 0, SEEK_END) == 0 && (size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0) {
    data = (uint8_t *)malloc((size_t)size);
    if (data != NULL && fread(data, 1, (size_t)size, f) == (size_t)size) {
      *len = (uint32_t)size;
    } else {
      free(data);
      data = NULL;
    }
  }
  fclose(f);
  return data;
}

static void test_shell_image(AuditHandle *h, const char *path) {
  /* The amounts in the order audit_row_cents_ptr must list them: rowid order rather than sorted
     order. */
  static const int64_t kRowidOrder[3] = {4200, 300001, 1800};
  uint32_t len = 0;
  uint8_t *image = read_file(path, &len);
  const int64_t *cents;

  check(image != NULL, "read the shell-made image");
  if (image == NULL) return;
  check(audit_load_db_bytes(h, image, len) == 0, "load the shell-made image");
  free(image); /* the handle keeps its own copy */

  cents = audit_row_cents_ptr(h);
  check(audit_row_cents_count(h) == 3 && cents != NULL &&
            memcmp(cents, kRowidOrder, sizeof kRowidOrder) == 0,
        "row cents in rowid order");
  /* 4200 + 300001 + 1800 = 306001. */
  check(audit_sum_row_cents_fast(h) == 306001 && audit_query_total_cents(h) == 306001,
        "fast sum equals the total");
  /* IT holds the single 300001 row, so OPS holds the other two: 4200 + 1800 = 6000. */
  check_text(audit_query_dept_totals_json(h),
             "[{\"dept\":\"IT\",\"rows\":1,\"sum_cents\":300001,\"violations\":1},"
             "{\"dept\":\"OPS\",\"rows\":2,\"sum_cents\":6000,\"violations\":0}]",
             "department JSON of the image");

  /* A refused load returns -1 and must keep the image already loaded, as the row count below
     shows. */
  check(audit_load_db_bytes(h, NULL, 0) == -1, "null image");
  check_text(audit_last_error(h), "empty .db buffer", "null image message");
  check(audit_query_row_count(h) == 3, "image kept after a refused load");
}

int main(int argc, char **argv) {
  /* Counts are compared with this starting value rather than with 0. */
  int before = audit_active_instances();
  AuditHandle *h;

  if (argc != 2) {
    fprintf(stderr, "usage: audit_c_test <sqlite3 shell image>\n");
    return 2;
  }
  /* SQLite version strings begin with its major version, 3. */
  check(audit_sqlite_version() != NULL && audit_sqlite_version()[0] == '3', "SQLite version");
  check_text(audit_last_error(NULL), "null AuditHandle", "null handle text");

  h = audit_create(NULL, NULL);
  check(h != NULL && audit_active_instances() == before + 1, "create");
  if (h != NULL) {
    check_text(audit_last_error(h), "", "no failure yet");
    test_import_and_json(h);
    test_shell_image(h, argv[1]);
    audit_destroy(h);
  }
  check(audit_active_instances() == before, "destroy");

  return check_summary();
}
