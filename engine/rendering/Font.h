#pragma once
// Fonts and their glyph atlases. A font is either a bitmap font, whose glyphs are
// rectangles of one texture the caller supplies, or a TrueType font, whose glyphs
// FreeType renders on demand into 512 x 512 RGBA8 atlas pages filled shelf by shelf.
// Fonts live in one name-keyed map that is reloaded whenever the renderer re-creates its
// GPU objects.
//
// A TrueType font opens two faces over the same file bytes: the main thread renders
// glyphs into the atlas with the first, the game thread measures advances with the
// second, so text can be measured on the game thread without touching textures. Each
// font keeps its decoding and measuring buffers twice, one set per thread (Text.h).
//
// Threading: loading, AddGlyphs, FlushAtlas, drawing and everything that touches pages
// run on the main thread. The game thread only measures (thread index 1). The font map
// is not locked; fonts are created from the main thread.
//
// Pages are textures of the texture manager; glyph quads go into qenBatchedVertices.

#include <atomic>
#include <cstdint>
#include <cstring>

#include "engine/common/Array.h"
#include "engine/common/Map.h"
#include "engine/common/RefCount.h"
#include "engine/common/Stack.h"
#include "engine/common/Str.h"
#include "engine/rendering/Text.h"

struct FT_FaceRec_;

// One glyph; all values in pixels at scale 1.
struct qenGlyphInfo_t {
  int16_t atlasX0, atlasY0, atlasX1, atlasY1;  // texels of the page
  int16_t quadX0, quadY0, quadX1, quadY1;      // relative to the pen on the baseline
  int16_t page;
  int16_t bearing;  // added to the pen before the quad is placed
  int16_t advance;
  // Whitespace has no area and is not drawn.
  bool HasArea() const { return quadX1 != quadX0; }
};
static_assert(sizeof(qenGlyphInfo_t) == 22, "a glyph record is eleven 16-bit values");

// A sparse array indexed by a 64-bit number, in blocks of 256 entries with a presence
// mask. Blocks are created on first write and freed with the array. A one-block cache
// guarded by a busy flag speeds lookups; the block map itself belongs to one writer
// thread.
template <class T>
class qenSparseArray {
 public:
  static constexpr uint64_t BLOCK_SIZE = 256;

  qenSparseArray() = default;
  ~qenSparseArray() { Free(); }
  qenSparseArray(const qenSparseArray&) = delete;
  qenSparseArray& operator=(const qenSparseArray&) = delete;

  bool IsMissing(uint64_t index) const {
    const block_t* block = FindBlock(index >> 8);
    return block == nullptr || !block->IsPresent(index & 255);
  }
  // The present entry or null.
  const T* Find(uint64_t index) const {
    const block_t* block = FindBlock(index >> 8);
    if (block == nullptr || !block->IsPresent(index & 255)) {
      return nullptr;
    }
    return &block->entries[index & 255];
  }
  // Creates the block when needed; a missing entry is zeroed and marked present.
  T& GetOrAdd(uint64_t index) {
    block_t* block = const_cast<block_t*>(FindBlock(index >> 8));
    if (block == nullptr) {
      block = new block_t();
      m_blocks.Add(index >> 8, block);
    }
    const uint32_t e = static_cast<uint32_t>(index & 255);
    if (!block->IsPresent(e)) {
      std::memset(static_cast<void*>(&block->entries[e]), 0, sizeof(T));
      block->mask[e / 32] |= 1u << (e % 32);
    }
    return block->entries[e];
  }
  // Every entry missing; the blocks stay.
  void ClearPresence() {
    for (auto& node : m_blocks) {
      std::memset(node.value->mask, 0, sizeof(node.value->mask));
    }
  }
  uint64_t NumBlocks() const { return m_blocks.Num(); }

 private:
  struct block_t {
    T entries[BLOCK_SIZE];
    uint32_t mask[8] = {};
    bool IsPresent(uint64_t e) const { return (mask[e / 32] & (1u << (e % 32))) != 0; }
  };

