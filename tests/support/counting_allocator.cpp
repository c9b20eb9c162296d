/*
 * Replaces the global operators new and delete so that they pass through two functions, which
 * count per thread and then use the C allocator. An AllocationCounter copies the thread's totals
 * when it is built and later reports the difference, so counters can nest without resetting each
 * other. It has to be read on the thread that built it, since each thread has its own totals.
 */
#include "tests/support/counting_allocator.hpp"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

thread_local std::uint64_t thread_allocations = 0;
thread_local std::uint64_t thread_frees = 0;

void* counted_alloc(std::size_t size, std::size_t align) {
  // Counted before the attempt, so an allocation that fails counts too.
  ++thread_allocations;
  // operator new must return a non-null pointer even for zero bytes, while malloc(0) may return
  // null.
  if (size == 0) size = 1;
  void* p = nullptr;
  if (align <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else {
    // The size is rounded up to a multiple of the alignment, as aligned_alloc requires: 100 bytes
    // at alignment 64 become 128.
    p = std::aligned_alloc(align, (size + align - 1) / align * align);
  }
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void counted_free(void* p) noexcept {
  // Deleting null releases nothing and is not counted.
  if (p == nullptr) return;
  ++thread_frees;
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n, alignof(std::max_align_t)); }
void* operator new[](std::size_t n) { return counted_alloc(n, alignof(std::max_align_t)); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  // The exception has to stop here: leaving a noexcept function would end the program.
  try { return counted_alloc(n, alignof(std::max_align_t)); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try { return counted_alloc(n, alignof(std::max_align_t)); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

namespace mln::test {

AllocationCounter::AllocationCounter() noexcept
    : start_allocations_(thread_allocations), start_frees_(thread_frees) {}
AllocationCounter::~AllocationCounter() = default;
std::uint64_t AllocationCounter::allocations() const noexcept { return thread_allocations - start_allocations_; }
std::uint64_t AllocationCounter::frees() const noexcept { return thread_frees - start_frees_; }

}  // namespace mln::test
