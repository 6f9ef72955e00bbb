/*
 * Keeps the named font map, loads font files through FreeType and packs rendered glyphs into atlas
 * pages. LoadTrueTypeFont shares the file bytes by path, opens two faces over them, and prepares a
 * CPU scratch image and a first page. From then on GetGlyph finds a glyph or has AddGlyphs render
 * it into the scratch image, which marks the atlas dirty. FlushAtlas copies that image to the last
 * page, so it has to run after glyphs are added and before they are drawn. Unload undoes a load in
 * reverse order, and ReloadAll repeats the load for each TrueType font when the GPU objects are
 * re-created.
 */
#include "engine/rendering/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/common/Assert.h"
#include "engine/common/Delegate.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/TextureManager.h"
#include "engine/rhi/RHI.h"

// The bytes of one font file, shared by every font loaded from the same path.
struct qenFontResourceData {
  // One count for each font holding the record. FindOrLoadFontData hands out a reference that is
  // already counted, and ReleaseFontData gives it back.
  std::atomic<int32_t> refCount{0};
  qenStr key;  // the path in upper case
  int64_t size = 0;
  uint8_t* bytes = nullptr;
};

namespace {

constexpr int32_t PAGE = qenFont::PAGE_SIZE;
// 512 * 512 * 4 = 1,048,576 bytes. The cast comes first so that the product is formed in 64 bits.
constexpr uint64_t SCRATCH_BYTES = static_cast<uint64_t>(PAGE) * PAGE * 4;

FT_Library g_ftLibrary = nullptr;
// The library is created when this goes from 0 to 1 and destroyed when it returns to 0.
int32_t g_FtLibraryReferences = 0;

// A function-local static, so the map is built on first use and does not depend on the order of
// static initialisers.
qenTMap<qenFontResourceData*, qenStr>& FontDataMap() {
  static qenTMap<qenFontResourceData*, qenStr> map;
  return map;
}

// Reloads every TrueType font whenever the renderer (re)creates its GPU objects.
class qenFontResources : public qenRenderResource {
 public:
  // Made while the RHI runs, the object has no fonts yet, and reloading would reach the
  // object still under construction.
  void InitRHI() override {
    if (!fonts.IsEmpty()) {
      qenFont::ReloadAll();
    }
  }
  qenTMap<qenFont, qenStr> fonts;
};

qenFontResources& FontResources() {
  // The fonts release their data into this map when they go at exit: it must outlive them.
  FontDataMap();
  static qenGlobalRenderResource<qenFontResources> resources;
  return resources;
}

// Clears the caller's pointer before counting down, so a second call with the same variable does
// nothing. This lets Unload and the destructor both release m_pData.
void ReleaseFontData(qenFontResourceData*& data) {
  if (data == nullptr) {
    return;
  }
  qenFontResourceData* record = data;
  data = nullptr;
  if (record->refCount.fetch_sub(1) == 1) {
    // No face made from these bytes is left.
    FontDataMap().RemoveKey(record->key);
    // The map entry is removed first because its key is read from the record, which is deleted
    // below.
    qenTaggedMemory::Free(record->bytes, __FILE__, __LINE__);
    delete record;
  }
}

// Returns the record with one reference added for the caller, or null when there is no pak file
// system or the file is empty or unreadable. Failures are not recorded, so the next call tries to
// read the file again.
qenFontResourceData* FindOrLoadFontData(const char* path) {
  qenStr key(path);
  // Only ASCII letters are folded. Paths that differ just in case, such as "fonts/A.ttf" and
  // "Fonts/a.TTF", share one record, while the read below uses the path as given.
  for (uint64_t i = 0; i < key.Length(); ++i) {
    char& c = key[i];
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  if (auto* node = FontDataMap().Find(key)) {
    node->value->refCount.fetch_add(1);
    return node->value;
  }
  if (qen::cPakFile == nullptr) {
    return nullptr;
  }
  uint8_t* bytes = nullptr;
  const int64_t size = qen::cPakFile->ReadFile(path, &bytes, qenMemory::StaticHeap());
  if (size <= 0) {
    if (bytes != nullptr) {
      qenTaggedMemory::Free(bytes, __FILE__, __LINE__);
    }
    return nullptr;
  }
  auto* record = new qenFontResourceData();
  record->refCount = 1;
  record->key = key;
  record->size = size;
  record->bytes = bytes;
  FontDataMap().Add(key, record);
  return record;
}

void FtLibraryAddReference() {
  if (g_FtLibraryReferences == 0) {
    const FT_Error error = FT_Init_FreeType(&g_ftLibrary);
    if (error != 0) {
      qenPlatform::cApp->Error("FtLibraryAddReference: FreeType error (0x%x)", static_cast<unsigned>(error));
    }
  }
  ++g_FtLibraryReferences;
}

void FtLibraryRelease() {
  QEN_ASSERT(g_FtLibraryReferences > 0);
  if (g_FtLibraryReferences <= 0) {
    return;
  }
  if (--g_FtLibraryReferences == 0) {
    FT_Done_FreeType(g_ftLibrary);
    g_ftLibrary = nullptr;
  }
}

// Code points that get an advance but no atlas cell in GetGlyph. Tab (9) and line feed (10) are
// not among them and would take the AddGlyphs path.
bool IsWhitespace(uint32_t c) {
  return c == 32 || c == 160 || c == 6158 || (c >= 8192 && c <= 8203) || c == 8239 || c == 8287 ||
         c == 12288 || c == 65279;
}

// A page held as a texture of the texture manager; its pixels go straight to its RHI
// texture once that exists.
class qenManagedFontPage final : public qenFontPage {
 public:
  qenManagedFontPage(qenTextureRenderResource* texture, int32_t width, int32_t height, int32_t filter)
      : m_width(width), m_height(height), m_filter(filter) {
    qenTextureRenderResource::AssignRef(m_pTexture, texture);
  }
  ~qenManagedFontPage() override { qenTextureRenderResource::ReleaseRef(m_pTexture); }
  void Upload(const uint8_t* rgba) override {
    if (qenRHI2DTexture* texture = m_pTexture->GetRHITexture()) {
      texture->Upload(rgba, 0, 0, m_width, m_height, 0, 0);
    }
  }
  void Bind() override { m_pTexture->Bind(); }
  int32_t GetWidth() const override { return m_width; }
  int32_t GetHeight() const override { return m_height; }
  int32_t GetFilterMode() const override { return m_filter; }

 private:
  int32_t m_width, m_height, m_filter;
  qenTextureRenderResource* m_pTexture = nullptr;
};

// An RGBA8 page with clamp-to-edge wrapping; null on failure.
qenFontPage* CreatePage(const char* name, int32_t width, int32_t height, int32_t filterMode) {
  qenTextureRenderResource* texture =
      qen::cTextureManager->CreateTexture(name, width, height, PF_RGBA8, RTW_CLAMP_TO_EDGE, filterMode, 1);
  if (texture == nullptr) {
    return nullptr;
  }
  return new qenManagedFontPage(texture, width, height, filterMode);
}

}  // namespace

int32_t qen::FontLibraryReferences() { return g_FtLibraryReferences; }

qenFont::qenFont() {
  for (auto& stack : m_codePoints) {
    stack.SetStackSize(128);
  }
  for (auto& stack : m_lineWidths) {
    stack.SetStackSize(128);
  }
}

// Pending text goes first, while the font it refers to is still whole. Unload does nothing for
// TYPE_NONE, so the data, scratch image and pages are released again afterwards; each of these
// steps accepts what Unload has already emptied.
qenFont::~qenFont() {
  DropPendingText(this);
  Unload();
  ReleaseFontData(m_pData);
  std::free(m_pScratch);
  m_pScratch = nullptr;
  ReleasePages();
}

qenFontPage* qenFont::GetPage(int32_t index) const {
  if (index < 0 || index >= GetNumPages()) {
    return nullptr;
  }
  return m_pages[static_cast<uint32_t>(index)];
}

// Gives back one reference per page. A bitmap font's texture therefore survives if its supplier
// still holds a reference of its own.
void qenFont::ReleasePages() {
  for (qenFontPage* page : m_pages) {
    page->Release();
  }
  m_pages.Clear();
}

qenFont* qenFont::Find(const char* name) {
  auto* node = FontResources().fonts.Find(qenStr(name));
  return node ? &node->value : nullptr;
}

bool qenFont::Remove(const char* name) { return FontResources().fonts.RemoveKey(qenStr(name)); }

// For "fonts/main.ttf" at size 16 the key is "fonts/main_16.000000". Neither the extension nor
// distanceField is part of it, so a hit returns the existing font with the setting it was loaded
// with. The map entry is made before loading and stays after a failure, so later calls return that
// font without another attempt.
qenFont* qenFont::FindOrLoadTrueTypeFont(const char* path, float size, bool distanceField) {
  qenStr key(path);
  const char* dot = std::strrchr(path, '.');
  if (dot != nullptr) {
    key = key.Left(dot - path);
  }
  key += qenStr::Format("_%f", size);
  if (qenFont* font = Find(key.c_str())) {
    return font;
  }
  qenFont* font = &FontResources().fonts.Add(key)->value;
  font->LoadTrueTypeFont(path, key.c_str(), size, distanceField, RTF_NEAREST);
  return font;
}

qenFont* qenFont::FindOrCreateBitmapFont(const char* name, qenFontPage* texture, float spacing, float scale) {
  qenFont* font = Find(name);
  if (font == nullptr) {
    font = &FontResources().fonts.Add(qenStr(name))->value;
    font->m_type = TYPE_BITMAP;
    font->m_name = name;
  }
  if (texture != nullptr) {
    // The new reference is taken before the old page is released, so passing the texture the font
    // already has cannot destroy it in between. A null texture leaves page 0 as it was.
    texture->AddRef();
    if (font->m_pages.IsEmpty()) {
      font->m_pages.Append(texture);
    } else {
      font->m_pages[0]->Release();
      font->m_pages[0] = texture;
    }
    font->m_filterMode = texture->GetFilterMode();
  }
  font->m_fSpacing = spacing;
  font->m_fScale = scale;
  return font;
}

// Collects the fonts first, then reloads them one by one. Fonts of TYPE_NONE, including those
// whose load failed, are skipped. Reloading drops the glyphs, which are rendered again on demand,
// and sets spacing and scale back to 0 and 1.
void qenFont::ReloadAll() {
  static qenStack<qenFont*> list(128);
  list.Clear();
  for (auto& node : FontResources().fonts) {
    if (node.value.m_type == TYPE_TRUETYPE) {
      list.Push(&node.value);
    }
  }
  for (qenFont* font : list) {
    // Copies are needed because LoadTrueTypeFont assigns to m_path and m_name while still reading
    // its arguments, which would otherwise point into those same strings.
    const qenStr path = font->m_path;
    const qenStr name = font->m_name;
    font->LoadTrueTypeFont(path.c_str(), name.c_str(), font->m_fSize, font->m_bDistanceField, font->m_filterMode);
  }
}

void qenFont::DestroyAllForTests() { FontResources().fonts.Clear(); }

namespace {
// The renderer's shutdown ends the fonts while the data they hold (in the static heap,
// purged later in the engine's shutdown) and the back end still exist.
struct qenFontShutdown {
  void OnShutdown() { FontResources().fonts.Clear(); }
};
qenFontShutdown g_fontShutdown;
// The constant exists to run the lambda during static initialisation. Clearing the map at shutdown
// runs every font's destructor, so the map is already empty when it is destroyed at exit.
[[maybe_unused]] const bool g_fontShutdownListed = [] {
  AddDelegate(EngineEvents(), qenMakeDelegate(&g_fontShutdown, &qenFontShutdown::OnShutdown, "OnShutdown"));
  return true;
}();
}  // namespace

// Callers set m_cursorPage and m_filterMode beforehand, since both go into the new page. The
// font's address and the page number keep texture names distinct among live fonts. The reference
// taken here is the one ReleasePages gives back.
bool qenFont::AppendPage(const char* failureMessage) {
  const qenStr pageName = qenStr::Format("qenFont_%p_atlas_%u", static_cast<void*>(this), m_cursorPage);
  qenFontPage* page = CreatePage(pageName.c_str(), PAGE, PAGE, m_filterMode);
  if (page == nullptr) {
    qenPlatform::cApp->Error("%s", failureMessage);
    return false;
  }
  page->AddRef();
  m_pages.Append(page);
  return true;
}

// On false the font is left as TYPE_NONE with nothing loaded. Any earlier content, bitmap or
// TrueType, is gone by then, because Unload runs before the new file is looked up.
bool qenFont::LoadTrueTypeFont(const char* path, const char* name, float size, bool distanceField,
                               int32_t filterMode) {
  Unload();
  // If this font was the last user of the bytes, Unload has just freed them and the file is read
  // anew.
  qenFontResourceData* data = FindOrLoadFontData(path);
  ReleaseFontData(m_pData);
  m_pData = data;
  m_filterMode = filterMode;
  m_bDistanceField = distanceField;
  if (m_pData == nullptr) {
    qenPlatform::cApp->Warning("qenFont::LoadTrueTypeFont: Unable to load %s\n", path);
    return false;
  }
  FtLibraryAddReference();
  // Set right after the library reference is taken, because Unload only closes faces and returns
  // that reference for TYPE_TRUETYPE. The failure exits below rely on it.
  m_type = TYPE_TRUETYPE;
  const auto* bytes = static_cast<const FT_Byte*>(m_pData->bytes);
  FT_Error error = FT_New_Memory_Face(g_ftLibrary, bytes, static_cast<FT_Long>(m_pData->size), 0, &m_face);
  if (error == 0) {
    error = FT_New_Memory_Face(g_ftLibrary, bytes, static_cast<FT_Long>(m_pData->size), 0, &m_measureFace);
  }
  if (error != 0) {
    Unload();
    qenPlatform::cApp->Error("qenFont::LoadTrueTypeFont: FreeType error (0x%x)", static_cast<unsigned>(error));
    return false;
  }
  m_path = path;
  m_name = name;
  m_fSize = size;
  m_size = static_cast<int32_t>(size);

  FT_Face face = m_face;
  if ((face->face_flags & FT_FACE_FLAG_SCALABLE) != 0) {
    // FreeType sizes are 26.6 fixed point, and at 72 dpi one point is one pixel: size 16 becomes
    // 1024, an em of 16 pixels. Both faces get the same size so that measured and drawn advances
    // agree.
    const FT_F26Dot6 height = static_cast<FT_F26Dot6>(size * 64.0f);
    FT_Set_Char_Size(m_face, 0, height, 0, 72);
    error = FT_Set_Char_Size(m_measureFace, 0, height, 0, 72);
    if (error != 0) {
      Unload();
      qenPlatform::cApp->Error("qenFont::LoadTrueTypeFont: FreeType error (0x%x)", static_cast<unsigned>(error));
      return false;
    }
    // Metrics are in 1/64 pixel and rounded up to whole pixels, so 1229 / 64 = 19.2 gives 20.
    // Values taken from the face itself are in font units, and FT_MulFix with y_scale turns them
    // into 1/64 pixel first.
    const FT_Size_Metrics& metrics = face->size->metrics;
    m_lineHeight = static_cast<int32_t>(std::ceil(metrics.height / 64.0));
    m_ascender = static_cast<int32_t>(std::ceil(metrics.ascender / 64.0));
    m_descender = static_cast<int32_t>(std::ceil(metrics.descender / 64.0));
    m_faceHeight = static_cast<int32_t>(std::ceil(FT_MulFix(face->height, metrics.y_scale) / 64.0));
    m_underlinePosition = static_cast<int32_t>(std::floor(FT_MulFix(face->underline_position, metrics.y_scale) / 64.0));
    m_underlineThickness =
        static_cast<int32_t>(std::floor(FT_MulFix(face->underline_thickness, metrics.y_scale) / 64.0));
    m_lineGap = m_lineHeight - m_ascender - m_descender;
    m_secondGap = m_ascender - metrics.y_ppem - m_descender;
  } else if (face->num_fixed_sizes > 0) {
    // For a face with only fixed bitmap sizes, the requested size is an index into
    // available_sizes, not a pixel height. With 5 sizes, a request of 40 selects index 4, and the
    // font's size is then stored as 4, which a later reload uses.
    int32_t strike = m_size;
    if (strike < 0) {
      strike = 0;
    }
    if (strike >= face->num_fixed_sizes) {
      strike = face->num_fixed_sizes - 1;
      m_fSize = static_cast<float>(strike);
      m_size = strike;
    }
    const FT_Bitmap_Size& bitmapSize = face->available_sizes[strike];
    FT_Set_Pixel_Sizes(m_face, static_cast<FT_UInt>(bitmapSize.height), static_cast<FT_UInt>(bitmapSize.width));
    FT_Set_Pixel_Sizes(m_measureFace, static_cast<FT_UInt>(bitmapSize.height),
                       static_cast<FT_UInt>(bitmapSize.width));
    // Places the baseline 4 pixels above the bottom of the strike: height 16 gives 12, and heights
    // below 4 give 0.
    m_ascender = std::max(bitmapSize.height - 4, 0);
    m_descender = 0;
    m_lineHeight = bitmapSize.height;
    m_faceHeight = bitmapSize.height;
    m_underlinePosition = static_cast<int32_t>(std::floor(face->underline_position / 64.0));
    m_underlineThickness = static_cast<int32_t>(std::floor(face->underline_thickness / 64.0));
    m_lineGap = 0;
    m_secondGap = 0;
  }
  // Rounding down can give 0 for small fonts, and an underline needs at least one pixel.
  m_underlineThickness = std::max(m_underlineThickness, 1);
  m_tenthPixelsPerEm = face->size ? face->size->metrics.y_ppem / 10 : 0;
  m_fLineHeight207 = static_cast<float>(m_lineHeight) * 0.207f;

  m_pScratch = static_cast<uint8_t*>(std::calloc(SCRATCH_BYTES, 1));
  // Fills a 3 x 3 block of opaque white texels in the top left corner. The cursor starts at x = 4,
  // which leaves one empty column beside the block, and the shelf height of 3 keeps the next shelf
  // below it.
  for (int32_t y = 0; y < 3; ++y) {
    std::memset(m_pScratch + (static_cast<uint64_t>(y) * PAGE) * 4, 0xFF, 3 * 4);
  }
  m_cursorPage = 0;
  m_cursorX = 4;
  m_cursorY = 0;
  m_shelfHeight = 3;
  m_bDirty = true;
  if (!AppendPage("qenFont::LoadTrueTypeFont: failed to create texture")) {
    Unload();
    return false;
  }
  m_fSpacing = 0.0f;
  m_fScale = 1.0f;
  return true;
}

// Renders the missing code points into the scratch image and records where they went; nothing
// reaches the GPU until FlushAtlas, except when a page fills up. Code points already present,
// failing to load or too large are skipped and the result is still true. False means the font is
// not a loaded TrueType font or a new page could not be made; glyphs placed before that stay
// valid.
bool qenFont::AddGlyphs(const uint32_t* codePoints, int32_t count) {
  if (m_type != TYPE_TRUETYPE || m_face == nullptr || m_pScratch == nullptr) {
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t codePoint = codePoints[i];
    if (!m_glyphs.IsMissing(codePoint) || FT_Load_Char(m_face, codePoint, FT_LOAD_RENDER) != 0) {
      continue;
    }
    const FT_GlyphSlot slot = m_face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int32_t w = static_cast<int32_t>(bitmap.width);
    const int32_t h = static_cast<int32_t>(bitmap.rows);
    if (w + 1 > PAGE || h + 1 > PAGE) {
      // Could never fit a page; left missing rather than written past the page.
      qenPlatform::cApp->Warning("qenFont::AddGlyphs: glyph %u of %s is too large for the atlas\n", codePoint,
                                 m_name.c_str());
      continue;
    }
    // One texel is kept free after each glyph. With w = 20, a cursor at 491 still fits (491 + 21 =
    // 512), while 492 gives 513 and opens a new shelf below the tallest glyph of this one.
    if (m_cursorX + w + 1 > PAGE) {
      m_cursorX = 0;
      m_cursorY = static_cast<uint16_t>(m_cursorY + m_shelfHeight + 1);
    }
    // Tested for every glyph, not only the one opening a shelf, so a taller glyph later
    // on a shelf near the bottom cannot cross the page's lower edge.
    if (m_cursorY + h + 1 > PAGE) {
      // The full page must be uploaded before the next is appended, because FlushAtlas writes to
      // the last page. The page number is raised first since AppendPage puts it in the name, and
      // is taken back on failure.
      FlushAtlas();
      ++m_cursorPage;
      if (!AppendPage("qenFont::AddGlyphs: failed to create texture")) {
        --m_cursorPage;
        return false;
      }
      m_cursorX = 0;
      m_cursorY = 0;
    }
    m_shelfHeight = static_cast<uint16_t>(std::max<int32_t>(m_shelfHeight, h));
    for (int32_t row = 0; row < h; ++row) {
      const uint8_t* source = bitmap.buffer + static_cast<int64_t>(row) * bitmap.pitch;
      uint8_t* dest = m_pScratch + ((static_cast<uint64_t>(m_cursorY + row) * PAGE) + m_cursorX) * 4;
      for (int32_t column = 0; column < w; ++column) {
        uint8_t v;
        // One bit per pixel, highest bit first: column 10 is read from byte 1 with mask 0x20.
        // Other bitmaps are read as one coverage byte per pixel.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
          v = (source[column >> 3] & (0x80 >> (column & 7))) ? 255 : 0;
        } else {
          v = source[column];
        }
        // Coverage goes into alpha only. Colour is white wherever there is any coverage, so edges
        // fade by alpha and do not darken.
        const uint8_t c = v != 0 ? 255 : 0;
        dest[column * 4 + 0] = c;
        dest[column * 4 + 1] = c;
        dest[column * 4 + 2] = c;
        dest[column * 4 + 3] = v;
      }
    }
    // The record is added only after a page position is certain, so the early exits above leave
    // the glyph missing.
    qenGlyphInfo_t& glyph = m_glyphs.GetOrAdd(codePoint);
    glyph.atlasX0 = static_cast<int16_t>(m_cursorX);
    glyph.atlasY0 = static_cast<int16_t>(m_cursorY);
    glyph.atlasX1 = static_cast<int16_t>(m_cursorX + w);
    glyph.atlasY1 = static_cast<int16_t>(m_cursorY + h);
    glyph.quadX0 = 0;
    // Quad y grows downwards from the baseline while bitmap_top counts upwards. A glyph 12 rows
    // high with bitmap_top 10 spans -10 to 2, two pixels below the baseline.
    glyph.quadY0 = static_cast<int16_t>(-slot->bitmap_top);
    glyph.quadX1 = static_cast<int16_t>(w);
    glyph.quadY1 = static_cast<int16_t>(h - slot->bitmap_top);
    glyph.page = static_cast<int16_t>(m_cursorPage);
    // Metrics are in 1/64 pixel, so the shift keeps whole pixels: 640 becomes 10. The bearing is
    // stored apart from the quad, which starts at x = 0.
    glyph.bearing = static_cast<int16_t>(slot->metrics.horiBearingX >> 6);
    glyph.advance = static_cast<int16_t>(slot->metrics.horiAdvance >> 6);
    m_cursorX = static_cast<uint16_t>(m_cursorX + w + 1);
    m_bDirty = true;
  }
  return true;
}

