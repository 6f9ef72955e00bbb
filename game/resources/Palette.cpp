/*
 * Copies palettes and shade tables out of the archives into fixed arrays and builds GPU textures
 * from those arrays. OnGameStart fills an array through qenSkarnCopyLump before it starts the
 * texture that reads it; InitRHI then works from the stored bytes alone, so a texture can be built
 * again without the archives. The texture objects hold pointers into the two global sets, which
 * must outlive them. Lookups by number fall back to entry 0 when the number is out of range.
 */
#include "game/resources/Palette.h"

#include <cstring>
#include <vector>

#include "engine/common/Assert.h"
#include "engine/common/NeverDestroyed.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/StartupScreen.h"
#include "game/resources/RFF.h"

namespace {
// Never destroyed: the game's event maps may be gone before a destructor would run.
qenNeverDestroyed<qenSkarnPalettes> g_palettes;
qenNeverDestroyed<qenSkarnColormaps> g_colormaps;
}  // namespace

qenSkarnPalettes& g_cPalettes = g_palettes.object;
qenSkarnColormaps& g_cColormaps = g_colormaps.object;

namespace {

qenUniformBuffer<cUniformBufferColorPalette> g_colorPaletteUniforms("ColorPalette");

// The position in this list is the palette number used by lookups and binding, so reordering it
// renumbers the palettes; entry 0 is also the fallback.
const char* const kPaletteLumps[qenSkarnPalettes::NUM_PALETTES] = {"SKARN.PAL", "WATER.PAL", "BEAST.PAL",
                                                                   "SEWER.PAL", "INVULN1.PAL"};

const char* const kShadeTableLumps[qenSkarnColormaps::NUM_TABLES] = {
    "NORMAL.PLU",  "SATURATE.PLU", "BEAST.PLU", "TOMMY.PLU", "SPIDER3.PLU", "GRAY.PLU", "GRAYISH.PLU", "SPIDER1.PLU",
    "SPIDER2.PLU", "FLAME.PLU",    "COLD.PLU",  "P1.PLU",    "P2.PLU",      "P3.PLU",   "P4.PLU"};

}  // namespace

void qenSkarnCopyLump(const char* method, const char* name, uint8_t* out, uint32_t size) {
  // Clearing first means each early return below, and a short lump, leaves zeros rather than the
  // bytes of an earlier load.
  std::memset(out, 0, size);
  qenSkarnRFF::rffLumpInfo_s* info = g_cRFF.GetLumpInfoFromName(name);
  const void* data =
      info != nullptr ? g_cRFF.GetDataFromLumpInfo(info, qenMemory::StaticHeap()) : g_cRFF.GetDataFromName(name, qenMemory::StaticHeap());
  if (info == nullptr || data == nullptr) {
    return;
  }
  // The smaller of the two sizes bounds the copy: a 700-byte lump for a 768-byte palette copies
  // 700 bytes, leaves 68 zeros and warns, while a longer lump is cut at `size` without a warning.
  const uint32_t available = info->size < size ? info->size : size;
  std::memcpy(out, data, available);
  if (available < size) {
    qenPlatform::cApp->Warning("%s: %s is %u bytes long, not %u; the rest reads as 0\n", method, name, info->size,
                               size);
  }
}

qenUniformBuffer<cUniformBufferColorPalette>& ColorPaletteUniformBuffer() { return g_colorPaletteUniforms; }

void cUniformBufferColorPalette::GetMembers(qenArray<uniformMember_t>& members) {
  // The order must follow the fields of the struct, because the values are uploaded as consecutive
  // 4-byte integers from offset 0. The trailing padding has no member here.
  for (const char* name : {"uVisibility", "uDamageAmount", "uFlashAmount", "uSubtractAmount", "uDrownAmount"}) {
    uniformMember_t member;
    member.name = name;
    member.type = 1;
    member.alignment = 4;
    member.rows = 1;
    member.columns = 1;
    member.count = 1;
    members.Append(member);
  }
}

void qenPaletteTexture::InitRHI() {
  QEN_ASSERT(m_pPaletteData);
  if (m_pPaletteData == nullptr) {
    return;
  }
  uint8_t texels[256 * 4];
  for (int32_t i = 0; i < 256; i++) {
    // Clearing the low two bits rounds down to a multiple of 4: 255 becomes 252 and 7 becomes 4.
    // The stored palette keeps its full values, so GetPaletteData and the texture can differ.
    texels[i * 4 + 0] = m_pPaletteData[i * 3 + 0] & 0xFC;
    texels[i * 4 + 1] = m_pPaletteData[i * 3 + 1] & 0xFC;
    texels[i * 4 + 2] = m_pPaletteData[i * 3 + 2] & 0xFC;
    texels[i * 4 + 3] = 255;
  }
  m_pRHITexture = qenRHI::cState->Create1DTexture(texels, RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_RGBA8, 0, 256);
}

