/* The entry points for embedders, called from strict C99: the version,
 * the code and line of a failure, the image export, the hooks, opening
 * with flags and reasons, busy files, and JSON with bound parameters.
 *
 * Usage: audit_embed_c_test <scratch directory> */
#define _POSIX_C_SOURCE 200112L

#define C_CHECK_NAME "audit_embed_c_test"

#include <ledgrove/audit.h>

#include <pthread.h>
#include <sqlite3.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "c_check.h"

/* Set once by main before any test runs. */
static const char *g_scratch = NULL; /* directory for the database files */

/* Writes <scratch>/<name> into buffer and returns it, so the call can serve as an argument. */
static const char *path_in_scratch(char *buffer, size_t size, const char *name) {
  snprintf(buffer, size, "%s/%s", g_scratch, name);
  return buffer;
}

static int contains(const char *text, const char *part) { return strstr(text, part) != NULL; }

/* Imports with replace set and without a result struct. */
static int load(AuditHandle *h, const char *csv) {
  return audit_load_csv(h, (const uint8_t *)csv, (uint32_t)strlen(csv), 1, NULL);
}

/* Two rows in different departments, 1000 + 2000 = 3000 cents. */
static const char kLedger[] =
    "entry_id,emp_code,dept,category,period,amount,note\n"
    "A1,E1,ENG,MEAL,2026-01,10.00,lunch\n"
    "A2,E2,OPS,MEAL,2026-01,20.00,dinner\n";

/* The version text must match both the library's answer and its three numeric parts joined with
   dots. */
static void test_version(void) {
  char parts[64];
  snprintf(parts, sizeof parts, "%d.%d.%d", LEDGROVE_VERSION_MAJOR, LEDGROVE_VERSION_MINOR,
           LEDGROVE_VERSION_PATCH);
  check_text(audit_version(), LEDGROVE_VERSION, "library version is the header's");
  check_text(LEDGROVE_VERSION, parts, "version text agrees with its parts");
  check(audit_sqlite_threadsafe() == sqlite3_threadsafe(), "SQLite's threading mode");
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
  /* Import faults carry a line but no SQLite code, while the SQL error below carries SQLite's code
     and no line. */
  for (i = 0; i < sizeof kFaults / sizeof kFaults[0]; ++i) {
    check(load(h, kFaults[i].csv) == kFaults[i].status, "import fault status");
    check(audit_last_error_line(h) == kFaults[i].line, "import fault line");
    check(audit_last_error_code(h) == 0, "an import fault is not SQLite's");
  }
  check(audit_query_sql_json(h, "SELECT * FROM nowhere;") == NULL, "missing table");
  check(audit_last_error_code(h) == SQLITE_ERROR && audit_last_error_line(h) == 0,
        "SQL error: SQLite's code, no line");
  check(load(h, kLedger) == 0, "import");
  /* Copying the table onto itself repeats every primary key, which gives SQLite's extended
     constraint code rather than plain SQLITE_CONSTRAINT. */
  check(audit_query_sql_json(h, "INSERT INTO expenses SELECT * FROM expenses;") == NULL,
        "duplicate key");
  check(audit_last_error_code(h) == SQLITE_CONSTRAINT_PRIMARYKEY, "extended code");
  /* A successful call must not clear the code left by the last failure. */
  check(audit_query_row_count(h) == 2, "a success...");
  check(audit_last_error_code(h) == SQLITE_CONSTRAINT_PRIMARYKEY, "...keeps the code");
  audit_destroy(h);
}

static void test_export(void) {
  AuditHandle *a = audit_create(NULL, NULL);
  AuditHandle *b = audit_create(NULL, NULL);
  const uint8_t *image;
  /* Preset so the check below can tell that a refused export left len alone. */
  size_t len = 12345;

  check(audit_export_db_bytes(NULL, &len) == NULL && audit_export_db_bytes(a, NULL) == NULL,
        "export with a NULL argument");
  check(len == 12345 && strcmp(audit_last_error(a), "") == 0, "nothing touched");
  check(load(a, kLedger) == 0, "import before export");
  image = audit_export_db_bytes(a, &len);
  /* A SQLite file begins with these 16 bytes, including the terminating zero, and 512 is SQLite's
     smallest page size. */
  check(image != NULL && len >= 512 && memcmp(image, "SQLite format 3", 16) == 0,
        "image in the SQLite file format");
  if (image != NULL) {
    /* The image is loaded into b before a is destroyed, because the pointer refers to a's copy. */
    check(audit_load_db_bytes(b, image, (uint32_t)len) == 0, "image loads into a second handle");
    check(audit_query_total_cents(b) == 3000 && audit_row_cents_count(b) == 2,
          "second handle reads the rows");
  }
  audit_destroy(a);
  audit_destroy(b);
}

