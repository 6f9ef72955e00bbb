/*
 * Hands out memory with a header in front of the caller's bytes. The header links the block into
 * its heap's list and names that heap, so a block can be freed from its pointer alone and a whole
 * heap can be emptied in one call. A block may also have one registered user pointer, which is
 * nulled when the block goes away. One mutex guards the lists, headers and counters of all heaps.
 * The five engine heaps are created on first use, at the latest during static initialisation.
 */
#include "engine/framework/base/TaggedMemory.h"

#include <atomic>
#include <cstdlib>

#include "engine/common/Assert.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Thread.h"

namespace {

// Constant initialisation matters here: heaps are built by static initialisers, which must not
// find this counter unset.
constinit std::atomic<uint32_t> s_nextHeapId{0};

// The one mutex of all heaps.
constinit qenLazyMutex s_heapMutex;

qenMutexHandle HeapMutex() { return s_heapMutex.Get(); }

// False while no application object exists yet, which is the case for frees during early static
// initialisation.
bool ShuttingDown() { return qenPlatform::cApp != nullptr && qenPlatform::cApp->IsShuttingDown(); }

uint8_t* DataOf(qenTaggedMemory::block_t* block) {
  return reinterpret_cast<uint8_t*>(block) + qenTaggedMemory::HeaderSize;
}

// Built on first use and never destroyed: code may free into a heap while the process ends.
qenTaggedMemory& MakeHeap(const char* name) { return *new qenTaggedMemory(name); }

}  // namespace

qenTaggedMemory::qenTaggedMemory(const char* name)
    : m_pszName(name),
      m_heapId(s_nextHeapId.fetch_add(1, std::memory_order_relaxed)),
      m_stat(name, GetTaggedMemoryStatGroup()) {}

void* qenTaggedMemory::Malloc(uint64_t size, qenTaggedMemory& heap, const char* file, int line) {
  qenScopedMutexLock lock(HeapMutex());
  QEN_ASSERT(size > 0);

  void* memory = nullptr;
  // Without this test the sum could wrap and malloc would succeed with a far too small block: a
  // size of UINT64_MAX would ask for only HeaderSize - 1 bytes. A refused size leaves memory null
  // and takes the failure path below.
  if (size <= UINT64_MAX - HeaderSize) {
    memory = std::malloc(size + HeaderSize);
  }
  // The header is written right after this, so the code depends on Error not returning.
  if (memory == nullptr) {
    qenPlatform::cApp->Error("qenTaggedMemory::Malloc: failed on allocation of %llu bytes (%s:%d)",
                             static_cast<unsigned long long>(size), file, line);
  }

  block_t* block = static_cast<block_t*>(memory);
  block->heapId = heap.m_heapId;
  block->serial = ++heap.m_serial;
  block->marker = HEAP_TAG;
  block->size = size;
  block->user = nullptr;
  block->prev = nullptr;
  // New blocks go to the front, so Purge walks from newest to oldest.
  block->next = heap.m_pBlocks;
  if (heap.m_pBlocks != nullptr) {
    heap.m_pBlocks->prev = block;
  }
  heap.m_pBlocks = block;
  block->heap = &heap;
  heap.m_stat.Add(static_cast<int64_t>(size));
  // Neither Release nor Purge lowers this count.
  ++heap.m_numAllocations;
  return DataOf(block);
}

qenTaggedMemory::block_t* qenTaggedMemory::GetBlock(void* pointer, const char* file, int line) {
  // A null pointer has no header in front of it to look at.
  block_t* block = nullptr;
  if (pointer != nullptr) {
    block = reinterpret_cast<block_t*>(static_cast<uint8_t*>(pointer) - HeaderSize);
  }
  if (block == nullptr || block->marker != HEAP_TAG) {
    qenPlatform::cApp->Error("qenTaggedMemory::GetBlock: found a pointer without heap tag (%s:%d)", file,
                             line);
  }
  return block;
}

