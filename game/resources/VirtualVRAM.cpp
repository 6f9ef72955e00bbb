/*
 * Tiles are allocated from a memory pool that is mirrored, row by row, into one 8-bit texture.
 * Allocate places a tile and marks its rows dirty, and UpdateTexture later uploads the dirty rows
 * and binds the texture. The texture is created in OnRestart, so until that event the default
 * texture is bound instead. Release and restart both drop the texture and empty the pool, after
 * which tiles have to be allocated again.
 */
#include "game/resources/VirtualVRAM.h"

#include "engine/common/Assert.h"
#include "engine/common/Delegate.h"
#include "engine/common/Str.h"
#include "engine/rendering/TextureManager.h"

qenSkarnVirtualVRAM::qenSkarnVirtualVRAM() {
  m_pool.SetCaching(true, STALE_LIMIT);
  if (!m_pool.Init()) {
    QEN_ASSERT(0);
  }
  AddDelegate(EngineEvents(), qenMakeDelegate(this, &qenSkarnVirtualVRAM::OnRHIRelease, "OnRHIRelease"));
  AddDelegate(EngineEvents(), qenMakeDelegate(this, &qenSkarnVirtualVRAM::OnRestart, "OnRestart"));
}

qenSkarnVirtualVRAM::~qenSkarnVirtualVRAM() {
  RemoveDelegate(EngineEvents(), "OnRHIRelease", this);
  RemoveDelegate(EngineEvents(), "OnRestart", this);
  ReleaseTexture();
}

// One counter serves all instances, so two pages, or one page restarted, do not ask for the same
// texture name.
int32_t& qenSkarnVirtualVRAM::TextureCounter() {
  static int32_t s_counter = 0;
  return s_counter;
}

// On failure entry.block is null, which AddDirtyRows and Touch ignore. A full pool gets one more
// try after its stale blocks are purged.
bool qenSkarnVirtualVRAM::Allocate(uint64_t size, tilePageEntry_t& entry) {
  entry.block = nullptr;
  // A tile larger than the page can never fit; purging for it would only cost others.
  if (size == 0 || size > m_pool.GetSize()) {
    return false;
  }
  void* block = m_pool.Alloc(size, &entry.block);
  if (block == nullptr) {
    m_pool.PurgeStale();
    block = m_pool.Alloc(size, &entry.block);
  }
  if (block == nullptr) {
    entry.block = nullptr;
    return false;
  }
  entry.block = block;
  entry.offset = static_cast<uint64_t>(static_cast<uint8_t*>(block) - m_pool.GetBase());
  entry.size = size;
  // The offset is split into column and row: 5000 becomes x 904, y 2.
  entry.x = static_cast<uint32_t>(entry.offset & 2047);
  entry.y = static_cast<uint32_t>((entry.offset >> 11) & 2047);
  // The rows are marked before any pixels are written here, so the block must be filled before the
  // next UpdateTexture.
  AddDirtyRows(entry);
  return true;
}

// Widens one half-open row range to cover the block: one row's worth of bytes starting halfway
// into row 3 gives first 3, end 5. Two distant blocks therefore also send the rows between them.
void qenSkarnVirtualVRAM::AddDirtyRows(const tilePageEntry_t& entry) {
  if (entry.block == nullptr) {
    return;
  }
  m_bDirty = true;
  const uint64_t first = entry.offset / PAGE_SIZE;
  if (static_cast<int64_t>(first) < m_firstDirtyRow) {
    m_firstDirtyRow = static_cast<int32_t>(first < PAGE_SIZE ? first : PAGE_SIZE);
  }
  const uint64_t end = (entry.offset + entry.size + PAGE_SIZE - 1) / PAGE_SIZE;
  if (static_cast<int64_t>(end) > m_endDirtyRow) {
    m_endDirtyRow = static_cast<int32_t>(end < PAGE_SIZE ? end : PAGE_SIZE);
  }
}

void qenSkarnVirtualVRAM::UpdateTexture() {
  qenRHI2DTexture* texture = m_pTexture != nullptr ? m_pTexture->GetRHITexture() : nullptr;
  // Without a GPU texture yet the rows stay dirty for the first upload that can happen.
  if (m_bDirty && texture != nullptr) {
    // Dirty with an inverted range means no rows were named, so the whole page is sent.
    if (m_endDirtyRow < m_firstDirtyRow) {
      m_firstDirtyRow = 0;
      m_endDirtyRow = PAGE_SIZE;
    }
    // Whole rows are sent, so the source is one contiguous run starting at the first dirty row.
    texture->Upload(m_pool.GetBase() + static_cast<uint64_t>(m_firstDirtyRow) * PAGE_SIZE, 0, m_firstDirtyRow,
                    PAGE_SIZE, m_endDirtyRow - m_firstDirtyRow, 0, 0);
    ClearDirty();
  }
  if (m_pTexture != nullptr) {
    m_pTexture->Bind();
  } else if (qenTextureRenderResource* fallback = qenTextures::Default()) {
    fallback->Bind();
  }
}

void qenSkarnVirtualVRAM::Touch(const tilePageEntry_t& entry) {
  if (entry.block != nullptr) {
    m_pool.Touch(entry.block);
  }
}

void qenSkarnVirtualVRAM::ClearDirty() {
  m_bDirty = false;
  m_firstDirtyRow = CLEAN_FIRST;
  m_endDirtyRow = CLEAN_END;
}

void qenSkarnVirtualVRAM::ReleaseTexture() { qenTextureRenderResource::ReleaseRef(m_pTexture); }

void qenSkarnVirtualVRAM::OnRHIRelease() {
  ReleaseTexture();
  ClearDirty();
  m_pool.FreeAll();
}

// The emptied pool has nothing to upload, so the new texture starts with a clean range.
void qenSkarnVirtualVRAM::OnRestart() {
  ReleaseTexture();
  const qenStr name = qenStr::Format("SkarnVirtualVRAMTexture%04d", TextureCounter()++);
  qenTextureRenderResource* texture = qen::cTextureManager->CreateTexture(
      name.c_str(), PAGE_SIZE, PAGE_SIZE, PF_R8, RTW_CLAMP_TO_EDGE, RTF_NEAREST, 1);
  qenTextureRenderResource::AssignRef(m_pTexture, texture);
  ClearDirty();
  m_pool.FreeAll();
}

// Leaves the texture and the dirty range as they are, unlike the two event handlers.
void qenSkarnVirtualVRAM::ResetPool() {
  m_pool.Reset();
}

// The pointer must lead to an array of at least two pages.
void ResetTilePages(qenSkarnVirtualVRAM* pages) {
  pages[0].ResetPool();
  pages[1].ResetPool();
}