/* Records what the two hooks saw; both reach it through the user pointer. */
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
  /* The message is copied, cut to fit the 160-byte buffer. */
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

  /* Zeroed so that every count starts at 0. */
  memset(&seen, 0, sizeof seen);
  check(audit_set_log_callback(NULL, on_log, &seen) == AUDIT_E_MISSING_INPUT &&
            audit_set_progress_callback(NULL, on_progress, &seen) == AUDIT_E_MISSING_INPUT,
        "hooks on a NULL handle");
  check(audit_set_log_callback(h, on_log, &seen) == 0 &&
            audit_set_progress_callback(h, on_progress, &seen) == 0,
        "hooks set");
  check(load(h, kLedger) == 0, "import with hooks");
  /* One import gives exactly one log call at level 1, whose text starts with the 21 characters of
     "Imported 2 valid rows". */
  check(seen.log_calls == 1 && seen.last_level == 1 &&
            strncmp(seen.last_message, "Imported 2 valid rows", 21) == 0,
        "log hook told of the import");
  /* The last progress report has done equal to total, both being the byte length of the ledger. */
  check(seen.progress_calls >= 1 && seen.last_done == strlen(kLedger) &&
            seen.last_total == strlen(kLedger),
        "progress hook reached the end");

  check(audit_set_log_callback(h, NULL, NULL) == 0 &&
            audit_set_progress_callback(h, NULL, NULL) == 0,
        "hooks cleared");
  /* log_calls still at 1 after a second import shows the cleared log hook was not called. */
  check(load(h, kLedger) == 0 && seen.log_calls == 1 && seen.progress_calls >= 1,
        "no call after clearing");
  audit_destroy(h);
}

/* A failure to open is ignored; the case that uses the file then fails its own check. */
static void write_text_file(const char *path, const char *text) {
  FILE *f = fopen(path, "wb");
  if (f != NULL) {
    fputs(text, f);
    fclose(f);
  }
}

/* Every way an open can fail gives its code, a NULL handle and a reason
 * naming the path. */
