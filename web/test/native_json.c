/* The native library's answers, for comparison with the module's:
 *   native_json import LEDGER POLICY DB SQL...  imports into the file DB
 *   native_json load IMAGE SQL...               loads the image file
 *   native_json check LEDGER POLICY             prints the ledger check's JSON only
 *   native_json trail POLICY DB LEDGER... -- SQL...
 *                                               imports each LEDGER in turn through the
 *                                               audit trail, appending, named as given
 * then prints the department JSON and each SQL's read-only JSON text, one a line.
 * Exits 1 with the library's message on standard error on any failure. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ledgrove/audit.h>

static unsigned char *read_file(const char *path, long *len) {
  FILE *f = fopen(path, "rb");
  unsigned char *data;
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  *len = ftell(f);
  fseek(f, 0, SEEK_SET);
  data = malloc((size_t)*len + 1);
  if (data != NULL && fread(data, 1, (size_t)*len, f) != (size_t)*len) {
    free(data);
    data = NULL;
  }
  fclose(f);
  return data;
}

static int fail(AuditHandle *h, const char *what) {
  fprintf(stderr, "native_json: %s: %s\n", what, audit_last_error(h));
  audit_destroy(h);
  return 1;
}

int main(int argc, char **argv) {
  AuditHandle *h;
  unsigned char *data;
  long len = 0;
  int first_sql, i;
  const char *text;
  if (argc >= 5 && strcmp(argv[1], "import") == 0) {
    h = audit_create(argv[4], NULL);
    if (h == NULL) return fail(h, "open");
    if (audit_load_policy_fopen(h, argv[3]) < 0) return fail(h, "policy");
    data = read_file(argv[2], &len);
    if (data == NULL || audit_load_csv(h, data, (uint32_t)len, 1, NULL) != 0) return fail(h, "import");
    first_sql = 5;
  } else if (argc >= 5 && strcmp(argv[1], "trail") == 0) {
    h = audit_create(argv[3], NULL);
    if (h == NULL) return fail(h, "open");
    if (audit_load_policy_fopen(h, argv[2]) < 0) return fail(h, "policy");
    data = NULL;
    for (i = 4; i < argc && strcmp(argv[i], "--") != 0; i++) {
      data = read_file(argv[i], &len);
      if (data == NULL || audit_import_ledger(h, data, (uint32_t)len, argv[i], AUDIT_IMPORT_APPEND, NULL) <= 0) {
        return fail(h, argv[i]);
      }
      free(data);
      data = NULL;
    }
    first_sql = i + 1;
  } else if (argc >= 3 && strcmp(argv[1], "load") == 0) {
    h = audit_create(NULL, NULL);
    data = read_file(argv[2], &len);
    if (data == NULL || audit_load_db_bytes(h, data, (uint32_t)len) != 0) return fail(h, "load");
    first_sql = 3;
  } else if (argc == 4 && strcmp(argv[1], "check") == 0) {
    h = audit_create(NULL, NULL);
    if (audit_load_policy_fopen(h, argv[3]) < 0) return fail(h, "policy");
    data = read_file(argv[2], &len);
    text = data != NULL ? audit_check_ledger_json(h, data, (uint32_t)len, NULL) : NULL;
    if (text == NULL) return fail(h, "check");
    puts(text);
    free(data);
    audit_destroy(h);
    return 0;
  } else {
    fprintf(stderr, "usage: native_json import LEDGER POLICY DB SQL... | load IMAGE SQL... | check LEDGER POLICY"
                    " | trail POLICY DB LEDGER... -- SQL...\n");
    return 2;
  }
  free(data);
  text = audit_query_dept_totals_json(h);
  if (text == NULL) return fail(h, "departments");
  puts(text);
  for (i = first_sql; i < argc; i++) {
    text = audit_query_json(h, argv[i], NULL, 0);
    if (text == NULL) return fail(h, argv[i]);
    puts(text);
  }
  audit_destroy(h);
  return 0;
}
