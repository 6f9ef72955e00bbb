#pragma once
// Tile pages: art tiles are drawn from one 2048 x 2048 one-byte-per-texel texture per
// page set, used as linear memory. A 4 MiB pool mirrors the texture byte for byte; a
// tile gets a block of the pool, its pixels are copied in as one run (rows may wrap from
// the end of one page row into the next), and the page rows a block touches are
// uploaded before the next draw. The pool lays a 64-byte header before every block, so
// the first block of an empty page starts at byte 64.
//
// Blocks that are not touched go: after 4 frames when the page runs full, after 2000
// frames when a block of the same size is wanted. The pool then clears the owner's
// entry, and the tile is copied in again at its next lookup.
//
// Threading: the art-tile manager owns two sets. The game thread allocates and fills
// blocks in the set of the current frame-data index; the main thread uploads and binds
// the other one (the same one when render commands run on the main thread). Textures
// are created, uploaded and bound on the main thread only.

#include <cstdint>

#include "engine/framework/MemoryPool.h"

class qenTextureRenderResource;

// A tile's place in a page set.
struct tilePageEntry_t {
  void* block = nullptr;  // the pool block holding the pixels; null when not in the page
  uint64_t offset = 0;    // byte offset of the block in the page = its first texel
  uint64_t size = 0;      // bytes allocated (width x height of the stored image)
  uint32_t x = 0;         // offset & 2047
  uint32_t y = 0;         // (offset >> 11) & 2047
  uint32_t width = 0;     // the tile's width
  uint32_t height = 0;    // stored rows: the tile's height or its next power of two
};
static_assert(sizeof(tilePageEntry_t) == 40, "a page entry is 40 bytes");

class qenSkarnVirtualVRAM {
 public:
  static constexpr int32_t PAGE_SIZE = 2048;
  static constexpr uint64_t STALE_LIMIT = 2000;
  static constexpr int32_t CLEAN_FIRST = 2147483647;
  static constexpr int32_t CLEAN_END = -2147483647;

  // Creates the caching pool and subscribes to the engine's "OnRHIRelease" and
  // "OnRestart"; no texture until the first OnRestart.
  qenSkarnVirtualVRAM();
  ~qenSkarnVirtualVRAM();
  qenSkarnVirtualVRAM(const qenSkarnVirtualVRAM&) = delete;
  qenSkarnVirtualVRAM& operator=(const qenSkarnVirtualVRAM&) = delete;

  // Gives the entry a block of `size` bytes (the entry's block field is the block's
  // owner) and widens the dirty rows over it; the caller fills the block and sets width
  // and height. False, with no block, when nothing fits even after a purge.
  bool Allocate(uint64_t size, tilePageEntry_t& entry);
  // Widens the dirty rows to cover the entry's block (nothing without a block).
  void AddDirtyRows(const tilePageEntry_t& entry);
  // Main thread: uploads the dirty rows, then binds the page texture on the current unit
  // (the default texture while it has no GPU side).
  void UpdateTexture();
  // Marks the entry's block as used this frame.
  void Touch(const tilePageEntry_t& entry);
  // Engine events: drop the texture and empty the page; OnRestart makes a new texture.
  void OnRHIRelease();
  void OnRestart();
  // Makes the page empty without touching the former owners' entries (they are gone).
  void ResetPool();

  qenMemoryPool& GetPool() { return m_pool; }
  qenTextureRenderResource* GetTexture() const { return m_pTexture; }
  bool IsDirty() const { return m_bDirty; }
  int32_t GetFirstDirtyRow() const { return m_firstDirtyRow; }
  int32_t GetEndDirtyRow() const { return m_endDirtyRow; }

  // The next page-texture number ("SkarnVirtualVRAMTexture%04d"), shared by every set.
  static int32_t& TextureCounter();

 private:
  void ClearDirty();
  void ReleaseTexture();

  qenMemoryPool m_pool;
  qenTextureRenderResource* m_pTexture = nullptr;  // a counted reference
  bool m_bDirty = false;
  int32_t m_firstDirtyRow = CLEAN_FIRST;
  int32_t m_endDirtyRow = CLEAN_END;
};

// Resets both page sets' pools to one free block without touching the former owners
// (the render command of a tile reload).
void ResetTilePages(qenSkarnVirtualVRAM* pages);
