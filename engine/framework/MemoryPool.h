#pragma once
// A first-fit allocator over one fixed region. Blocks carry a 64-byte header inside the
// region, directly in front of their data; a block's offset from the region base is its
// address in whatever the owner lays out (the tile pages use it as a texel address).
// The region is allocated once by Init and never moves or grows.
//
// In caching mode every block remembers the tic it was last touched; when the region is
// full, blocks idle for the stale age are reused or freed, and each owner's pointer
// variable (registered at Alloc) is cleared so the owner knows to rebuild its data.
//
// No lock: a pool belongs to one thread at a time.

#include <cstdint>

class qenMemoryPool {
 public:
  static constexpr uint32_t MARKER = 0x3151983;
  static constexpr uint64_t HeaderSize = 64;
  // 4 MiB rounded to a whole number of headers.
  static constexpr uint64_t RegionSize = (HeaderSize + 4 * 1024 * 1024 - 1) / HeaderSize * HeaderSize;
  // Blocks idle for this many tics go in PurgeStale, the owner's last resort after a
  // failed Alloc, whatever the stale age.
  static constexpr uint64_t PURGE_STALE_TICS = 4;

  struct block_t {
    uint32_t marker;
    block_t* prev;
    block_t* next;
    uint8_t* data;  // header address + HeaderSize
    uint64_t size;  // data bytes; a multiple of 16 for used blocks
    void** user;    // the owner's pointer variable, cleared when the block goes
    uint64_t lastTouch;
  };
  static_assert(sizeof(block_t) <= HeaderSize, "block header must fit the header size");

  // Where the engine's tic count comes from; the engine installs its own at start-up.
  using ticCountFn_t = int32_t (*)();
  static void SetTicCountSource(ticCountFn_t source);
  static int32_t GetTicCount();

  qenMemoryPool() = default;
  ~qenMemoryPool();
  qenMemoryPool(const qenMemoryPool&) = delete;
  qenMemoryPool& operator=(const qenMemoryPool&) = delete;

  // Allocates the region and makes it one free block; false when the process heap
  // refuses (or the pool already has its region).
  bool Init();

  void SetCaching(bool caching, uint64_t staleAge) {
    m_bCaching = caching;
    m_staleAge = staleAge;
  }
  bool IsCaching() const { return m_bCaching; }
  uint64_t GetStaleAge() const { return m_staleAge; }

  // Data address of size bytes (rounded up to 16), or null when nothing fits after the
  // caching fallbacks. `user` may be null; otherwise it must hold the returned pointer
  // for as long as the caller keeps the block.
  void* Alloc(uint64_t size, void** user);
  void Free(void* data, const char* file = __builtin_FILE(), int line = __builtin_LINE());
  // Marks a block as used at the current tic (caching pools only).
  void Touch(void* data, const char* file = __builtin_FILE(), int line = __builtin_LINE());
  // Frees every used block idle for PURGE_STALE_TICS or more (caching pools only).
  void PurgeStale();
  void FreeAll();
  // Makes the region one free block again and forgets every used block without writing
  // through their owners' pointers (for owners that are already gone).
  void Reset();

  uint8_t* GetBase() const { return m_pBase; }
  uint8_t* GetEnd() const { return m_pEnd; }
  uint64_t GetSize() const { return m_size; }
  const block_t* GetFreeHead() const { return m_pFreeHead; }
  const block_t* GetFreeTail() const { return m_pFreeTail; }
  const block_t* GetUsedHead() const { return m_pUsedHead; }

 private:
  void* FirstFit(uint64_t n, void** user);
  block_t* CheckedHeader(void* data, const char* noTagMessage, const char* mismatchMessage, const char* file,
                         int line) const;
  void FreeStale(uint64_t age);
  static uint64_t Now();

  block_t* m_pFreeHead = nullptr;
  block_t* m_pFreeTail = nullptr;
  block_t* m_pUsedHead = nullptr;
  uint8_t* m_pBase = nullptr;
  uint8_t* m_pEnd = nullptr;
  uint64_t m_size = 0;
  bool m_bCaching = false;
  uint64_t m_staleAge = 0;
};
