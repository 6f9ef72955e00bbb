/*
 * Hands out blocks from one malloc'd region by first fit, with each block's header sitting
 * directly in front of its data. Init has to succeed before Alloc can return anything; from then
 * on every block is on one of two linked lists, the free list in address order or the used list
 * with the newest allocation first. Alloc splits a free block, and in caching mode falls back on
 * used blocks that have been idle long enough. Free validates the header, moves the block back to
 * the free list and merges it with touching neighbours. Idle times are measured with a tic source
 * shared by all pools.
 */
#include "engine/framework/MemoryPool.h"

#include <cstdlib>

#include "engine/common/Assert.h"
#include "engine/platform/services/PlatformApp.h"

namespace {

constexpr uint64_t DATA_STEP = 16;

// Until the engine installs its tic count at start-up (tests reset to this), it is tic 0.
int32_t NoTicCount() { return 0; }

qenMemoryPool::ticCountFn_t s_ticCountSource = &NoTicCount;

// Plain arithmetic without any check; CheckedHeader tests the range and alignment before it calls
// this.
qenMemoryPool::block_t* HeaderOf(void* data) {
  return reinterpret_cast<qenMemoryPool::block_t*>(static_cast<uint8_t*>(data) - qenMemoryPool::HeaderSize);
}

}  // namespace

void qenMemoryPool::SetTicCountSource(ticCountFn_t source) {
  s_ticCountSource = source ? source : &NoTicCount;
}

int32_t qenMemoryPool::GetTicCount() { return s_ticCountSource(); }

// Widening through int64_t keeps the sign, and ages are unsigned differences, so a lastTouch later
// than the current tic would wrap to a huge age and count as stale.
uint64_t qenMemoryPool::Now() { return static_cast<uint64_t>(static_cast<int64_t>(GetTicCount())); }

qenMemoryPool::~qenMemoryPool() { std::free(m_pBase); }

bool qenMemoryPool::Init() {
  if (m_pBase != nullptr) {
    return false;
  }
  m_pBase = static_cast<uint8_t*>(std::malloc(RegionSize));
  if (m_pBase == nullptr) {
    return false;
  }
  m_size = RegionSize;
  m_pEnd = m_pBase + m_size;
  Reset();
  return true;
}

// Used blocks are simply dropped with their list, so owners' pointer variables keep their old
// values.
void qenMemoryPool::Reset() {
  if (m_pBase == nullptr) {
    return;
  }
  block_t* first = reinterpret_cast<block_t*>(m_pBase);
  first->marker = MARKER;
  first->prev = nullptr;
  first->next = nullptr;
  first->data = m_pBase + HeaderSize;
  first->size = m_size - HeaderSize;
  first->user = nullptr;
  first->lastTouch = 0;
  m_pFreeHead = first;
  m_pFreeTail = first;
  m_pUsedHead = nullptr;
}

void* qenMemoryPool::Alloc(uint64_t size, void** user) {
  QEN_ASSERT(size > 0);
  // A request larger than the region can never fit; refusing it here also keeps the
  // rounding below from wrapping.
  if (size == 0 || m_pBase == nullptr || size > m_size) {
    return nullptr;
  }
  // Rounds up to the next multiple of 16: 20 becomes 35, which is masked to 32.
  uint64_t n = (size + DATA_STEP - 1) & ~(DATA_STEP - 1);

  if (void* data = FirstFit(n, user)) {
    return data;
  }
  if (!m_bCaching) {
    return nullptr;
  }

  // A stale block of exactly the right size is handed over in place.
  uint64_t now = Now();
  for (block_t* block = m_pUsedHead; block != nullptr; block = block->next) {
    // The exact size means no split and no list change: the block keeps its place in the used
    // list, and its data keeps the old bytes until the caller overwrites them.
    if (block->size == n && now - block->lastTouch >= m_staleAge) {
      if (block->user != nullptr) {
        *block->user = nullptr;
      }
      block->lastTouch = now;
      block->user = user;
      return block->data;
    }
  }

  // Freeing merges neighbours, so several small stale blocks can add up to a hole that is large
  // enough. The second search may still fail and give null.
  FreeStale(m_staleAge);
  return FirstFit(n, user);
}

void* qenMemoryPool::FirstFit(uint64_t n, void** user) {
  block_t* taken = m_pFreeHead;
  // The block must also hold the header of the remainder, so an exact fit is passed over: 64 free
  // bytes cannot serve a 16-byte request, which needs 80. In return a split always leaves a free
  // block behind, if need be one of size 0.
  while (taken != nullptr && taken->size < n + HeaderSize) {
    taken = taken->next;
  }
  if (taken == nullptr) {
    return nullptr;
  }

  // The rest of the taken block becomes a free block in the taken block's place.
  block_t* rest = reinterpret_cast<block_t*>(taken->data + n);
  rest->marker = MARKER;
  // The links and the size are read from the taken block here, before its header is rewritten as a
  // used one below.
  rest->prev = taken->prev;
  rest->next = taken->next;
  rest->data = reinterpret_cast<uint8_t*>(rest) + HeaderSize;
  // Splitting 32 bytes off a 1024-byte block leaves 1024 - 32 - 64 = 928.
  rest->size = taken->size - n - HeaderSize;
  rest->user = nullptr;
  rest->lastTouch = 0;
  if (rest->prev != nullptr) {
    rest->prev->next = rest;
  } else {
    m_pFreeHead = rest;
  }
  if (rest->next != nullptr) {
    rest->next->prev = rest;
  } else {
    m_pFreeTail = rest;
  }

  taken->marker = MARKER;
  taken->size = n;
  taken->data = reinterpret_cast<uint8_t*>(taken) + HeaderSize;
  taken->user = user;
  taken->lastTouch = Now();
  taken->prev = nullptr;
  taken->next = m_pUsedHead;
  if (m_pUsedHead != nullptr) {
    m_pUsedHead->prev = taken;
  }
  m_pUsedHead = taken;
  return taken->data;
}