// Main thread only for TrueType fonts, as a miss renders with m_face and may change the atlas. The
// pointer stays valid while other glyphs are added, because entries live in blocks that do not
// move, but its content is void after Unload.
const qenGlyphInfo_t* qenFont::GetGlyph(uint32_t codePoint) {
  if (m_type == TYPE_BITMAP) {
    return m_glyphs.Find(codePoint);
  }
  if (m_type != TYPE_TRUETYPE) {
    return nullptr;
  }
  if (m_glyphs.IsMissing(codePoint)) {
    // Whitespace is recorded with zeroed rectangles, so HasArea is false and no atlas space is
    // used.
    if (IsWhitespace(codePoint)) {
      if (FT_Load_Char(m_face, codePoint, FT_LOAD_RENDER) != 0) {
        return nullptr;
      }
      qenGlyphInfo_t& glyph = m_glyphs.GetOrAdd(codePoint);
      glyph.bearing = static_cast<int16_t>(m_face->glyph->metrics.horiBearingX >> 6);
      glyph.advance = static_cast<int16_t>(m_face->glyph->metrics.horiAdvance >> 6);
    } else if (!AddGlyphs(&codePoint, 1)) {
      return nullptr;
    }
  }
  // AddGlyphs also returns true for a glyph it skipped. Such a code point gets a zeroed record
  // here, with no area and no advance, and is not tried again until the presence masks are
  // cleared.
  return &m_glyphs.GetOrAdd(codePoint);
}