static void test_open_failures(void) {
  /* Each case gives the target, an optional VFS name, the flags, the expected status and a phrase
     the reason must contain. A NULL name opens the scratch directory itself, and 0x4 is expected
     to be refused as an unknown flag. */
  static const struct {
    const char *name; /* in the scratch directory; NULL for the directory itself */
    const char *vfs;
    int flags;
    int status;
    const char *reason;
  } kCases[] = {
      {"no-such-dir/a.db", NULL, 0, AUDIT_E_SQLITE, "unable to open database file"},
      {"not-a-database.db", NULL, 0, AUDIT_E_SQLITE, "file is not a database"},
      {"not-a-database.db", NULL, AUDIT_OPEN_READONLY, AUDIT_E_SQLITE, "file is not a database"},
      {"missing.db", NULL, AUDIT_OPEN_NOCREATE, AUDIT_E_SQLITE, "unable to open database file"},
      {"missing.db", NULL, AUDIT_OPEN_READONLY, AUDIT_E_SQLITE, "unable to open database file"},
      {NULL, NULL, 0, AUDIT_E_SQLITE, "unable to open database file"},
      {"a.db", "no-such-vfs", 0, AUDIT_E_SQLITE, "no such vfs: no-such-vfs"},
      {"a.db", NULL, 0x4, AUDIT_E_OTHER, "unknown audit_open flags"},
  };
  char path[512];
  char err[256];
  char small[8];
  AuditHandle *h;
  size_t i;

  /* A text file long enough for SQLite to read a header from it and reject it as not a database. */
  write_text_file(path_in_scratch(path, sizeof path, "not-a-database.db"),
                  "entry_id,emp_code,dept,category,period,amount,note\n"
                  "This is a ledger, not a database, and long enough to be read as a header.\n");
  /* missing.db is removed so the NOCREATE and READONLY cases meet a file that does not exist. */
  remove(path_in_scratch(path, sizeof path, "missing.db"));
  for (i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    const char *target = kCases[i].name != NULL ? path_in_scratch(path, sizeof path, kCases[i].name)
                                                : g_scratch;
    /* Set to a non-NULL address so the check below proves audit_open cleared it. */
    h = (AuditHandle *)&h; /* anything but NULL */
    check(audit_open(target, kCases[i].vfs, kCases[i].flags, &h, err, sizeof err) ==
              kCases[i].status,
          "failed open: status");
    check(h == NULL, "failed open: no handle");
    check(contains(err, kCases[i].reason), "failed open: reason");
    /* Only SQLite failures carry the path; the flag refusal's reason is the bare message. */
    if (kCases[i].status == AUDIT_E_SQLITE) check(contains(err, target), "failed open: path");
    /* Prints the reason when it lacks the expected phrase, to show what came instead. */
    if (!contains(err, kCases[i].reason)) fprintf(stderr, "  %s\n", err);
  }
  /* Neither NOCREATE nor READONLY may create the file. */
  check(access(path_in_scratch(path, sizeof path, "missing.db"), F_OK) != 0,
        "NOCREATE made no file");

  check(audit_open(NULL, NULL, 0, NULL, err, sizeof err) == AUDIT_E_MISSING_INPUT, "NULL out");
  /* With an 8-byte buffer filled with x, a length of 7 shows the reason was cut and
     zero-terminated. */
  memset(small, 'x', sizeof small);
  check(audit_open(g_scratch, NULL, 0, &h, small, sizeof small) == AUDIT_E_SQLITE &&
            strlen(small) == sizeof small - 1,
        "reason cut to fit and terminated");
  check(audit_open(g_scratch, NULL, 0, &h, NULL, 0) == AUDIT_E_SQLITE, "no reason buffer");
  /* A NULL path opens an in-memory database, and success leaves the reason empty. */
  check(audit_open(NULL, NULL, 0, &h, err, sizeof err) == 0 && h != NULL && err[0] == '\0',
        "in-memory open");
  check(load(h, kLedger) == 0, "in-memory handle imports");
  audit_destroy(h);
}

/* A read-only handle reads what a writer stored and refuses every write. */
static void test_read_only(void) {
  char path[512];
  char err[256];
  AuditHandle *writer = NULL;
  AuditHandle *reader = NULL;
  const uint8_t *image;
  size_t len = 0;

  path_in_scratch(path, sizeof path, "read-only.db");
  /* The file is removed first, so NOCREATE must fail; the writer then creates it by opening
     without flags. */
  remove(path);
  check(audit_open(path, NULL, AUDIT_OPEN_NOCREATE, &writer, err, sizeof err) == AUDIT_E_SQLITE,
        "NOCREATE before the file exists");
  check(audit_open(path, NULL, 0, &writer, err, sizeof err) == 0, "writer opens");
  check(load(writer, kLedger) == 0, "writer imports");
  audit_destroy(writer);

  check(audit_open(path, NULL, AUDIT_OPEN_READONLY, &reader, err, sizeof err) == 0,
        "read-only open");
  if (reader == NULL) return;
  check(audit_query_total_cents(reader) == 3000, "read-only handle reads");
  /* Each write on the read-only handle must fail with AUDIT_E_SQLITE and SQLITE_READONLY, while
     export still works. */
  check(load(reader, kLedger) == AUDIT_E_SQLITE, "import into a read-only handle");
  check(audit_last_error_code(reader) == SQLITE_READONLY, "import refused as read-only");
  check(audit_query_sql_json(reader, "DELETE FROM expenses;") == NULL &&
            audit_last_error_code(reader) == SQLITE_READONLY,
        "SQL write refused as read-only");
  image = audit_export_db_bytes(reader, &len);
  check(image != NULL && len > 0, "read-only handle exports");
  if (image != NULL) {
    check(audit_load_db_bytes(reader, image, (uint32_t)len) == AUDIT_E_SQLITE &&
              audit_last_error_code(reader) == SQLITE_READONLY,
          "image load refused on a read-only handle");
  }
  /* The refused image load left the two stored rows in place. */
  check(audit_query_row_count(reader) == 2, "read-only handle keeps its file");
  audit_destroy(reader);

  /* NOCREATE succeeds once the file exists. */
  check(audit_open(path, NULL, AUDIT_OPEN_NOCREATE, &writer, err, sizeof err) == 0,
        "NOCREATE on an existing file");
  audit_destroy(writer);
}

