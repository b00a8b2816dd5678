// Checks that hold in every build of a fuzz target: a failed check prints
// where it failed and aborts, so libFuzzer keeps the input and a corpus
// replay under CTest fails.
#ifndef LEDGROVE_FUZZ_FUZZ_CHECK_H_
#define LEDGROVE_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                             \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

#endif  // LEDGROVE_FUZZ_FUZZ_CHECK_H_