  const block_t* FindBlock(uint64_t blockNumber) const {
    uint32_t expected = 0;
    const bool cached = m_busy.compare_exchange_strong(expected, 1);
    if (cached && m_pCachedBlock != nullptr && m_cachedBlockNumber == blockNumber) {
      const block_t* block = m_pCachedBlock;
      m_busy.store(0);
      return block;
    }
    auto* node = m_blocks.Find(blockNumber);
    block_t* block = node ? node->value : nullptr;
    if (cached) {
      if (block != nullptr) {
        m_cachedBlockNumber = blockNumber;
        m_pCachedBlock = block;
      }
      m_busy.store(0);
    }
    return block;
  }
  void Free() {
    for (auto& node : m_blocks) {
      delete node.value;
    }
    m_blocks.Clear();
    m_pCachedBlock = nullptr;
  }

  mutable uint64_t m_cachedBlockNumber = 0;
  mutable block_t* m_pCachedBlock = nullptr;
  qenTMap<block_t*, uint64_t> m_blocks;
  mutable std::atomic<uint32_t> m_busy{0};
};

// An atlas page or a bitmap font's texture, made by the graphics hooks.
class qenFontPage : public qenRefCountObject {
 public:
  // Replaces the whole page (width x height RGBA8 texels from 0, 0).
  virtual void Upload(const uint8_t* rgba) = 0;
  // Binds the page for drawing (the default texture when it has no GPU side).
  virtual void Bind() = 0;
  virtual int32_t GetWidth() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual int32_t GetFilterMode() const { return 1; }
};

struct qenFontResourceData;

class qenFont {
 public:
  static constexpr int32_t PAGE_SIZE = 512;
  static constexpr int32_t TYPE_NONE = 0;
  static constexpr int32_t TYPE_BITMAP = 1;
  static constexpr int32_t TYPE_TRUETYPE = 2;

  // A bitmap glyph rectangle in texels of the font's texture.
  struct bitmapRect_t {
    int32_t x, y, width, height, yOffset;
  };

  qenFont();
  ~qenFont();
  qenFont(const qenFont&) = delete;
  qenFont& operator=(const qenFont&) = delete;

  // The font of the key "<path without extension>_<size as %f>", loaded when new. A
  // font that failed to load is returned as well (type none).
  static qenFont* FindOrLoadTrueTypeFont(const char* path, float size, bool distanceField);
  // The bitmap font of this name, created when new; texture at page 0 (a reference is
  // taken), spacing and scale set.
  static qenFont* FindOrCreateBitmapFont(const char* name, qenFontPage* texture, float spacing, float scale);
  // The font of this name or null; removing destroys it.
  static qenFont* Find(const char* name);
  static bool Remove(const char* name);
  // Every TrueType font loaded again (renderer start-up and video restart).
  static void ReloadAll();
  // Tests: destroys every font and the shared file bytes.
  static void DestroyAllForTests();

  bool LoadTrueTypeFont(const char* path, const char* name, float size, bool distanceField, int32_t filterMode);
  bool AddGlyphs(const uint32_t* codePoints, int32_t count);
  const qenGlyphInfo_t* GetGlyph(uint32_t codePoint);
  void SetBitmapGlyph(uint8_t character, const bitmapRect_t& rect);
  void FlushAtlas();
  void Unload();

  // Text (Text.cpp). Thread is 0 for the main thread, 1 for the game thread.
  void DecodeText(const char* text, int32_t thread, uint64_t maxBytes);
  float MeasureTextWidth(float scale, int32_t thread);
  void MeasureText(float& width, float& height, float scale, int32_t thread);
  void MeasureString(float& width, float& height, const char* text, float scale, uint64_t maxBytes);
  float LineHeight(float scale) const;
  // False when the code point has no advance.
  bool GetAdvance(uint32_t codePoint, int32_t thread, int32_t& advance);
  void DrawText(const qenTextDrawInfo_t& info);
  // Between these two calls the text draws of consecutive strings that share a font,
  // page and program go out as one draw: nothing but text may be drawn in between (the
  // batch's vertices stay pending). EndTextBatch draws what is pending. Main thread.
  static void BeginTextBatch();
  static void EndTextBatch();
  void DrawString(const char* text, float x, float y, float scale, bool centered, const qenColor_t& color);
  void DrawStringGradient(const char* text, float x, float y, float scale, bool centered, const qenColor_t& top,
                          const qenColor_t& bottom);
  void DrawStringShadowed(const char* text, float x, float y, float scale, bool centered, float shadowX,
                          float shadowY, const qenColor_t& top, const qenColor_t& bottom);

