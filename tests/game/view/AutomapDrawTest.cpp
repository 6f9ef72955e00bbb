// The automap's picture on the recording null back end: floors, floor sprites and the
// owner's marker in the vertex pool, outline walls and markers as batched lines, and the
// overlay's title.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderCommands.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/Palette.h"
#include "game/view/Automap.h"
#include "game/view/SceneSprites.h"
#include "game/core/VertexPool.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/resources/ArtTestSupport.h"

namespace {

using namespace qenSkarnLevel;
using qenFixture::ArtTile;
using qenFixture::MakeArt;
using qenFixtures::LevelBuilder;
using qenFixtures::SquareLoop;

// One line rebuilt from two neighbouring batched vertices; the colour is that of the first.
struct line_t {
  float x0, y0, x1, y1;
  uint8_t r, g, b;
};

// Each test starts from the same picture: one mapped room, one unmapped room, and a player's body
// in the middle of the first. Tests change sector, sprite or map state, draw a frame and then read
// back what was produced.
class AutomapDrawTest : public qenArtTest::ArtTest {
 protected:
  void SetUp() override {
    ArtTest::SetUp();
    m_window.SetWindow(640, 480);
    // The null back end is given the same size as the window, so the view and the recorded output
    // agree on 640 x 480.
    qenRHINull::State().SetBackBufferSize(640, 480);
    auto plain = [](uint32_t x, uint32_t y) { return (x + y) % 200; };
    // Tile 0 64 x 64 for floors, tile 1 32 x 16 for sprites, tile 2 empty.
    WriteSheet(0, MakeArt(0, {ArtTile(64, 64, plain), ArtTile(32, 16, plain), ArtTile(0, 0, plain)}));
    MountTables();
    g_cPalettes.OnGameStart();
    g_cColormaps.OnGameStart();
    ResetPlayerMgr();
    ArtTiles()->OnGameInit();
    qenSkarnLevel::Clear();
    // Two rooms of 128 world units along x with a step between them; the first is mapped.
    qenFixtures::BuildRoomRow(1024, {{0, -8192}, {512, -8192}});
    qenSkarnLevel::PrepareLevel();
    // The second room stays unmapped, which most of the wall and floor checks depend on.
    g_nSectors[0].bSeen = true;
    m_player = PlayerMgr()->GetPlayer(0);
    PlayerView(m_player)->ComputeRect(640, 480);
    sprite_s* body = qenFixtures::AddXSprite(0, 512, 512, 0, 231, 6);
    // Tile 1 is the only 32 x 16 tile on the sheet, so its size is enough to find the body's quad
    // in the pool.
    body->picnum = 1;
    m_player->m_pObject = body->object;
    body->object->m_pPlayer = m_player;
    // The middle of the room: level position 512 becomes 64 world units, and y changes sign.
    body->object->SetOrigin(qenVec3(64.0f, -64.0f, 0.0f));
    m_map = static_cast<qenSkarnAutomapLocal*>(PlayerAutomap(m_player));
    m_map->SetActive(true);
    // Follow mode is switched off so that the map keeps the position set next, the border between
    // the rooms. Resetting the interpolation stops a frame from being drawn part of the way from
    // an older position.
    m_map->SetFollowMode(false);
    m_map->m_vPosition = qenVec3(128.0f, -64.0f, 0.0f);
    m_map->m_positionLerp.Reset();
  }
  void TearDown() override {
    for (uint32_t i = 0; i < 8; i++) {
      // The bodies belong to the level that is cleared below, so the players must let go of them
      // first.
      PlayerMgr()->GetPlayer(i)->m_pObject = nullptr;
    }
    // Waiting commands may refer to pool vertices, so they are flushed before the pool is reset.
    qenRenderCommandList::FlushCommands();
    VertexPool().ResetForTests();
    qenSkarnLevel::Clear();
    ResetPlayerMgr();
    ArtTest::TearDown();
  }

