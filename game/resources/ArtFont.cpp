/*
 * Turns runs of 96 art tiles into bitmap fonts that the engine's font system can draw. Build
 * creates a qenArtFontTexture, whose InitRHI colours the glyph tiles and packs them into one
 * atlas, and then registers a font over a page that shares the atlas texture. The fonts link
 * themselves into one list as they are constructed and listen for game start, renderer restart,
 * renderer shutdown and tile reload. A shared flag, set at game start, holds back restarts and
 * reloads that come earlier. Fonts are fetched by their position in the list, so construction
 * order matters.
 */
#include "game/resources/ArtFont.h"

#include <cstring>
#include <memory>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/common/NeverDestroyed.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/TextureManager.h"
#include "game/resources/ArtTiles.h"

namespace {

constexpr int32_t GLYPHS = 96;
constexpr int32_t FIRST_CHARACTER = 32;
constexpr int32_t MAX_HALF_SIDE = 4096;

// Constant-initialized, so the list head is already null when the first font's constructor links
// itself during static initialization.
constinit qenArtTileFontBase* g_pFirstFont = nullptr;
bool g_bGameStarted = false;

// The font system's page over the atlas texture.
class qenArtFontPage final : public qenFontPage {
 public:
  // The page takes its own counted reference, so the texture stays alive for the page even after
  // the atlas object lets go of it.
  qenArtFontPage(qenTextureRenderResource* texture, int32_t side) : m_side(side) {
    qenTextureRenderResource::AssignRef(m_pTexture, texture);
  }
  ~qenArtFontPage() override { qenTextureRenderResource::ReleaseRef(m_pTexture); }
  void Upload(const uint8_t* rgba) override {
    if (qenRHI2DTexture* texture = m_pTexture->GetRHITexture()) {
      texture->Upload(rgba, 0, 0, m_side, m_side, 0, 0);
    }
  }
  void Bind() override { m_pTexture->Bind(); }
  int32_t GetWidth() const override { return m_side; }
  int32_t GetHeight() const override { return m_side; }
  int32_t GetFilterMode() const override { return RTF_NEAREST; }

 private:
  int32_t m_side;
  qenTextureRenderResource* m_pTexture = nullptr;
};

}  // namespace

qenArtFontTexture::~qenArtFontTexture() { qenTextureRenderResource::ReleaseRef(m_pTexture); }

void qenArtFontTexture::ReleaseRHI() { qenTextureRenderResource::ReleaseRef(m_pTexture); }

qenStr qenArtFontTexture::MakeName() const {
  return qenStr::Format("artFont_%i_%i_%i_%i_%i", m_firstTile, m_palette, m_shadeTable, m_shade, m_fifth);
}

