/*
 * Wraps SQLite's current allocator so that each malloc and realloc first passes note_allocation,
 * which, while armed, counts calls and fails the chosen one or every one from it on. Malloc and
 * free also keep a count of live blocks, shared with the replaced operator new through note_live.
 * install_counting_allocator captures the current methods into g_real and must run before SQLite
 * initialises; the remaining methods forward to g_real unchanged.
 */
#include "tests/reliability/counting_alloc.h"

#include <sqlite3.h>

namespace reliability {
namespace {

// count and injected restart at each arming, while live is never reset, so it spans all armings.
struct AllocState {
  bool armed = false;
  uint64_t count = 0;
  uint64_t nth = 0;
  bool persistent = false;
  uint64_t injected = 0;
  int64_t live = 0;
};
AllocState g_alloc;

// Filled by install_counting_allocator; every wrapper forwards to it, so it must hold the current
// methods before SQLite makes any call.
sqlite3_mem_methods g_real;

void* counting_malloc(int size) {
  if (!note_allocation()) return nullptr;
  void* p = g_real.xMalloc(size);
  // live goes up only when the underlying allocation succeeded, so an injected or real failure
  // leaves the count unchanged.
  if (p == nullptr) return nullptr;
  ++g_alloc.live;
  return p;
}

void counting_free(void* p) {
  if (p == nullptr) return;
  --g_alloc.live;
  g_real.xFree(p);
}

// A failed reallocation leaves the old block to its owner, as realloc does.
void* counting_realloc(void* p, int size) {
  if (!note_allocation()) return nullptr;
  return g_real.xRealloc(p, size);
}

int counting_size(void* p) { return g_real.xSize(p); }
int counting_roundup(int size) { return g_real.xRoundup(size); }
int counting_init(void* data) { return g_real.xInit(data); }
void counting_shutdown(void* data) { g_real.xShutdown(data); }

}  // namespace

bool install_counting_allocator() {
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_real) != SQLITE_OK) return false;
  sqlite3_mem_methods counting = g_real;
  counting.xMalloc = counting_malloc;
  counting.xFree = counting_free;
  counting.xRealloc = counting_realloc;
  counting.xSize = counting_size;
  counting.xRoundup = counting_roundup;
  counting.xInit = counting_init;
  counting.xShutdown = counting_shutdown;
  counting.pAppData = g_real.pAppData;
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &counting) == SQLITE_OK;
}

void arm_alloc_failure(uint64_t nth, bool persistent) {
  // With nth 3, allocations 1 and 2 succeed and 3 fails; without persistent, 4 onward succeed
  // again, while with it 3 and every later one fail.
  g_alloc.count = 0;
  g_alloc.nth = nth;
  g_alloc.persistent = persistent;
  g_alloc.injected = 0;
  g_alloc.armed = true;
}

void disarm_alloc_failure() { g_alloc.armed = false; }

uint64_t alloc_failures_injected() { return g_alloc.injected; }

int64_t live_allocations() { return g_alloc.live; }

bool note_allocation() {
  if (!g_alloc.armed) return true;
  const uint64_t n = ++g_alloc.count;
  if (n == g_alloc.nth || (g_alloc.persistent && n > g_alloc.nth)) {
    ++g_alloc.injected;
    return false;
  }
  return true;
}

void note_live(int delta) { g_alloc.live += delta; }

}  // namespace reliability
