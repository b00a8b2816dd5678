/* audit_import_ledger from strict C99: two imports into one database file
 * (a replacing one, then an appending one), a rejected ledger and wrong
 * arguments, each read back from the trail's tables.
 *
 * Usage: import_ledger_c_test <scratch database path> */
#define C_CHECK_NAME "import_ledger_c_test"

#include <ledgrove/audit.h>

#include <stdio.h>
#include <string.h>

#include "c_check.h"

/* Passes a C string as the ledger bytes; its length excludes the terminator. */
static int64_t import(AuditHandle *h, const char *text, const char *name, int flags,
                      AuditLoadResult *out) {
  return audit_import_ledger(h, (const uint8_t *)text, (uint32_t)strlen(text), name, flags, out);
}

#define HEADER "entry_id,emp_code,dept,category,period,amount,note\n"

int main(int argc, char **argv) {
  AuditHandle *h;
  AuditLoadResult out;
  if (argc < 2) return 2;
  /* Starting without a database file makes the first import get id 1. */
  remove(argv[1]);
  h = audit_create(argv[1], NULL);
  if (h == NULL) return 2;

  /* Fills out with a known byte pattern so that any field the call does not write stays
     recognisable. */
  memset(&out, 0xAB, sizeof out);
  /* The second data row has only three fields, so it counts as a bad-column row: total 2, valid 1. */
  check(import(h, HEADER "A1,E1,ENG,MEAL,2026-01,10.00,n\nA2,E1,ENG\n", "one.csv", 0, &out) == 1,
        "first import is import 1");
  check(out.total_rows == 2 && out.valid_rows == 1 && out.bad_col_rows == 1 && out.reserved == 0,
        "counts of the first import");
  /* Appends A1 again, now for E2; the trail records it as a DUPLICATE_ID row that replaced import
     1's E1 row, and expense_imports ties A1 to import 2. */
  check(import(h, HEADER "A1,E2,ENG,MEAL,2026-01,12.00,n\n", "two.csv",
               AUDIT_IMPORT_APPEND | AUDIT_IMPORT_FORCED, NULL) == 2,
        "second import is import 2");

  memset(&out, 0xAB, sizeof out);
  /* The rejected import adds no trail row, so the imports table still lists only imports 1 and 2. */
  check(import(h, HEADER "A9,E1,ENG,MEAL,2026-01,-1.00,n\n", "bad.csv", 0, &out) == AUDIT_E_POLICY,
        "a negative amount fails the import");
  check(out.total_rows == 0xABABABABu, "a failed import leaves *out unwritten");
  /* The amount -1.00 is -100 cents, and the message must contain that number. */
  check(strstr(audit_last_error(h), "-100") != NULL, "the failure's message");
  /* Flag 4 is neither of the known bits. */
  check(import(h, HEADER, "x.csv", 4, NULL) == AUDIT_E_MISSING_INPUT, "unknown flags");
  check(audit_import_ledger(NULL, NULL, 0, NULL, 0, NULL) == AUDIT_E_MISSING_INPUT, "null handle");
  /* Null data with a length of 5 fails at once. */
  check(audit_import_ledger(h, NULL, 5, "x", 0, NULL) == AUDIT_E_MISSING_INPUT, "null data");

  check_text(audit_query_sql_json(h, "SELECT import_id, ledger_name, mode, forced, rows_read, "
                                     "replaced_earlier FROM imports ORDER BY import_id;"),
             "{\"columns\":[\"import_id\",\"ledger_name\",\"mode\",\"forced\",\"rows_read\","
             "\"replaced_earlier\"],\"rows\":[[1,\"one.csv\",\"replace\",0,2,0],"
             "[2,\"two.csv\",\"append\",1,1,1]]}",
             "imports");
  check_text(audit_query_sql_json(h, "SELECT import_id, row_number, reason, replaced_import_id, "
                                     "replaced_emp_code FROM rows_not_stored ORDER BY 1, 2;"),
             "{\"columns\":[\"import_id\",\"row_number\",\"reason\",\"replaced_import_id\","
             "\"replaced_emp_code\"],\"rows\":[[1,2,\"BAD_COLS\",null,null],"
             "[2,1,\"DUPLICATE_ID\",1,\"E1\"]]}",
             "rows not stored");
  check_text(audit_query_sql_json(h, "SELECT entry_id, import_id FROM expense_imports;"),
             "{\"columns\":[\"entry_id\",\"import_id\"],\"rows\":[[\"A1\",2]]}", "stored rows");
  audit_destroy(h);
  /* Deletes the scratch database file so the next run starts fresh. */
  remove(argv[1]);
  return check_summary();
}