void qenArtFontTexture::InitRHI() {
  std::memset(m_glyphs, 0, sizeof(m_glyphs));
  m_name = MakeName();
  m_side = 0;
  uint64_t sum = 0;
  for (int32_t i = 0; i < GLYPHS; i++) {
    // GetTile applies a replacement PNG before it returns, so the area summed here is that of the
    // replaced tile.
    const artTile_t* tile = ArtTiles()->GetTile(m_firstTile + i, false, 0);
    if (tile != nullptr) {
      sum += uint64_t{tile->width} * tile->height;
    }
  }
  if (sum == 0) {
    qenPlatform::cApp->Warning("qenArtFontTexture::InitRHI: the glyph tiles of %s are empty; it has no glyphs\n",
                               m_name.c_str());
    return;
  }
  int32_t half = 0;
  // Finds the smallest power of two whose square holds the summed glyph area; the atlas side is
  // twice that, which leaves at least four times the area for packing losses. With 96 glyphs of 8
  // x 8 the sum is 6144: 64 * 64 = 4096 is too small, 128 * 128 = 16384 is enough, and the side
  // becomes 256.
  for (int32_t b = 2; b <= MAX_HALF_SIDE; b *= 2) {
    if (uint64_t(b) * uint64_t(b) >= sum) {
      half = b;
      break;
    }
  }
  if (half == 0) {
    qenPlatform::cApp->Warning("qenArtFontTexture::InitRHI: the glyphs of %s do not fit an atlas; it has no glyphs\n",
                               m_name.c_str());
    return;
  }
  const int32_t side = 2 * half;
  qenImage image;
  image.SetSize(static_cast<uint32_t>(side), static_cast<uint32_t>(side), PF_RGBA8);
  if (!image.Allocate()) {
    return;
  }
  for (int32_t i = 0; i < GLYPHS; i++) {
    const int32_t picnum = m_firstTile + i;
    std::unique_ptr<uint8_t[]> pixels = ArtTiles()->GetTileRGBA(picnum, m_palette, m_shadeTable, m_shade);
    // Asks for the still tile because GetTileRGBA coloured the still tile too: the size must
    // belong to the same record as the pixels. For a number in no sheet GetTile falls back to tile
    // 0, but pixels is null then and the character is skipped.
    const artTile_t* tile = ArtTiles()->GetTile(picnum, true, 0);
    if (pixels == nullptr || tile == nullptr) {
      continue;
    }
    int32_t x = 0;
    int32_t y = 0;
    if (!image.AllocateRegion(tile->width, tile->height, x, y)) {
      qenPlatform::cApp->Warning("qenArtFontTexture::InitRHI: %s has no room for character %i\n", m_name.c_str(),
                                 FIRST_CHARACTER + i);
      continue;
    }
    // Glyphs are indexed by character code, not by tile offset: i = 33 fills entry 65, the letter
    // A. Skipped characters keep the zeroed rectangle.
    qenFont::bitmapRect_t& glyph = m_glyphs[FIRST_CHARACTER + i];
    glyph.x = x;
    glyph.y = y;
    glyph.width = tile->width;
    glyph.height = tile->height;
    image.BlitRegion(pixels.get(), x, y, tile->width, tile->height, 0, 0, tile->width, tile->height, PF_RGBA8);
  }
  // The blits count rows from the bottom; the texture's first row is the atlas's top.
  const uint64_t rowBytes = static_cast<uint64_t>(side) * 4;
  std::vector<uint8_t> row(rowBytes);
  uint8_t* bytes = image.GetData();
  for (int32_t top = 0, bottom = side - 1; top < bottom; top++, bottom--) {
    std::memcpy(row.data(), bytes + top * rowBytes, rowBytes);
    std::memcpy(bytes + top * rowBytes, bytes + bottom * rowBytes, rowBytes);
    std::memcpy(bytes + bottom * rowBytes, row.data(), rowBytes);
  }
  // The name depends only on the font's parameters, so a rebuild arrives with the same one; the
  // old entry goes before the new texture is created under it.
  qen::cTextureManager->RemoveTexture(m_name.c_str());
  qenTextureRenderResource* texture =
      qen::cTextureManager->CreateTextureFromImage(image, m_name.c_str(), RTW_REPEAT, RTF_NEAREST);
  qenTextureRenderResource::AssignRef(m_pTexture, texture);
  m_side = side;
}

qenArtTileFontBase::qenArtTileFontBase(int16_t firstTile, int32_t palette, uint8_t shadeTable, int8_t shade,
                                       int32_t fifth)
    : m_firstTile(firstTile), m_palette(palette), m_shadeTable(shadeTable), m_shade(shade), m_fifth(fifth) {
  // Appends at the tail, so the list keeps construction order, which ArtTileFont counts on.
  // Walking the links rather than the nodes makes the empty list an ordinary case.
  qenArtTileFontBase** link = &g_pFirstFont;
  while (*link != nullptr) {
    link = &(*link)->m_pNext;
  }
  *link = this;
  AddDelegate(EngineEvents(), qenMakeDelegate(this, &qenArtTileFontBase::OnRestart, "OnRestart"));
  AddDelegate(EngineEvents(), qenMakeDelegate(this, &qenArtTileFontBase::OnRendererShutdown, "OnShutdown"));
  AddDelegate(ArtTileEvents(), qenMakeDelegate(this, &qenArtTileFontBase::Rebuild, "ArtTileRestart"));
  AddDelegate(GameEvents(), qenMakeDelegate(this, &qenArtTileFontBase::OnPostGameStart, "OnPostGameStart"));
}

qenArtTileFontBase::~qenArtTileFontBase() {
  // The event names must match those given in the constructor, or a delegate to a dead font would
  // stay registered.
  RemoveDelegate(EngineEvents(), "OnRestart", this);
  RemoveDelegate(EngineEvents(), "OnShutdown", this);
  RemoveDelegate(ArtTileEvents(), "ArtTileRestart", this);
  RemoveDelegate(GameEvents(), "OnPostGameStart", this);
  for (qenArtTileFontBase** link = &g_pFirstFont; *link != nullptr; link = &(*link)->m_pNext) {
    if (*link == this) {
      *link = m_pNext;
      break;
    }
  }
  qenArtFontTexture::ReleaseRef(m_pTexture);
}

qenArtTileFontBase* qenArtTileFontBase::First() { return g_pFirstFont; }

void qenArtTileFontBase::SetGameStartedForTests(bool started) { g_bGameStarted = started; }

void qenArtTileFontBase::OnPostGameStart() {
  g_bGameStarted = true;
  Build();
}

