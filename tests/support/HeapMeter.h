#pragma once
// What the process's allocations hold, for tests that watch memory. The sanitizer build's
// allocator keeps its own books (glibc's statistics see none of its blocks); QEN_TEST_ASAN
// says which one counts.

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

}  // namespace qenTest