  int32_t GetType() const { return m_type; }
  const qenStr& GetName() const { return m_name; }
  const qenStr& GetPath() const { return m_path; }
  float GetSize() const { return m_fSize; }
  float GetScale() const { return m_fScale; }
  float GetSpacing() const { return m_fSpacing; }
  int32_t GetNumPages() const { return static_cast<int32_t>(m_pages.Length()); }
  qenFontPage* GetPage(int32_t index) const;
  const uint8_t* GetScratchImage() const { return m_pScratch; }
  const qenStack<float>& GetLineWidths(int32_t thread) const { return m_lineWidths[thread & 1]; }
  const qenStack<int32_t>& GetCodePoints(int32_t thread) const { return m_codePoints[thread & 1]; }
  bool IsDirty() const { return m_bDirty; }
  bool HasMeasuredAdvance(uint32_t codePoint) const { return !m_measuredAdvances.IsMissing(codePoint); }

  // Atlas cursor.
  uint16_t m_cursorPage = 0;
  uint16_t m_cursorX = 0;
  uint16_t m_cursorY = 0;
  uint16_t m_shelfHeight = 0;

  // Metrics (TrueType: set by LoadTrueTypeFont).
  int32_t m_lineHeight = 0;
  int32_t m_ascender = 0;
  int32_t m_descender = 0;
  int32_t m_faceHeight = 0;
  int32_t m_lineGap = 0;
  int32_t m_secondGap = 0;
  int32_t m_unused = 0;
  int32_t m_tenthPixelsPerEm = 0;
  float m_fLineHeight207 = 0.0f;
  int32_t m_underlinePosition = 0;
  int32_t m_underlineThickness = 0;

  float m_fBitmapLineHeight = 0.0f;    // set by the owner of a bitmap font
  float m_fLineHeightOverride = -1.0f; // TrueType: a positive value replaces the line height
  int32_t m_filterMode = 1;
  bool m_bDistanceField = false;
  float m_fSpacing = 0.0f;
  float m_fScale = 1.0f;

 private:
  void ReleasePages();
  bool AppendPage(const char* failureMessage);
  void FlushBatch(int32_t page, int32_t& pending);
  // Draws the text an open batch holds back, with the program it was emitted for.
  static void FlushPendingText();
  // A font that goes takes back what a batch holds for it (nothing is drawn).
  static void DropPendingText(const qenFont* font);
  void EmitQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                const qenColor_t& top, const qenColor_t& bottom, int32_t& pending);

  qenArray<qenFontPage*> m_pages;
  qenSparseArray<qenGlyphInfo_t> m_glyphs;
  qenSparseArray<int16_t> m_measuredAdvances;
  int32_t m_type = TYPE_NONE;
  qenStr m_path;
  qenStr m_name;
  FT_FaceRec_* m_face = nullptr;
  FT_FaceRec_* m_measureFace = nullptr;
  float m_fSize = 0.0f;
  int32_t m_size = 0;
  qenStack<int32_t> m_codePoints[2];
  qenStack<float> m_lineWidths[2];
  uint8_t* m_pScratch = nullptr;  // the page being filled, PAGE_SIZE^2 RGBA8 texels
  bool m_bDirty = false;
  qenFontResourceData* m_pData = nullptr;
};

namespace qen {
// Number of live FreeType library references (one per loaded TrueType font).
int32_t FontLibraryReferences();
}  // namespace qen