// Before the game has started there are no tiles to build from.
void qenArtTileFontBase::OnRestart() {
  if (g_bGameStarted) {
    Build();
  }
}

// The renderer's shutdown destroys every engine font: this one draws nothing until built again.
void qenArtTileFontBase::OnRendererShutdown() { m_pFont = nullptr; }

void qenArtTileFontBase::Build() {
  qenArtFontTexture* texture = new qenArtFontTexture(m_firstTile, m_palette, m_shadeTable, m_shade, m_fifth);
  // The font's reference moves to the new atlas before it is initialized, and the previous atlas
  // loses the one held here.
  qenArtFontTexture::AssignRef(m_pTexture, texture);
  texture->BeginInitResource();
  // Read straight after the init call, so InitRHI must have finished by then. A null texture means
  // that the atlas had no glyphs or no memory, and no engine font is made.
  if (texture->m_pTexture == nullptr) {
    return;
  }
  m_fontName = texture->m_name;
  m_pFont = qenFont::FindOrCreateBitmapFont(texture->m_name.c_str(),
                                           new qenArtFontPage(texture->m_pTexture, texture->m_side), 1.0f, 1.0f);
  for (int32_t c = FIRST_CHARACTER; c < FIRST_CHARACTER + GLYPHS; c++) {
    m_pFont->SetBitmapGlyph(static_cast<uint8_t>(c), texture->m_glyphs[c]);
  }
  // Zeroed before measuring, so a height stored by an earlier build of the same font cannot feed
  // into the new one.
  m_pFont->m_fBitmapLineHeight = 0.0f;
  m_pFont->m_fBitmapLineHeight = m_pFont->LineHeight(1.0f);
}

void qenArtTileFontBase::Rebuild() {
  if (!g_bGameStarted) {
    return;
  }
  // Drop and Build share one command, so no other render command can run between them and see the
  // font missing. The command captures this, so the font must still exist when it runs.
  EnqueueRenderCommand([this] {
    Drop();
    Build();
  });
}

void qenArtTileFontBase::Drop() {
  qenArtFontTexture::ReleaseRef(m_pTexture);
  // Looked up by the name kept here: a renderer shutdown may already have destroyed the font.
  if (m_pFont != nullptr && qenFont::Find(m_fontName.c_str()) == m_pFont) {
    qenFont::Remove(m_fontName.c_str());
  }
  m_pFont = nullptr;
}

// The fifteen fonts, in this order (never destroyed: the event maps may go first).
namespace {
// The position here is the number that ArtTileFont takes, so inserting or moving a line renumbers
// the fonts after it.
qenNeverDestroyed<qenArtTileFont<4096, 0, 0, -128, 1>> g_font1;
qenNeverDestroyed<qenArtTileFont<4096, 0, 7, -128, 1>> g_font2;
qenNeverDestroyed<qenArtTileFont<4096, 0, 10, -128, 1>> g_font3;
qenNeverDestroyed<qenArtTileFont<4192, 0, 0, -128, 1>> g_font4;
qenNeverDestroyed<qenArtTileFont<4192, 0, 2, -128, 1>> g_font5;
qenNeverDestroyed<qenArtTileFont<4288, 0, 0, -128, 1>> g_font6;
qenNeverDestroyed<qenArtTileFont<4384, 0, 0, -128, 1>> g_font7;
qenNeverDestroyed<qenArtTileFont<4384, 0, 8, -128, 1>> g_font8;
qenNeverDestroyed<qenArtTileFont<4480, 0, 11, -128, 1>> g_font9;
qenNeverDestroyed<qenArtTileFont<4480, 0, 12, -128, 1>> g_font10;
qenNeverDestroyed<qenArtTileFont<4480, 0, 13, -128, 1>> g_font11;
qenNeverDestroyed<qenArtTileFont<4480, 0, 14, -128, 1>> g_font12;
qenNeverDestroyed<qenArtTileFont<4384, 0, 10, -128, 1>> g_font13;
qenNeverDestroyed<qenArtTileFont<4384, 0, 2, -128, 1>> g_font14;
qenNeverDestroyed<qenArtTileFont<4384, 0, 7, -128, 1>> g_font15;
}  // namespace

qenArtTileFontBase& ArtTileFont(int32_t number) {
  qenArtTileFontBase* font = qenArtTileFontBase::First();
  // Numbers start at 1: 3 takes two steps from the head. Anything below 1 gives the first font and
  // anything past the end gives the last. The list must not be empty.
  for (int32_t i = 1; i < number && font->Next() != nullptr; i++) {
    font = font->Next();
  }
  return *font;
}
