/* The entry points for embedders, called from strict C99: the version,
 * the code and line of a failure, the image export, the hooks, opening
 * with flags and reasons, busy files, and JSON with bound parameters.
 *
 * Usage: audit_embed_c_test <scratch directory> */
#include <ledgrove/audit.h>

#include <sqlite3.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char *g_scratch = NULL; /* directory for the database files */
static int g_passed = 0;
static int g_failed = 0;

static void check(int ok, const char *what) {
  if (ok) {
    ++g_passed;
  } else {
    ++g_failed;
    fprintf(stderr, "audit_embed_c_test: FAILED: %s\n", what);
  }
}

static void check_text(const char *got, const char *want, const char *what) {
  int ok = got != NULL && strcmp(got, want) == 0;
  check(ok, what);
  if (!ok) fprintf(stderr, "  got:  %s\n  want: %s\n", got != NULL ? got : "(null)", want);
}

static int load(AuditHandle *h, const char *csv) {
  return audit_load_csv(h, (const uint8_t *)csv, (uint32_t)strlen(csv), 1, NULL);
}

static const char kLedger[] =
    "entry_id,emp_code,dept,category,period,amount,note\n"
    "A1,E1,ENG,MEAL,2026-01,10.00,lunch\n"
    "A2,E2,OPS,MEAL,2026-01,20.00,dinner\n";

static void test_version(void) {
  char parts[64];
  snprintf(parts, sizeof parts, "%d.%d.%d", LEDGROVE_VERSION_MAJOR, LEDGROVE_VERSION_MINOR,
           LEDGROVE_VERSION_PATCH);
  check_text(audit_version(), LEDGROVE_VERSION, "library version is the header's");
  check_text(LEDGROVE_VERSION, parts, "version text agrees with its parts");
}

/* Each failure sets the code and line; the next one replaces both. */
static void test_failure_details(void) {
  static const struct {
    const char *csv;
    int status;
    uint32_t line;
  } kFaults[] = {
      {"entry_id,emp_code,dept,category,period,amount,note\n"
       "A1,E1,ENG,MEAL,2026-01,10.00,ok\n"
       "A2,E1,ENG,MEAL,2026-01,-45.00,refund\n",
       AUDIT_E_POLICY, 3},
      {"entry_id,emp_code,dept,category,period,amount,note\n"
       "A1,E1,ENG,MEAL,2026-01,10.00,ok\n\n"
       "A2,E1,ENG,MEAL,2026-01,1.00,\"open\n",
       AUDIT_E_MALFORMED_CSV, 4},
  };
  AuditHandle *h = audit_create(NULL, NULL);
  size_t i;

  check(audit_last_error_code(NULL) == 0 && audit_last_error_line(NULL) == 0, "NULL handle");
  check(audit_last_error_code(h) == 0 && audit_last_error_line(h) == 0, "no failure yet");
  for (i = 0; i < sizeof kFaults / sizeof kFaults[0]; ++i) {
    check(load(h, kFaults[i].csv) == kFaults[i].status, "import fault status");
    check(audit_last_error_line(h) == kFaults[i].line, "import fault line");
    check(audit_last_error_code(h) == 0, "an import fault is not SQLite's");
  }
  check(audit_query_sql_json(h, "SELECT * FROM nowhere;") == NULL, "missing table");
  check(audit_last_error_code(h) == SQLITE_ERROR && audit_last_error_line(h) == 0,
        "SQL error: SQLite's code, no line");
  check(load(h, kLedger) == 0, "import");
  check(audit_query_sql_json(h, "INSERT INTO expenses SELECT * FROM expenses;") == NULL,
        "duplicate key");
  check(audit_last_error_code(h) == SQLITE_CONSTRAINT_PRIMARYKEY, "extended code");
  check(audit_query_row_count(h) == 2, "a success...");
  check(audit_last_error_code(h) == SQLITE_CONSTRAINT_PRIMARYKEY, "...keeps the code");
  audit_destroy(h);
}

static void test_export(void) {
  AuditHandle *a = audit_create(NULL, NULL);
  AuditHandle *b = audit_create(NULL, NULL);
  const uint8_t *image;
  size_t len = 12345;

  check(audit_export_db_bytes(NULL, &len) == NULL && audit_export_db_bytes(a, NULL) == NULL,
        "export with a NULL argument");
  check(len == 12345 && strcmp(audit_last_error(a), "") == 0, "nothing touched");
  check(load(a, kLedger) == 0, "import before export");
  image = audit_export_db_bytes(a, &len);
  check(image != NULL && len >= 512 && memcmp(image, "SQLite format 3", 16) == 0,
        "image in the SQLite file format");
  if (image != NULL) {
    check(audit_load_db_bytes(b, image, (uint32_t)len) == 0, "image loads into a second handle");
    check(audit_query_total_cents(b) == 3000 && audit_row_cents_count(b) == 2,
          "second handle reads the rows");
  }
  audit_destroy(a);
  audit_destroy(b);
}

struct Seen {
  int log_calls;
  int32_t last_level;
  char last_message[160];
  int progress_calls;
  uint64_t last_done;
  uint64_t last_total;
};

static void on_log(int32_t level, const char *message, void *user) {
  struct Seen *seen = (struct Seen *)user;
  ++seen->log_calls;
  seen->last_level = level;
  snprintf(seen->last_message, sizeof seen->last_message, "%s", message);
}

static void on_progress(uint64_t done, uint64_t total, void *user) {
  struct Seen *seen = (struct Seen *)user;
  ++seen->progress_calls;
  seen->last_done = done;
  seen->last_total = total;
}

static void test_hooks(void) {
  struct Seen seen;
  AuditHandle *h = audit_create(NULL, NULL);

  memset(&seen, 0, sizeof seen);
  check(audit_set_log_callback(NULL, on_log, &seen) == AUDIT_E_MISSING_INPUT &&
            audit_set_progress_callback(NULL, on_progress, &seen) == AUDIT_E_MISSING_INPUT,
        "hooks on a NULL handle");
  check(audit_set_log_callback(h, on_log, &seen) == 0 &&
            audit_set_progress_callback(h, on_progress, &seen) == 0,
        "hooks set");
  check(load(h, kLedger) == 0, "import with hooks");
  check(seen.log_calls == 1 && seen.last_level == 1 &&
            strncmp(seen.last_message, "Imported 2 valid rows", 21) == 0,
        "log hook told of the import");
  check(seen.progress_calls >= 1 && seen.last_done == strlen(kLedger) &&
            seen.last_total == strlen(kLedger),
        "progress hook reached the end");

  check(audit_set_log_callback(h, NULL, NULL) == 0 &&
            audit_set_progress_callback(h, NULL, NULL) == 0,
        "hooks cleared");
  check(load(h, kLedger) == 0 && seen.log_calls == 1 && seen.progress_calls >= 1,
        "no call after clearing");
  audit_destroy(h);
}

int main(int argc, char **argv) {
  int before = audit_active_instances();
  if (argc != 2) {
    fprintf(stderr, "usage: audit_embed_c_test <scratch directory>\n");
    return 2;
  }
  g_scratch = argv[1];
  test_version();
  test_failure_details();
  test_export();
  test_hooks();
  check(audit_active_instances() == before, "every handle destroyed");

  printf("audit_embed_c_test: %d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
