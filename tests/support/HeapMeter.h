#pragma once
// What the process's allocations hold, and the largest single one a piece of code makes,
// for tests that watch memory. The sanitizer build's allocator keeps its own books (glibc's
// statistics see none of its blocks); QEN_TEST_ASAN says which one counts.

#include <malloc.h>

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEN_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QEN_TEST_ASAN)
#define QEN_TEST_ASAN 1
#endif
#if defined(QEN_TEST_ASAN)
#include <sanitizer/allocator_interface.h>
#endif

#include <atomic>

namespace qenTest {

// The bytes the process's allocations hold now.
inline size_t HeldBytes() {
#if defined(QEN_TEST_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

#if defined(QEN_TEST_ASAN)
inline std::atomic<bool> g_watchAllocations{false};
inline std::atomic<size_t> g_largestAllocation{0};
inline void OnAllocation(const volatile void*, size_t size) {
  if (g_watchAllocations.load(std::memory_order_relaxed) && size > g_largestAllocation.load()) {
    g_largestAllocation.store(size);
  }
}
inline void OnFree(const volatile void*) {}
// The allocator takes a few pairs of hooks at most: one pair serves the whole process.
inline void InstallAllocationHooks() {
  [[maybe_unused]] static const int installed =
      __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree);
}
#endif

// What a reader whose storage grows as a picture's rows arrive may take for a file refused
// after `rowsDecoded` good rows of `rowBytes` bytes: twice what those and the refused row
// need, or a MiB.
inline size_t RowStorageBound(size_t rowsDecoded, size_t rowBytes) {
  const size_t twice = 2 * (rowsDecoded + 1) * rowBytes;
  return twice > (size_t{1} << 20) ? twice : size_t{1} << 20;
}

// The largest single allocation made while `run` runs: the sanitizer build's allocator
// reports each one; elsewhere what the process holds just after it (a block kept by `run`
// shows, one freed within it does not).
template <typename Fn>
size_t LargestAllocationDuring(Fn&& run) {
#if defined(QEN_TEST_ASAN)
  InstallAllocationHooks();
  g_largestAllocation = 0;
  g_watchAllocations = true;
  run();
  g_watchAllocations = false;
  return g_largestAllocation;
#else
  const size_t was = HeldBytes();
  run();
  const size_t held = HeldBytes();
  return held > was ? held - was : 0;
#endif
}

}  // namespace qenTest