void qenFont::SetBitmapGlyph(uint8_t character, const bitmapRect_t& rect) {
  if (m_type != TYPE_BITMAP) {
    return;
  }
  // Glyphs are stored by Unicode code point, as GetGlyph looks them up, so the byte is converted
  // first: 0x80 is stored under 8364, the euro sign. Setting a character again overwrites its
  // record.
  qenGlyphInfo_t& glyph = m_glyphs.GetOrAdd(qenText::Windows1252ToCodePoint(character));
  glyph.atlasX0 = static_cast<int16_t>(rect.x);
  glyph.atlasY0 = static_cast<int16_t>(rect.y);
  glyph.atlasX1 = static_cast<int16_t>(rect.x + rect.width);
  glyph.atlasY1 = static_cast<int16_t>(rect.y + rect.height);
  glyph.quadX0 = 0;
  glyph.quadY0 = static_cast<int16_t>(rect.yOffset);
  glyph.quadX1 = static_cast<int16_t>(rect.width);
  // With yOffset -12 and height 16 the quad spans -12 to 4 around the baseline. The advance below
  // is simply the rectangle's width.
  glyph.quadY1 = static_cast<int16_t>(rect.yOffset + rect.height);
  glyph.page = 0;
  glyph.bearing = 0;
  glyph.advance = static_cast<int16_t>(rect.width);
}

