#pragma once
// Named heaps. Every block taken from a heap carries a 64-byte header that ties it to
// the heap, so a whole heap can be emptied at once ("auto" at the end of every main-loop
// pass, "static" and "object" at shutdown, "sound" when the audio device closes,
// "script" when the script system stops) and a cache can have its pointer cleared when
// its block goes (SetUser).
//
// The five heaps exist from before main and are never destroyed. A pointer handed to
// Free or SetUser that did not come from a heap is a fatal error through the platform
// application, naming the caller's file and line.
//
// Threading: one recursive mutex, created on first use, guards every heap; Malloc and
// Free may be called from any thread.

#include <cstdint>

#include "engine/framework/base/Stats.h"

class qenTaggedMemory {
 public:
  static constexpr uint32_t HEAP_TAG = 0x3151983;
  static constexpr uint64_t HeaderSize = 64;

  struct block_t {
    uint32_t marker;  // HEAP_TAG in a live block
    uint32_t heapId;
    uint64_t serial;
    uint64_t size;  // bytes requested, header not included
    qenTaggedMemory* heap;
    void** user;  // the cache's pointer variable, cleared when the block goes
    block_t* prev;
    block_t* next;
  };
  static_assert(sizeof(block_t) <= HeaderSize, "block header must fit the header size");

  // name is a literal; it also names the heap's memory counter in "Tagged Memory".
  explicit qenTaggedMemory(const char* name);
  // Heaps live until the process ends.
  ~qenTaggedMemory() {}
  qenTaggedMemory(const qenTaggedMemory&) = delete;
  qenTaggedMemory& operator=(const qenTaggedMemory&) = delete;

  // size bytes (not cleared) from heap; a failed allocation is fatal.
  static void* Malloc(uint64_t size, qenTaggedMemory& heap, const char* file, int line);
  static void Free(void* pointer, const char* file, int line);
  // Records *user (which must already hold a block's pointer) as the variable to clear
  // when that block is freed or purged.
  static void SetUser(void** user, const char* file, int line);
  // The header of a caller's pointer; a pointer without the heap tag is fatal.
  static block_t* GetBlock(void* pointer, const char* file, int line);
  // Frees every block of this heap, clearing registered pointers unless the application
  // is shutting down.
  void Purge(const char* file, int line);

  // The main loop's per-frame purge of the "auto" heap.
  static void PurgeAutoHeap(const char* file, int line);

  const char* GetName() const { return m_pszName; }
  uint32_t GetHeapId() const { return m_heapId; }
  uint64_t GetSerial() const { return m_serial; }
  uint32_t GetAllocationCount() const { return m_numAllocations; }
  const qenStatMemoryCounter& GetStat() const { return m_stat; }
  const block_t* GetFirstBlock() const { return m_pBlocks; }

 private:
  static void Release(block_t* block);

  const char* m_pszName;
  block_t* m_pBlocks = nullptr;
  uint32_t m_heapId;
  uint64_t m_serial = 0;
  uint32_t m_numAllocations = 0;
  qenStatMemoryCounter m_stat;
};

// The engine's heaps, numbered 0 to 4 in this order.
namespace qenMemory {
qenTaggedMemory& SoundHeap();   // "sound": sound data
qenTaggedMemory& StaticHeap();  // "static": long-lived engine data
qenTaggedMemory& AutoHeap();    // "auto": per-frame scratch memory
qenTaggedMemory& ObjectHeap();  // "object": runtime objects
qenTaggedMemory& ScriptHeap();  // "script": the script system's memory
}  // namespace qenMemory

#define QEN_MALLOC(size, heap) qenTaggedMemory::Malloc((size), (heap), __FILE__, __LINE__)
#define QEN_FREE(pointer) qenTaggedMemory::Free((pointer), __FILE__, __LINE__)
#define QEN_SETUSER(user) qenTaggedMemory::SetUser(reinterpret_cast<void**>(user), __FILE__, __LINE__)