// The caller must hold the heap mutex and have checked the tag. A block without prev is the list
// head: after allocating A, B, C the list is C, B, A, and releasing C makes B the head with a null
// prev.
void qenTaggedMemory::Release(block_t* block) {
  qenTaggedMemory* heap = block->heap;
  heap->m_stat.Add(-static_cast<int64_t>(block->size));
  if (block->prev != nullptr) {
    block->prev->next = block->next;
  } else {
    heap->m_pBlocks = block->next;
  }
  if (block->next != nullptr) {
    block->next->prev = block->prev;
  }
  block->heap = nullptr;
  block->marker = 0;
  std::free(block);
}

void qenTaggedMemory::Free(void* pointer, const char* file, int line) {
  qenScopedMutexLock lock(HeapMutex());
  block_t* block = GetBlock(pointer, file, line);
  // During shutdown the variable behind a user pointer may already be gone, so it is not written.
  if (!ShuttingDown() && block->user != nullptr) {
    *block->user = nullptr;
  }
  Release(block);
}

void qenTaggedMemory::Purge(const char* file, int line) {
  qenScopedMutexLock lock(HeapMutex());
  bool shuttingDown = ShuttingDown();
  // Clear every registered pointer before freeing anything: a pointer may live inside
  // another block of this heap, which must not be written after it was freed.
  for (block_t* block = m_pBlocks; block != nullptr; block = block->next) {
    // A bad tag is reported in this first pass, while no block has been freed yet.
    if (block->marker != HEAP_TAG) {
      qenPlatform::cApp->Error("qenTaggedMemory::Purge: Purging without heap tag (%s:%d)", file, line);
    }
    if (!shuttingDown && block->user != nullptr) {
      *block->user = nullptr;
    }
  }
  block_t* block = m_pBlocks;
  while (block != nullptr) {
    // The link must be read before the free, as it lives in the block itself.
    block_t* next = block->next;
    block->marker = 0;
    std::free(block);
    block = next;
  }
  m_pBlocks = nullptr;
  m_stat.Set(0);
}

// The variable at user must already hold the block's address, and must stay valid until the block
// is freed or another user is registered.
void qenTaggedMemory::SetUser(void** user, const char* file, int line) {
  qenScopedMutexLock lock(HeapMutex());
  // Passing null on to GetBlock reports this mistake through the same tag error as a bad pointer.
  if (user == nullptr) {
    GetBlock(nullptr, file, line);
    return;
  }
  block_t* block = GetBlock(*user, file, line);
  block->user = user;
}

void qenTaggedMemory::PurgeAutoHeap(const char* file, int line) {
  // Purge locks the same mutex again on this thread, so the mutex must allow nested locking.
  qenScopedMutexLock lock(HeapMutex());
  qenMemory::AutoHeap().Purge(file, line);
}

namespace qenMemory {

qenTaggedMemory& SoundHeap() {
  static qenTaggedMemory& s_heap = MakeHeap("sound");
  return s_heap;
}

qenTaggedMemory& StaticHeap() {
  static qenTaggedMemory& s_heap = MakeHeap("static");
  return s_heap;
}

qenTaggedMemory& AutoHeap() {
  static qenTaggedMemory& s_heap = MakeHeap("auto");
  return s_heap;
}

qenTaggedMemory& ObjectHeap() {
  static qenTaggedMemory& s_heap = MakeHeap("object");
  return s_heap;
}

qenTaggedMemory& ScriptHeap() {
  static qenTaggedMemory& s_heap = MakeHeap("script");
  return s_heap;
}

}  // namespace qenMemory

namespace {

// The heaps are built before main, in this order, so their ids are fixed.
[[maybe_unused]] const bool s_heapsBuilt = [] {
  // If no heap was built earlier, the ids run from 0 for sound to 4 for script.
  qenMemory::SoundHeap();
  qenMemory::StaticHeap();
  qenMemory::AutoHeap();
  qenMemory::ObjectHeap();
  qenMemory::ScriptHeap();
  return true;
}();

}  // namespace
