/*
 * Counts live blocks and injects one chosen failure by sending the global operators below through
 * Allocate and Release, which wrap malloc and free. A failed allocation reaches callers as
 * std::bad_alloc, or as null from the nothrow forms.
 */
#include "support/counting_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace halvern::test {
namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> countdown{0};  // 0: disarmed
std::atomic<bool> failed{false};

// True when this allocation is the one to fail.
bool TakeFailure() {
  std::size_t left = countdown.load();
  while (left != 0) {
    // A failed exchange reloads left, so concurrent allocations each take a different count and
    // none goes below 0. Armed with 2, the first allocation moves 2 to 1 and succeeds; the second
    // moves 1 to 0 and fails.
    if (countdown.compare_exchange_weak(left, left - 1)) {
      if (left != 1) return false;
      failed.store(true);
      return true;
    }
  }
  return false;
}

void* Allocate(std::size_t size) noexcept {
  if (TakeFailure()) return nullptr;
  // malloc(0) may return null, which would pass for a failure.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) live.fetch_add(1);
  return block;
}

void Release(void* block) noexcept {
  if (block == nullptr) return;
  live.fetch_sub(1);
  std::free(block);
}

}  // namespace

std::size_t LiveAllocations() { return live.load(); }

void FailNthAllocation(std::size_t nth) {
  // Cleared before arming: afterwards, it could erase a failure another thread had just recorded.
  if (nth != 0) failed.store(false);
  countdown.store(nth);
}

bool AllocationFailed() { return failed.load(); }

}  // namespace halvern::test

using halvern::test::Allocate;
using halvern::test::Release;

void* operator new(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