  // Draws a fresh frame; the pool then holds the frame's floor and quad vertices.
  std::vector<line_t> DrawFrame() {
    qenRHI::cState->SwapBuffers();
    VertexPool().ResetForTests();
    const uint32_t before = qenBatchedVertices::m_numVertices;
    m_map->Draw();
    std::vector<line_t> lines;
    // If the counter has dropped below its earlier value, the batch was restarted during drawing
    // and the lines are read from its beginning.
    const uint32_t from = qenBatchedVertices::m_numVertices >= before ? before : 0;
    for (uint32_t i = from; i + 1 < qenBatchedVertices::m_numVertices; i += 2) {
      const batchedVertex_t& a = qenBatchedVertices::m_pVertices[i];
      const batchedVertex_t& b = qenBatchedVertices::m_pVertices[i + 1];
      lines.push_back({a.x, a.y, b.x, b.y, a.r, a.g, a.b});
    }
    return lines;
  }
  // Returns a copy, so the vertices remain valid after the next frame resets the pool.
  static std::vector<qenSkarnPoolVertex> Pool() {
    const qenSkarnVertexPoolLocal& pool = VertexPool();
    return {pool.GetVertices(), pool.GetVertices() + pool.GetVertexCount()};
  }

  qenSkarnPlayer* m_player = nullptr;
  qenSkarnAutomapLocal* m_map = nullptr;
};

// Floor vertices are recognised by their tile size, packed with the width in the high half and the
// height in the low half: 64 x 64 means a floor, 32 x 16 the body.
TEST_F(AutomapDrawTest, OnlyMappedPlainFloorsAreDrawnWithTheirTileAndShade) {
  g_nSectors[0].floor.shade = -3;
  g_nSectors[0].floor.pal = 7;
  struct row_t {
    const char* what;
    void (*setup)();
    bool floor;
  };
  const row_t rows[] = {
      {"mapped", [] {}, true},
      {"parallaxed", [] { g_nSectors[0].floor.cstat |= SF_PARALLAX; }, false},
      {"linked", [] {
         g_nSectors[0].floor.picnum = 504;
         g_nSectors[0].floorLinkSprite = g_nSectors[0].floorLinkTarget = 0;
       }, false},
      {"unmapped", [] { g_nSectors[0].bSeen = false; }, false},
      {"empty tile", [] { g_nSectors[0].floor.picnum = 2; }, false},
  };
  // The expected count comes from the room's own mesh, so the test does not depend on how the
  // floor is cut into triangles.
  const uint32_t meshVertices = g_nSectors[0].GetMesh().m_floorVertices.Length();
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    // Each setup changes the sector in place. Its floor and links are saved here and put back at
    // the end of the row, so the rows stay independent.
    const sector_s::planeInfo_s floor = g_nSectors[0].floor;
    const int16_t linkSprite = g_nSectors[0].floorLinkSprite, linkTarget = g_nSectors[0].floorLinkTarget;
    row.setup();
    DrawFrame();
    std::vector<qenSkarnPoolVertex> vertices = Pool();
    uint32_t floorVertices = 0;
    for (const qenSkarnPoolVertex& v : vertices) {
      if (v.tile[2] == ((64 << 16) | 64)) {
        floorVertices++;
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_TRUE(v.x >= 0.0f && v.x <= 128.0f) << "never the unmapped room";
        // Brightness is 128 plus the shade, so -3 gives 125. The third channel carries the palette
        // number unchanged.
        EXPECT_EQ(v.color[0], 125);
        EXPECT_EQ(v.color[1], 255);
        EXPECT_EQ(v.color[2], 7);
      }
    }
    EXPECT_EQ(floorVertices, row.floor ? meshVertices : 0u);
    g_nSectors[0].floor = floor;
    g_nSectors[0].floorLinkSprite = linkSprite;
    g_nSectors[0].floorLinkTarget = linkTarget;
    g_nSectors[0].bSeen = true;
  }
}

// The plain case gives (1, -1) at this corner. Expanding doubles both values, swapping exchanges
// them into (-1, 1), and each flip negates one of them. A panning of 64 adds 0.25 to u and leaves
// v alone.
TEST_F(AutomapDrawTest, FloorTextureCoordinatesFollowEachPlaneBit) {
  // The floor vertex at world (128, -128): the room's far corner from its first wall's start.
  struct row_t {
    uint16_t cstat;
    uint8_t xpanning;
    float u, v;
  };
  const row_t rows[] = {
      {0, 0, 1.0f, -1.0f},
      {SF_EXPAND, 0, 2.0f, -2.0f},
      {SF_SWAPXY, 0, -1.0f, 1.0f},
      {SF_FLIPX, 0, -1.0f, -1.0f},
      {SF_FLIPY, 0, 1.0f, 1.0f},
      {0, 64, 1.25f, -1.0f},  // panning of half the tile
      {SF_ALIGN, 0, 1.0f, 1.0f},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.cstat);
    // The flags are replaced as a whole, so each row shows the effect of one bit without leftovers
    // from the row before.
    g_nSectors[0].floor.cstat = row.cstat;
    g_nSectors[0].floor.xpanning = row.xpanning;
    DrawFrame();
    bool found = false;
    for (const qenSkarnPoolVertex& v : Pool()) {
      if (v.tile[2] == ((64 << 16) | 64) && v.x == 128.0f && v.y == -128.0f) {
        // Without this check a row would pass if no vertex lay at the corner, because the
        // comparisons would never run.
        found = true;
        EXPECT_NEAR(v.u, row.u, 1e-5f);
        EXPECT_NEAR(v.v, row.v, 1e-5f);
      }
    }
    EXPECT_TRUE(found);
  }
}