void qenColormapTexture::InitRHI() {
  // Row t of the texture is table t, taken four bytes to a texel.
  std::vector<uint8_t> rows(static_cast<size_t>(qenSkarnColormaps::NUM_TABLES) * qenSkarnColormaps::TABLE_BYTES);
  for (int32_t t = 0; t < qenSkarnColormaps::NUM_TABLES; t++) {
    std::memcpy(rows.data() + static_cast<size_t>(t) * qenSkarnColormaps::TABLE_BYTES, m_pOwner->GetShadeTable(t),
                qenSkarnColormaps::TABLE_BYTES);
  }
  // Shade row s, index i is byte s * 256 + i of a table: row 2, index 7 is byte 519, which is
  // texel 129, component A. Filtering must stay nearest, since blending palette indices would give
  // unrelated colours.
  m_pRHITexture = qenRHI::cState->Create2DTexture(rows.data(), RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_RGBA8, 0,
                                                  qenSkarnColormaps::TABLE_BYTES / 4, qenSkarnColormaps::NUM_TABLES,
                                                  1, 1, 1);
}

const char* qenSkarnPalettes::LumpName(int32_t palette) {
  return kPaletteLumps[palette >= 0 && palette < NUM_PALETTES ? palette : 0];
}

void qenSkarnPalettes::OnGameStart() {
  qenSkarnStartupScreen::Printf("...Initializing palettes\n");
  for (int32_t n = 0; n < NUM_PALETTES; n++) {
    qenSkarnCopyLump("qenSkarnPalettes::OnGameStart", kPaletteLumps[n], m_data[n], PALETTE_BYTES);
    qenPaletteTexture* texture = new qenPaletteTexture(m_data[n]);
    // On a restart the slot already holds the previous texture, so the new one replaces it through
    // AssignRef, which keeps the reference count.
    qenPaletteTexture::AssignRef(m_pPaletteTextures[n], texture);
    texture->BeginInitResource();
  }
}

const uint8_t* qenSkarnPalettes::GetPaletteData(int32_t palette) const {
  return m_data[palette >= 0 && palette < NUM_PALETTES ? palette : 0];
}

qenPaletteTexture* qenSkarnPalettes::GetTexture(int32_t palette) const {
  return m_pPaletteTextures[palette >= 0 && palette < NUM_PALETTES ? palette : 0];
}

void qenSkarnPalettes::BindPaletteTexture(int32_t palette) {
  qenPaletteTexture* texture = GetTexture(palette);
  QEN_ASSERT(texture != nullptr);
  qenRHI::cState->SetTextureUnit(1);
  // The texture object can exist before its GPU texture does; in that case unit 1 keeps its
  // earlier binding. Unit 0 is selected again either way, as later texture calls act on the
  // selected unit.
  if (texture != nullptr && texture->m_pRHITexture.Get() != nullptr) {
    qenRHI::cState->BindTexture(texture->m_pRHITexture.Get());
  }
  qenRHI::cState->SetTextureUnit(0);
}

const char* qenSkarnColormaps::LumpName(int32_t table) {
  return kShadeTableLumps[table >= 0 && table < NUM_TABLES ? table : 0];
}

void qenSkarnColormaps::OnGameStart() {
  qenSkarnStartupScreen::Printf("...Initializing colormaps\n");
  for (int32_t t = 0; t < NUM_TABLES; t++) {
    qenSkarnCopyLump("qenSkarnColormaps::OnGameStart", kShadeTableLumps[t], m_data[t], TABLE_BYTES);
  }
  qenColormapTexture* texture = new qenColormapTexture(this);
  qenColormapTexture::AssignRef(m_pColormapTexture, texture);
  texture->BeginInitResource();
}

const uint8_t* qenSkarnColormaps::GetShadeTable(int32_t table) const {
  return m_data[table >= 0 && table < NUM_TABLES ? table : 0];
}

void qenSkarnColormaps::BindColormapTexture() {
  QEN_ASSERT(m_pColormapTexture != nullptr);
  qenRHI::cState->SetTextureUnit(2);
  if (m_pColormapTexture != nullptr && m_pColormapTexture->m_pRHITexture.Get() != nullptr) {
    qenRHI::cState->BindTexture(m_pColormapTexture->m_pRHITexture.Get());
  }
  qenRHI::cState->SetTextureUnit(0);
}
