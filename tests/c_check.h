/* The checks shared by the C tests: each counts a check, and a failed one
 * is reported on standard error with the test's name and what it checked.
 * Define C_CHECK_NAME (the test's name, a string) before including. */
#ifndef LEDGROVE_TESTS_C_CHECK_H_
#define LEDGROVE_TESTS_C_CHECK_H_

#include <stdint.h>
#include <stdio.h>
#include <string.h>

static int g_passed = 0;
static int g_failed = 0;

static inline void check(int ok, const char *what) {
  if (ok) {
    ++g_passed;
  } else {
    ++g_failed;
    fprintf(stderr, C_CHECK_NAME ": FAILED: %s\n", what);
  }
}

static inline void check_text(const char *got, const char *want, const char *what) {
  int ok = got != NULL && strcmp(got, want) == 0;
  check(ok, what);
  if (!ok) fprintf(stderr, "  got:  %s\n  want: %s\n", got != NULL ? got : "(null)", want);
}

static inline const uint8_t *bytes(const char *text) { return (const uint8_t *)text; }

/* Prints the counts; the exit status for main. */
static inline int check_summary(void) {
  printf(C_CHECK_NAME ": %d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}

#endif /* LEDGROVE_TESTS_C_CHECK_H_ */