// WallColor returns 0 for a wall that is not to be drawn. A solid wall of the mapped room is white
// in every row; the shared one is white only when the far room is unmapped and its floor lies at
// another height.
TEST_F(AutomapDrawTest, WallsAreOutlinedTowardsTheUnknownButNotThroughPlainOpenings) {
  wall_s& shared = g_nWalls[1];  // the first room's wall towards the second
  ASSERT_EQ(shared.nextsector, 1);
  wall_s& outer = g_nWalls[0];
  ASSERT_LT(outer.nextsector, 0);
  struct row_t {
    const char* what;
    bool backMapped, hasMap;
    int32_t backFloor;
    uint32_t outerColor, sharedColor;
  };
  using namespace qenSkarnAutomapDraw;
  const row_t rows[] = {
      {"step towards unmapped", false, false, 512, WHITE, WHITE},
      {"plain opening", false, false, 0, WHITE, 0},
      {"both mapped", true, false, 512, WHITE, 0},
      {"has map, step", false, true, 512, WHITE, WHITE},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    g_nSectors[1].bSeen = row.backMapped;
    // The first floor lies at 0 and both ceilings are equal, so 512 makes a step and 0 makes a
    // plain opening.
    g_nSectors[1].floor.z = row.backFloor;
    EXPECT_EQ(WallColor(g_nSectors[0], outer, row.hasMap), row.outerColor);
    EXPECT_EQ(WallColor(g_nSectors[0], shared, row.hasMap), row.sharedColor);
  }
  // The unmapped room shows only under the has-map flag, in grey.
  g_nSectors[1].bSeen = false;
  EXPECT_EQ(WallColor(g_nSectors[1], g_nWalls[4], false), 0u);
  EXPECT_EQ(WallColor(g_nSectors[1], g_nWalls[5], true), GREY);

  // Drawn: the mapped room's four walls in white; with the flag the other room's in grey.
  g_nSectors[1].floor.z = 512;
  std::vector<line_t> lines = DrawFrame();
  EXPECT_EQ(lines.size(), 4u);
  for (const line_t& line : lines) {
    EXPECT_EQ(line.r, 255);
    EXPECT_TRUE(line.x0 <= 128.0f && line.x1 <= 128.0f);
  }
  // The flag adds the unmapped room in grey. Its wall on the border is left out, as the first room
  // already draws that line, so three of its four walls are new.
  m_map->m_bHasMap = true;
  lines = DrawFrame();
  int grey = 0;
  for (const line_t& line : lines) {
    grey += line.r == 128 ? 1 : 0;
  }
  EXPECT_EQ(grey, 3) << "the second room's walls but the one shared";
}

