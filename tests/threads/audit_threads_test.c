/* Two threads, each with a handle of its own, call into the library at
 * the same time: imports, queries, exports and image loads, over a file
 * each and over memory. Every result must be what one thread alone gets.
 * Built with ThreadSanitizer (scripts/tsan.sh) it also shows that the
 * library shares nothing between handles without synchronisation.
 *
 * Usage: audit_threads_test <scratch directory> <rounds> */
#define _POSIX_C_SOURCE 200112L

#include <ledgrove/audit.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The three amounts, 20.00 + 2600.00 + 16.00, add up to 263600 cents, the total that the import,
   total and copy checks expect. The quoted note keeps a comma inside one field. */
static const char kLedger[] =
    "entry_id,emp_code,dept,category,period,amount,note\n"
    "A1,E1,ENG,MEAL,2026-01,20.00,lunch\n"
    "A2,E2,OPS,TRAVEL,2026-01,2600.00,\"flight, return\"\n"
    "A3,E3,FIN,MEAL,2026-01,16.00,dinner\n";

/* Each thread gets one of these. Only that thread writes failures and first_failure, and main
   reads them only after the join. */
struct Worker {
  const char *path; /* NULL for an in-memory database */
  int rounds;
  int failures;
  char first_failure[512];
};

/* Only the first failure's text is kept; later failures just raise the count. Without a handle
   there is no library message to quote. */
static void fail(struct Worker *w, AuditHandle *h, const char *what) {
  if (w->failures++ == 0) {
    snprintf(w->first_failure, sizeof w->first_failure, "%s: %s", what,
             h != NULL ? audit_last_error(h) : "no handle");
  }
}

/* Every round runs on the same two handles and expects the same numbers, so results must not drift
   from round to round. */
static void one_round(struct Worker *w, AuditHandle *h, AuditHandle *copy) {
  static const char *const kDept[] = {"OPS"};
  AuditLoadResult r;
  const uint8_t *image;
  const char *json;
  size_t len = 0;

  if (audit_load_csv(h, (const uint8_t *)kLedger, (uint32_t)strlen(kLedger), 1, &r) != 0 ||
      r.valid_rows != 3 || r.sum_cents != 263600 || r.policy_violations != 1) {
    fail(w, h, "import");
  }
  /* The only OPS row is A2 at 2600.00, so the bound query must return one row: n = 1 and c =
     260000. */
  json = audit_query_json(h, "SELECT count(*) AS n, sum(amount_cents) AS c FROM expenses "
                             "WHERE dept = ?1;", kDept, 1);
  if (json == NULL || strcmp(json, "{\"columns\":[\"n\",\"c\"],\"rows\":[[1,260000]]}") != 0) {
    fail(w, h, "bound query");
  }
  if (audit_query_total_cents(h) != 263600) fail(w, h, "total");
  /* The export fills len. The image is loaded into the second handle, whose sum must match the
     263600 of the first. */
  image = audit_export_db_bytes(h, &len);
  if (image == NULL || audit_load_db_bytes(copy, image, (uint32_t)len) != 0 ||
      audit_sum_row_cents_fast(copy) != 263600) {
    fail(w, copy, "export and load");
  }
}

static void *work(void *arg) {
  struct Worker *w = (struct Worker *)arg;
  char err[256];
  AuditHandle *h = NULL;
  AuditHandle *copy = audit_create(NULL, NULL);
  int i;

  /* A file left from an earlier run is removed so each run starts empty. The in-memory worker has
     no path and skips this. */
  if (w->path != NULL) remove(w->path);
  if (audit_open(w->path, NULL, 0, &h, err, sizeof err) != 0 || copy == NULL) {
    fail(w, NULL, err);
  } else {
    for (i = 0; i < w->rounds; ++i) one_round(w, h, copy);
  }
  audit_destroy(h);
  audit_destroy(copy);
  return NULL;
}

int main(int argc, char **argv) {
  char file_a[512];
  char file_b[512];
  struct Worker workers[3];
  pthread_t threads[3];
  int i;
  int failures = 0;

  if (argc != 3) {
    fprintf(stderr, "usage: audit_threads_test <scratch directory> <rounds>\n");
    return 2;
  }
  /* A single-threaded SQLite ends the test as a pass, not a failure. */
  if (audit_sqlite_threadsafe() == 0) {
    printf("audit_threads_test: the linked SQLite is single-threaded; nothing to test\n");
    return 0;
  }
  snprintf(file_a, sizeof file_a, "%s/threads-a.db", argv[1]);
  snprintf(file_b, sizeof file_b, "%s/threads-b.db", argv[1]);
  memset(workers, 0, sizeof workers);
  workers[0].path = file_a;
  workers[1].path = file_b;
  /* Two workers use a file of their own and the third works in memory, so both storage paths run
     at the same time. */
  workers[2].path = NULL;
  for (i = 0; i < 3; ++i) {
    workers[i].rounds = atoi(argv[2]);
    if (pthread_create(&threads[i], NULL, work, &workers[i]) != 0) return 1;
  }
  for (i = 0; i < 3; ++i) {
    pthread_join(threads[i], NULL);
    if (workers[i].failures != 0) {
      fprintf(stderr, "audit_threads_test: thread %d: %d failures, first %s\n", i,
              workers[i].failures, workers[i].first_failure);
    }
    failures += workers[i].failures;
  }
  /* This runs after every worker has destroyed its handles. Any handle still counted adds one
     failure. */
  if (audit_active_instances() != 0) {
    fprintf(stderr, "audit_threads_test: %d handles left\n", audit_active_instances());
    ++failures;
  }
  printf("audit_threads_test: 3 threads x %s rounds, %d failures\n", argv[2], failures);
  return failures == 0 ? 0 : 1;
}
