// The C++ allocation path of the OOM loop's binary: every global
// operator new counts into the same sequence as SQLite's allocations and
// fails when the counting allocator says so. Linked into that binary only,
// and never into a sanitizer build, whose runtime owns operator new.
#include <cstdlib>
#include <new>

#include "tests/reliability/counting_alloc.h"

namespace {

void* allocate(std::size_t size) noexcept {
  if (!reliability::note_allocation()) return nullptr;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p != nullptr) reliability::note_live(1);
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  reliability::note_live(-1);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  void* p = allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) {
  void* p = allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