// Colours are packed with red in the lowest byte, so 0xFF0000FF is opaque red. Lists without a
// style of their own, such as 99 and 0, get white at half size.
TEST_F(AutomapDrawTest, MarkersTakeTheirListsColourAndAClipDistanceSize) {
  struct row_t {
    int32_t statnum;
    uint32_t color;
    float size;
  };
  using namespace qenSkarnAutomapDraw;
  const row_t rows[] = {{1, 0xFF0080FFu, 1.0f},  {2, 0xFFFF00FFu, 1.0f},  {3, 0xFFFFFF00u, 1.0f},
                        {4, 0xFF00FF00u, 1.0f},  {5, 0xFF8060FFu, 1.0f},  {6, 0xFF0000FFu, 1.0f},
                        {12, 0xFF00FFFFu, 1.0f}, {1024, 0xFF404040u, 1.0f}, {99, WHITE, 0.5f}, {0, WHITE, 0.5f}};
  for (const row_t& row : rows) {
    uint32_t color = 0;
    EXPECT_EQ(MarkerStyle(row.statnum, color), row.size) << row.statnum;
    EXPECT_EQ(color, row.color) << row.statnum;
  }

  // A sprite on list 99 with clip distance 40 facing +y: a white arrow of 2 x 40 x 0.5.
  sprite_s* sprite = qenFixtures::AddXSprite(0, 256, 256, 0, 0, 99);
  sprite->clipdist = 40;
  sprite->object->SetOrigin(qenVec3(32.0f, -32.0f, 0.0f));
  sprite->object->m_yaw = 0.0f;
  // A clip distance of 0 would leave the arrow without a size, so 32 units are used instead.
  m_player->m_pObject->m_pSpriteOwner->clipdist = 0;
  m_player->m_pObject->m_yaw = 0.0f;
  m_map->m_bMarkers = true;
  DrawFrame();
  // Marker lines are kept in two alternating sets. The index must be read before another frame
  // begins, or it would select the wrong set.
  const uint32_t frame = qenRenderCommandList::GetCurrentIndex() & 1u;
  const qenStack<float>& points = m_map->m_markerLines[frame];
  const qenStack<uint32_t>& colors = m_map->m_markerColors[frame];
  // Each marker has three lines, each line one colour and four floats (x and y of both ends). The
  // body therefore takes colours 0 to 2 and floats 0 to 11, and the sprite starts at colour 3 and
  // float 12.
  ASSERT_EQ(colors.Length(), 6u) << "three lines for each of the body and the sprite";
  // The body (list 6, red, clip distance 0: 32 units) first, then the sprite.
  EXPECT_EQ(colors[0], 0xFF0000FFu);
  EXPECT_EQ(colors[3], WHITE);
  // With a size of 40 the shaft runs from -52 to -12, centred on the sprite at y = -32.
  EXPECT_NEAR(points[12 + 1], -32.0f - 20.0f, 1e-4f);  // shaft from y - S/2 ...
  EXPECT_NEAR(points[12 + 3], -32.0f + 20.0f, 1e-4f);  // ... to y + S/2
  EXPECT_NEAR(points[4 + 1] - points[4 + 3], 16.0f, 1e-4f) << "the body's head half a size of 32 back";
}

// The marker's palette is 11 plus the player number modulo 4, so player 6 gets 13. The sprite has
// palette 3, which must neither appear in the quad nor be overwritten.
TEST_F(AutomapDrawTest, TheOwnersMarkerUsesAPlayerPaletteWithoutTouchingTheSprite) {
  sprite_s* body = m_player->m_pObject->m_pSpriteOwner;
  body->pal = 3;
  m_player->m_nPlayerNum = 6;
  auto quads = [] {
    std::vector<qenSkarnPoolVertex> quad;
    for (const qenSkarnPoolVertex& v : Pool()) {
      if (v.tile[2] == ((32 << 16) | 16)) {
        quad.push_back(v);
      }
    }
    return quad;
  };
  DrawFrame();
  EXPECT_TRUE(quads().empty()) << "scroll mode shows no marker";
  m_map->SetFollowMode(true);
  DrawFrame();
  std::vector<qenSkarnPoolVertex> quad = quads();
  // The count is asserted, not just expected, because the next line reads the first vertex.
  ASSERT_EQ(quad.size(), 4u);
  EXPECT_EQ(quad[0].color[2], 11 + 6 % 4);
  EXPECT_EQ(body->pal, 3) << "the snapshot state stays as it was";

  // A sprite in no sector and a free one give nothing and read nothing.
  body->sectnum = -1;
  DrawFrame();
  EXPECT_TRUE(quads().empty());
}

// Episode and map must both be above 0 for the "E1M2: " form. If either is 0 the file name is
// shown, even though a title is set.
TEST_F(AutomapDrawTest, TheTitleNamesEpisodeAndMapOrFallsBackToTheFile) {
  struct row_t {
    int32_t episode, map;
    const char* title;
  };
  for (const row_t& row : {row_t{1, 2, "E1M2: The Hall"}, row_t{0, 3, "hall.map"}, row_t{2, 0, "hall.map"}}) {
    qenSkarnLevelInfo info;
    info.m_episode = row.episode;
    info.m_map = row.map;
    info.m_title = "The Hall";
    info.m_mapFile = "hall.map";
    EXPECT_STREQ(qenSkarnAutomapDraw::Title(info).c_str(), row.title);
  }
}

}  // namespace
