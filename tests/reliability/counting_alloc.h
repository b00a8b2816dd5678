// Allocation-failure injection: a counting allocator for SQLite and a hook
// for the C++ allocation path (the replaced global operator new of the
// OOM loop's binary). Both count into one sequence, so "the Nth
// allocation" means the Nth of either kind since arming.
#ifndef LEDGROVE_TESTS_RELIABILITY_COUNTING_ALLOC_H_
#define LEDGROVE_TESTS_RELIABILITY_COUNTING_ALLOC_H_

#include <cstdint>

namespace reliability {

// Installs the counting allocator with sqlite3_config(SQLITE_CONFIG_MALLOC).
// Must run before SQLite initialises, that is before any other SQLite call.
// Returns false when SQLite refused it.
bool install_counting_allocator();

// Fails allocation number `nth` (1-based, counted from here) and, with
// `persistent`, every later one until disarmed.
void arm_alloc_failure(uint64_t nth, bool persistent);
void disarm_alloc_failure();
uint64_t alloc_failures_injected();

// Allocations made by SQLite and by operator new, less those released.
int64_t live_allocations();

// For the replaced operator new: note_allocation counts one allocation and
// says whether it may succeed; note_live adds a block that now exists (+1)
// or was released (-1).
bool note_allocation();
void note_live(int delta);

}  // namespace reliability

#endif  // LEDGROVE_TESTS_RELIABILITY_COUNTING_ALLOC_H_