// Uploads the whole scratch image even for one new glyph, so adding several glyphs before a flush
// costs one upload. Earlier pages were uploaded when they filled up and are not touched.
void qenFont::FlushAtlas() {
  if (!m_bDirty) {
    return;
  }
  m_bDirty = false;
  if (!m_pages.IsEmpty() && m_pScratch != nullptr) {
    m_pages.Last()->Upload(m_pScratch);
  }
}

void qenFont::Unload() {
  if (m_type == TYPE_TRUETYPE) {
    // The order matters: faces created from memory keep reading the font bytes, so they are closed
    // before the data is released, and the library goes after its faces.
    if (m_face != nullptr) {
      FT_Done_Face(m_face);
      m_face = nullptr;
    }
    if (m_measureFace != nullptr) {
      FT_Done_Face(m_measureFace);
      m_measureFace = nullptr;
    }
    ReleasePages();
    m_glyphs.ClearPresence();
    std::free(m_pScratch);
    m_pScratch = nullptr;
    m_bDirty = false;
    ReleaseFontData(m_pData);
    FtLibraryRelease();
  } else if (m_type == TYPE_BITMAP) {
    ReleasePages();
    m_glyphs.ClearPresence();
  }
  m_type = TYPE_NONE;
}

// Measuring with the second face (game thread); lives here for the FreeType calls.
bool qenFont::GetAdvance(uint32_t codePoint, int32_t thread, int32_t& advance) {
  if (m_type == TYPE_BITMAP) {
    const qenGlyphInfo_t* glyph = m_glyphs.Find(codePoint);
    if (glyph == nullptr) {
      return false;
    }
    advance = glyph->advance;
    return true;
  }
  if (m_type != TYPE_TRUETYPE) {
    return false;
  }
  if (thread == qenText::THREAD_GAME) {
    if (m_measuredAdvances.IsMissing(codePoint)) {
      // Uses the same load flags as the atlas path, so hinting gives both threads the same
      // advance. A failed load is not cached and is tried again on the next call.
      if (m_measureFace == nullptr || FT_Load_Char(m_measureFace, codePoint, FT_LOAD_RENDER) != 0) {
        return false;
      }
      m_measuredAdvances.GetOrAdd(codePoint) = static_cast<int16_t>(m_measureFace->glyph->metrics.horiAdvance >> 6);
    }
    advance = *m_measuredAdvances.Find(codePoint);
    return true;
  }
  // The main thread needs the glyph for drawing anyway, so measuring here may already render it
  // into the atlas.
  const qenGlyphInfo_t* glyph = GetGlyph(codePoint);
  if (glyph == nullptr) {
    return false;
  }
  advance = glyph->advance;
  return true;
}
