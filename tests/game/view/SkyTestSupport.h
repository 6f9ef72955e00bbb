#pragma once
// Sky set-ups shared by the scene and special-view tests.

#include <string>

#include "engine/rendering/RenderCommands.h"
#include "game/level/Level.h"
#include "game/view/Sky.h"
#include "tests/fixtures/ArtWriters.h"

namespace qenSkyTest {

// An art sheet of tile 600, a 1024 x 16 sky strip, and 601.
inline std::string SkySheet() {
  auto plain = [](uint32_t, uint32_t) { return 5; };
  return qenFixture::MakeArt(600, {qenFixture::ArtTile(1024, 16, plain), qenFixture::ArtTile(1, 1, plain)});
}

// Every ceiling of the committed level a sky of tile 600, sector 1's of shade 4 (two sky
// groups); the level prepared and its sky built. False without a sky.
inline bool TwoShadeSkies() {
  for (sector_s& sector : qenSkarnLevel::g_nSectors) {
    sector.ceiling.cstat = SF_PARALLAX;
    sector.ceiling.picnum = 600;
  }
  qenSkarnLevel::g_nSectors[1].ceiling.shade = 4;
  qenSkarnLevel::PrepareLevel();
  qenSkarnSkyResource::BuildResources();
  qenRenderCommandList::FlushCommands();
  return qenSkarnSkyResource::GetCurrent() != nullptr;
}

}  // namespace qenSkyTest