/* Monotonic time, so a change of the wall clock cannot skew the measured wait. */
static double seconds_now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Sleeps 200 ms, then commits the holder's transaction; returns NULL on success and the handle
   when COMMIT fails. */
static void *commit_later(void *holder) {
  struct timespec pause = {0, 200 * 1000 * 1000};
  nanosleep(&pause, NULL);
  if (audit_query_sql_json((AuditHandle *)holder, "COMMIT;") == NULL) return holder;
  return NULL;
}

/* One handle holds the file's lock; another fails at once, waits out its
 * timeout, or gets through once the lock is released within it. */
static void test_busy(void) {
  char path[512];
  char err[256];
  AuditHandle *holder = NULL;
  AuditHandle *waiter = NULL;
  AuditHandle *late = NULL;
  pthread_t releaser;
  /* Starts non-NULL so that released == NULL proves commit_later succeeded. */
  void *released = &released;
  double started;

  path_in_scratch(path, sizeof path, "busy.db");
  remove(path);
  check(audit_open(path, NULL, 0, &holder, err, sizeof err) == 0 && load(holder, kLedger) == 0,
        "holder imports");
  check(audit_open(path, NULL, 0, &waiter, err, sizeof err) == 0, "waiter opens");
  if (holder == NULL || waiter == NULL) return;
  /* The holder keeps the file's lock until its COMMIT. */
  check(audit_query_sql_json(holder, "BEGIN EXCLUSIVE;") != NULL, "holder takes the lock");

  /* With no timeout set, the waiter fails at once with SQLITE_BUSY. */
  check(load(waiter, kLedger) == AUDIT_E_SQLITE, "busy without a timeout");
  check(audit_last_error_code(waiter) == SQLITE_BUSY, "SQLITE_BUSY without a timeout");
  /* Opening another handle on the locked file also fails, with SQLite's busy message in the
     reason. */
  check(audit_open(path, NULL, 0, &late, err, sizeof err) == AUDIT_E_SQLITE && late == NULL &&
            contains(err, "database is locked"),
        "opening a locked file says so");

  check(audit_set_busy_timeout(NULL, 100) == AUDIT_E_MISSING_INPUT, "timeout on NULL");
  check(audit_set_busy_timeout(waiter, 150) == 0, "timeout set");
  started = seconds_now();
  check(load(waiter, kLedger) == AUDIT_E_SQLITE && audit_last_error_code(waiter) == SQLITE_BUSY,
        "busy after the timeout");
  /* The 150 ms timeout is checked against 0.14 s, leaving 10 ms of slack. */
  check(seconds_now() - started >= 0.14, "waited for the timeout");

  /* The 10 s timeout outlasts the releasing thread's 200 ms pause, so the waiter's import goes
     through once the holder commits. */
  check(audit_set_busy_timeout(waiter, 10000) == 0, "long timeout set");
  check(pthread_create(&releaser, NULL, commit_later, holder) == 0, "releasing thread");
  check(load(waiter, kLedger) == 0, "import once the lock is released");
  pthread_join(releaser, &released);
  check(released == NULL, "holder committed");
  check(audit_query_row_count(waiter) == 2, "waiter's import stored");
  audit_destroy(holder);
  audit_destroy(waiter);
}

/* audit_query_json refuses what would write or hold the database, binds
 * its parameters, and writes hostile values as valid JSON. */