qenMemoryPool::block_t* qenMemoryPool::CheckedHeader(void* data, const char* noTagMessage,
                                                     const char* mismatchMessage, const char* file,
                                                     int line) const {
  // Only a pointer inside the region, on a data step, can have a header in front of it.
  uint8_t* p = static_cast<uint8_t*>(data);
  // An address equal to m_pEnd passes, because a remainder of size 0 at the end of the region has
  // its data there.
  if (m_pBase == nullptr || p < m_pBase + HeaderSize || p > m_pEnd ||
      static_cast<uint64_t>(p - m_pBase) % DATA_STEP != 0) {
    qenPlatform::cApp->Error(noTagMessage, file, line);
  }
  block_t* block = HeaderOf(data);
  if (block->marker != MARKER) {
    qenPlatform::cApp->Error(noTagMessage, file, line);
  }
  if (block->data != p) {
    qenPlatform::cApp->Error(mismatchMessage, file, line);
  }
  return block;
}

void qenMemoryPool::Free(void* addr, const char* file, int line) {
  QEN_ASSERT(addr != nullptr);
  if (addr == nullptr) {
    return;
  }
  block_t* block =
      CheckedHeader(addr, "qenMemoryPool::Free: tried to free a pointer without a tag ID (%s:%d)",
                    "qenMemoryPool::Free: failed (%s:%d)", file, line);

  // Its place in the address-ordered free list: after the last free block below it.
  block_t* before = nullptr;
  // Including equality lets the walk reach the block itself if it is already on the free list.
  for (block_t* free = m_pFreeHead; free != nullptr && free->data <= block->data; free = free->next) {
    if (free == block) {
      // Already free: linking it again would tie the lists into a knot.
      qenPlatform::cApp->Error("qenMemoryPool::Free: failed (%s:%d)", file, line);
    }
    before = free;
  }
  if (before != nullptr && before->marker != MARKER) {
    qenPlatform::cApp->Error("qenMemoryPool::Free: Found a pointer without a tag ID (%s:%d)", file, line);
  }

  if (block->prev != nullptr) {
    block->prev->next = block->next;
  } else {
    m_pUsedHead = block->next;
  }
  if (block->next != nullptr) {
    block->next->prev = block->prev;
  }

  // Clearing the registered variable tells the owner that its data is gone.
  if (block->user != nullptr) {
    *block->user = nullptr;
  }
  block->user = nullptr;

  block->prev = before;
  block->next = before != nullptr ? before->next : m_pFreeHead;
  if (block->next != nullptr) {
    block->next->prev = block;
  } else {
    m_pFreeTail = block;
  }
  if (before != nullptr) {
    before->next = block;
  } else {
    m_pFreeHead = block;
  }

  // Merge with the neighbours that touch it. An absorbed header loses its marker, so a
  // stale pointer to it is caught instead of corrupting the lists.
  if (before != nullptr && before->data + before->size == reinterpret_cast<uint8_t*>(block)) {
    // The absorbed header becomes data too: 32 and 48 bytes merge into 32 + 48 + 64 = 144.
    before->size += block->size + HeaderSize;
    before->next = block->next;
    if (block->next != nullptr) {
      block->next->prev = before;
    } else {
      m_pFreeTail = before;
    }
    block->marker = 0;
    // Continuing with the merged block lets the next step join all three when both neighbours are
    // free.
    block = before;
  }
  block_t* after = block->next;
  if (after != nullptr && block->data + block->size == reinterpret_cast<uint8_t*>(after)) {
    block->size += after->size + HeaderSize;
    block->next = after->next;
    if (after->next != nullptr) {
      after->next->prev = block;
    } else {
      m_pFreeTail = block;
    }
    after->marker = 0;
  }
}

void qenMemoryPool::Touch(void* addr, const char* file, int line) {
  if (!m_bCaching) {
    return;
  }
  QEN_ASSERT(addr != nullptr);
  if (addr == nullptr) {
    return;
  }
  block_t* block =
      CheckedHeader(addr, "qenMemoryPool::Touch: tried to touch a pointer without a tag ID (%s:%d)",
                    "qenMemoryPool::Touch: failed (%s:%d)", file, line);
  block->lastTouch = Now();
}

void qenMemoryPool::FreeStale(uint64_t age) {
  uint64_t now = Now();
  block_t* block = m_pUsedHead;
  while (block != nullptr) {
    if (now - block->lastTouch >= age) {
      Free(block->data, __FILE__, __LINE__);
      // Free has relinked the block into the free list, so its next no longer leads through the
      // used list; the scan restarts at the head. Each restart follows a removal, so the loop
      // ends.
      block = m_pUsedHead;
    } else {
      block = block->next;
    }
  }
}

void qenMemoryPool::PurgeStale() {
  // A block last touched at tic 10 goes from tic 14 on.
  if (m_bCaching) {
    FreeStale(PURGE_STALE_TICS);
  }
}

void qenMemoryPool::FreeAll() {
  // Free unlinks the head each time, which moves the loop forward and clears each registered owner
  // pointer, unlike Reset.
  while (m_pUsedHead != nullptr) {
    Free(m_pUsedHead->data, __FILE__, __LINE__);
  }
}