static void test_query_json(void) {
  /* Each statement is expected to be refused with "statement would write" and no SQLite code. */
  static const char *const kWriting[] = {
      "DELETE FROM expenses;",
      "UPDATE expenses SET amount_cents = 0 RETURNING entry_id;",
      "CREATE TABLE t(x);",
      "BEGIN EXCLUSIVE;",
      "SAVEPOINT s;",
      "ATTACH 'other.db' AS other;",
      "PRAGMA user_version = 7;",
      "PRAGMA table_info(expenses);",
  };
  const char *eng[2];
  const char *none[1];
  const char *json;
  AuditHandle *h = audit_create(NULL, NULL);
  size_t i;

  check(load(h, kLedger) == 0, "import");
  for (i = 0; i < sizeof kWriting / sizeof kWriting[0]; ++i) {
    check(audit_query_json(h, kWriting[i], NULL, 0) == NULL, kWriting[i]);
    check_text(audit_last_error(h), "statement would write", "refusal message");
    check(audit_last_error_code(h) == 0, "a refusal is not SQLite's failure");
  }
  /* Two rows show nothing was deleted or updated, and a failing COMMIT shows that BEGIN and
     SAVEPOINT left no transaction open. */
  check(audit_query_row_count(h) == 2 && audit_query_sql_json(h, "COMMIT;") == NULL,
        "nothing written, no transaction left open");

  eng[0] = "ENG";
  eng[1] = "500";
  /* With ?1 = ENG and ?2 = 500, only A1 matches: its 1000 cents exceed 500, and A2 is in OPS. */
  check_text(audit_query_json(h, "SELECT entry_id, amount_cents FROM expenses "
                                 "WHERE dept = ?1 AND amount_cents > ?2;", eng, 2),
             "{\"columns\":[\"entry_id\",\"amount_cents\"],\"rows\":[[\"A1\",1000]]}",
             "parameters bound");
  /* Bound as a value, this text matches no department, so no rows come back. */
  none[0] = "ENG' OR '1'='1";
  check_text(audit_query_json(h, "SELECT entry_id FROM expenses WHERE dept = ?1;", none, 1),
             "{\"columns\":[\"entry_id\"],\"rows\":[]}", "a parameter is a value, never SQL");
  check_text(audit_query_json(h, "SELECT ?1 IS NULL AS unbound;", NULL, 0),
             "{\"columns\":[\"unbound\"],\"rows\":[[1]]}", "an unbound parameter is NULL");
  /* Two parameters for a statement with one gives SQLITE_RANGE. */
  check(audit_query_json(h, "SELECT ?1;", eng, 2) == NULL &&
            audit_last_error_code(h) == SQLITE_RANGE,
        "more parameters than the statement has");

  json = audit_query_json(h, "SELECT 1e999 AS a, -1e999 AS b, 0.1 AS c, 2.0/3 AS d, "
                             "x'00ff41' AS e, CAST(x'c3a9ff' AS TEXT) AS f, "
                             "'a' || char(0) || 'b' AS g;", NULL, 0);
  check_text(json,
             "{\"columns\":[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\"],\"rows\":[[null,null,0.1,"
             "0.6666666666666666,\"00ff41\",\"\xc3\xa9\xef\xbf\xbd\",\"a\\u0000b\"]]}",
             "hostile values as valid JSON");

  /* These NULL arguments are refused before the handle's text or error is touched, so the JSON
     above and the SQLITE_RANGE message survive. */
  check(audit_query_json(NULL, "SELECT 1;", NULL, 0) == NULL, "NULL handle");
  check(audit_query_json(h, NULL, NULL, 0) == NULL, "NULL sql");
  check(audit_query_json(h, "SELECT ?1;", NULL, 1) == NULL, "NULL params with a count");
  none[0] = NULL;
  check(audit_query_json(h, "SELECT ?1;", none, 1) == NULL, "a NULL parameter");
  check(json != NULL && strstr(json, "00ff41") != NULL, "earlier text kept after failures");
  check_text(audit_last_error(h), "column index out of range", "NULL arguments leave the error");
  audit_destroy(h);
}

int main(int argc, char **argv) {
  /* Every test destroys its handles, so the count must come back to this value. */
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
  test_open_failures();
  test_read_only();
  test_busy();
  test_query_json();
  check(audit_active_instances() == before, "every handle destroyed");

  return check_summary();
}
