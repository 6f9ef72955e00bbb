#include "game/view/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/Cvar.h"
#include "engine/rendering/RenderView.h"
#include "game/level/Level.h"
#include "game/view/PortalScanner.h"
#include "game/view/Sky.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/resources/ArtTestSupport.h"

namespace {

using namespace qenSkarnLevel;
using qenFixture::ArtTile;
using qenFixture::MakeArt;
using qenFixtures::LevelBuilder;
using qenFixtures::SquareLoop;

// What the last build handed to its drawing, copied out of the frame memory.
struct drawn_t {
  int calls = 0;
  std::vector<qenSkarnPoolVertex> vertices;
  std::vector<uint32_t> indices;
  uint32_t opaqueVertices = 0;
  uint32_t opaqueIndices = 0;
};
drawn_t g_drawn;

void RecordLists(const sceneDrawLists_t& lists) {
  g_drawn.calls++;
  g_drawn.vertices.assign(lists.vertices, lists.vertices + lists.numVertices);
  g_drawn.indices.assign(lists.indices, lists.indices + lists.numIndices);
  g_drawn.opaqueVertices = lists.opaqueVertices;
  g_drawn.opaqueIndices = lists.opaqueIndices;
}

class SceneTest : public qenArtTest::ArtTest {
 protected:
  void SetUp() override {
    ArtTest::SetUp();
    m_window.SetWindow(640, 480);
    auto plain = [](uint32_t x, uint32_t y) { return (x + y) % 200; };
    // Tiles 0-2 of 64 x 64, 64 x 40 and 48 x 48; tile 504 for mirrors and links.
    WriteSheet(0, MakeArt(0, {ArtTile(64, 64, plain), ArtTile(64, 40, plain), ArtTile(48, 48, plain)}));
    WriteSheet(1, MakeArt(504, {ArtTile(64, 64, plain)}));
    ArtTiles()->OnGameInit();
    m_previousDraw = SceneDrawHook();
    SceneDrawHook() = RecordLists;
    g_drawn = drawn_t();
  }
  void TearDown() override {
    SceneDrawHook() = m_previousDraw;
    Cvar_Set("r_maxsectordraw", "-1");
    Cvar_Set("r_showwireframe", "0");
    qenSkarnSkyResource::ReleaseCurrent();
    qenRenderCommandList::FlushCommands();
    qenSkarnLevel::Clear();
    ArtTest::TearDown();
  }

  // Two rooms along world +y sharing wall 0 (A) / 6 (B); rooms of 128 x 128 x 64.
  static void TwoRooms() {
    LevelBuilder builder;
    builder.AddSector(SquareLoop(0, 0, 1024), 0, -8192);
    builder.AddSector(SquareLoop(0, -1024, 1024), 0, -8192);
    builder.Commit();
  }
  static void OneRoom() {
    LevelBuilder builder;
    builder.AddSector(SquareLoop(0, 0, 1024), 0, -8192);
    builder.Commit();
  }

  static qenRenderView View() {
    qenRenderView view;
    view.m_origin = qenVec3(64, -64, 32);
    view.m_fFov = 90.0f;
    view.m_fTanHalfFov = view.m_fTanFovY = 1.0f;
    view.m_fTanFovX = view.m_fAspect;
    view.SetupProjection();
    view.SetupModelView();
    view.BuildFrustumPlanes();
    return view;
  }

  // Prepares the level, floods from sector 0 and builds the scene.
  void FloodAndBuild(bool prepare = true, bool flush = true) {
    if (prepare) {
      PrepareLevel();
    }
    m_view = View();
    m_scanner.Flood(m_view, 0);
    m_scene.Build(nullptr, nullptr, m_view, m_scanner.VisibleSectors(), false, false, false, false);
    if (flush) {
      qenRenderCommandList::FlushCommands();
    }
  }

  // Vertices whose four bytes are those of a wall quad with this alpha.
  static int CountQuads(uint8_t alpha, uint32_t from = 0) {
    int count = 0;
    for (uint32_t i = from; i < g_drawn.vertices.size(); i += 1) {
      if (g_drawn.vertices[i].color[3] == 0 && g_drawn.vertices[i].color[1] == alpha) {
        count++;
      }
    }
    return count;
  }

  sceneDrawFn_t m_previousDraw = nullptr;
  qenRenderView m_view;
  qenSkarnPortalScanner m_scanner;
  qenSkarnScene m_scene;
};

TEST_F(SceneTest, ShadeCodesKeepTheirRangeUnderTheTint) {
  struct row_t {
    int32_t shade, tint;
    uint8_t code;
  };
  for (const row_t& row : {row_t{0, 0, 128}, row_t{126, 0, 254}, row_t{127, 0, 255}, row_t{100, 50, 255},
                           row_t{-1, 0, 127}, row_t{-128, 0, 0}, row_t{-100, -100, 0}, row_t{-20, 10, 118}}) {
    EXPECT_EQ(qenSkarnScene::ShadeCode(row.shade, row.tint), row.code) << row.shade << " + " << row.tint;
  }
}

TEST_F(SceneTest, TheSectorLimitAndPortalFacesDecideWhatIsWritten) {
  TwoRooms();
  FloodAndBuild();
  ASSERT_EQ(m_scanner.VisibleSectors().Length(), 2u);
  const size_t all = g_drawn.vertices.size();
  ASSERT_GT(all, 0u);
  EXPECT_EQ(g_drawn.vertices.size(), m_scene.GetVertexCount());
  EXPECT_EQ(g_drawn.indices.size(), m_scene.GetIndexCount());
  for (uint32_t index : g_drawn.indices) {
    ASSERT_LT(index, all);
  }

  Cvar_Set("r_maxsectordraw", "0");
  FloodAndBuild(false);
  EXPECT_TRUE(g_drawn.vertices.empty());
  EXPECT_TRUE(g_drawn.indices.empty());

  Cvar_Set("r_maxsectordraw", "1");
  FloodAndBuild(false);
  ASSERT_FALSE(g_drawn.vertices.empty());
  for (const qenSkarnPoolVertex& v : g_drawn.vertices) {
    EXPECT_LE(v.y, 0.0f) << "only room A (world y -128 to 0)";
  }
  const size_t roomA = g_drawn.vertices.size();
  Cvar_Set("r_maxsectordraw", "-1");

  // The open portal face is not written; masked, it is; a mirror writes nothing.
  struct row_t {
    const char* what;
    int16_t picnum;
    size_t vertices;
  };
  for (const row_t& row : {row_t{"masked", 0, all + 4}, row_t{"masked mirror", 504, all}}) {
    SCOPED_TRACE(row.what);
    g_nWalls[0].cstat = WF_MASKED;
    g_nWalls[0].picnum = row.picnum;
    g_nWalls[0].overpicnum = 1;
    FloodAndBuild(false);
    EXPECT_EQ(g_drawn.vertices.size(), row.vertices);
  }
  EXPECT_LT(roomA, all);
}

TEST_F(SceneTest, ATranslucentMaskedWallIsWrittenOnceAfterTheOpaquePart) {
  struct row_t {
    uint16_t cstat;
    uint8_t alpha;
  };
  for (const row_t& row : {row_t{WF_MASKED | WF_TRANSPARENT1, 87}, row_t{WF_MASKED | WF_TRANSPARENT2, 168}}) {
    SCOPED_TRACE(row.alpha);
    TwoRooms();
    PrepareLevel();
    g_nWalls[0].cstat = row.cstat;
    g_nWalls[0].overpicnum = 1;
    FloodAndBuild(false);
    // Listed in both passes, written once.
    int listed = 0;
    for (const sceneDeferred_t& entry : m_scene.GetDeferred()) {
      listed += entry.wall == &g_nWalls[0] ? 1 : 0;
    }
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(CountQuads(row.alpha), 4);
    EXPECT_EQ(CountQuads(row.alpha, g_drawn.opaqueVertices), 4);
    EXPECT_EQ(g_drawn.vertices.size(), g_drawn.opaqueVertices + 4u);
    EXPECT_EQ(g_drawn.indices.size(), g_drawn.opaqueIndices + 6u);
    const std::vector<uint32_t> tail(g_drawn.indices.end() - 6, g_drawn.indices.end());
    const uint32_t b = g_drawn.opaqueVertices;
    EXPECT_EQ(tail, (std::vector<uint32_t>{b + 3, b + 1, b, b + 2, b + 1, b + 3}));
  }
}

TEST_F(SceneTest, WallVerticesCarryTheirBytesAndTileWords) {
  OneRoom();
  PrepareLevel();
  g_nWalls[1].shade = -20;
  g_nWalls[1].pal = 3;
  g_nWalls[1].picnum = 1;  // 64 x 40: stored 64 rows high
  FloodAndBuild(false);
  artTile_t* tile = nullptr;
  const tilePageEntry_t entry = ArtTiles()->GetTileTexture(1, true, &tile, 0);
  ASSERT_NE(entry.block, nullptr);
  const wallFace_s& face = g_wallFaces[static_cast<uint32_t>(g_nWalls[1].faceStart)];
  bool found = false;
  for (const qenSkarnPoolVertex& v : g_drawn.vertices) {
    if (v.tile[2] != ((64 << 16) | 64) || v.color[2] != 3) {
      continue;
    }
    found = true;
    EXPECT_EQ(v.color[0], 108);
    EXPECT_EQ(v.color[1], 255);
    EXPECT_EQ(v.color[3], 0);
    EXPECT_EQ(v.tile[0], static_cast<int32_t>(entry.offset));
    EXPECT_EQ(v.tile[1], static_cast<int32_t>((entry.width << 16) | entry.height));
  }
  EXPECT_TRUE(found);
  (void)face;

  m_scene.SetTint(9, 10);
  FloodAndBuild(false);
  for (const qenSkarnPoolVertex& v : g_drawn.vertices) {
    EXPECT_EQ(v.color[2], 9) << "the tint palette wins";
  }
  m_scene.SetTint(0, 0);
}

TEST_F(SceneTest, LinkedFloorsAreLeftToTheirViewUnlessAMarkerIsMissing) {
  OneRoom();
  PrepareLevel();
  FloodAndBuild(false);
  const size_t plain = g_drawn.vertices.size();
  const uint32_t floorPoints = g_nSectors[0].GetMesh().m_floorVertices.Length();
  struct row_t {
    int16_t sprite, target;
    bool drawn;
  };
  for (const row_t& row : {row_t{0, 1, false}, row_t{-1, 1, true}, row_t{0, -1, true}}) {
    g_nSectors[0].floor.picnum = 504;
    g_nSectors[0].floorLinkSprite = row.sprite;
    g_nSectors[0].floorLinkTarget = row.target;
    FloodAndBuild(false);
    EXPECT_EQ(g_drawn.vertices.size(), row.drawn ? plain : plain - floorPoints) << row.sprite << ", " << row.target;
  }
}

TEST_F(SceneTest, PlaneTextureCoordinatesFollowTheirFlags) {
  struct row_t {
    const char* what;
    uint16_t cstat;
    uint8_t xpanning;
    float u, v;  // at the floor corner world (128, -128)
  };
  const row_t rows[] = {
      {"plain: one tile every 128 units", 0, 0, 1.0f, -1.0f},
      {"expanded: every 64", SF_EXPAND, 0, 2.0f, -2.0f},
      {"swapped", SF_SWAPXY, 0, -1.0f, 1.0f},
      {"x-flipped", SF_FLIPX, 0, -1.0f, -1.0f},
      {"y-flipped", SF_FLIPY, 0, 1.0f, 1.0f},
      {"panned", 0, 64, 1.25f, -1.0f},
      {"aligned to the first wall", SF_ALIGN, 0, 1.0f, 1.0f},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    OneRoom();
    PrepareLevel();
    g_nSectors[0].floor.cstat = row.cstat;
    g_nSectors[0].floor.xpanning = row.xpanning;
    g_nSectors[0].ceiling.cstat = SF_PARALLAX;  // keeps the ceiling out of the lists
    FloodAndBuild(false);
    // The floor is written last (the ceiling is a sky here).
    const uint32_t points = g_nSectors[0].GetMesh().m_floorVertices.Length();
    ASSERT_GE(g_drawn.vertices.size(), points);
    bool found = false;
    for (size_t i = g_drawn.vertices.size() - points; i < g_drawn.vertices.size(); i++) {
      const qenSkarnPoolVertex& v = g_drawn.vertices[i];
      if (v.x == 128.0f && v.y == -128.0f) {
        found = true;
        EXPECT_NEAR(v.u, row.u, 1e-5f);
        EXPECT_NEAR(v.v, row.v, 1e-5f);
      }
    }
    EXPECT_TRUE(found);
  }

  // Floors take the mesh's triangles reversed, ceilings in order.
  OneRoom();
  PrepareLevel();
  FloodAndBuild(false);
  const qenArray<int32_t>& mesh = g_nSectors[0].GetMesh().m_indices;
  const uint32_t n = mesh.Length();
  ASSERT_GE(n, 3u);
  const uint32_t points = g_nSectors[0].GetMesh().m_floorVertices.Length();
  const uint32_t floorBase = g_drawn.opaqueVertices - 2 * points;
  const uint32_t planeIndices = g_drawn.opaqueIndices - 2 * n;
  for (uint32_t i = 0; i < n; i++) {
    EXPECT_EQ(g_drawn.indices[planeIndices + i], floorBase + static_cast<uint32_t>(mesh[n - 1 - i]));
    EXPECT_EQ(g_drawn.indices[planeIndices + n + i], floorBase + points + static_cast<uint32_t>(mesh[i]));
  }
}

TEST_F(SceneTest, SkyGroupsEachGetTheirMaskAndDraw) {
  WriteSheet(2, MakeArt(600, {ArtTile(1024, 16, [](uint32_t, uint32_t) { return 5; }), ArtTile(1, 1, [](uint32_t, uint32_t) { return 5; })}));
  ArtTiles()->OnGameInit();
  MountTables();
  g_cPalettes.OnGameStart();
  g_cColormaps.OnGameStart();
  TwoRooms();
  for (sector_s& sector : g_nSectors) {
    sector.ceiling.cstat = SF_PARALLAX;
    sector.ceiling.picnum = 600;
  }
  g_nSectors[1].ceiling.shade = 4;
  PrepareLevel();
  qenSkarnSkyResource::BuildResources();
  qenRenderCommandList::FlushCommands();
  ASSERT_NE(qenSkarnSkyResource::GetCurrent(), nullptr);

  struct row_t {
    const char* what;
    int8_t secondShade;
    bool wireframe;
    int skyDraws;
    int stencilClears;
  };
  for (const row_t& row : {row_t{"two shades", 4, false, 2, 1}, row_t{"one shade", 0, false, 1, 0},
                           row_t{"wireframe", 4, true, 0, 0}}) {
    SCOPED_TRACE(row.what);
    g_nSectors[1].ceiling.shade = row.secondShade;
    Cvar_Set("r_showwireframe", row.wireframe ? "1" : "0");
    qenRHINull::ClearCallLog();
    FloodAndBuild(false);
    int skyDraws = 0;
    for (const std::string& args : ArgsOf("DrawIndexedGeometry")) {
      skyDraws += args.find(", 768, 0") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(skyDraws, row.skyDraws);
    int clears = 0;
    for (const std::string& args : ArgsOf("Clear")) {
      clears += args == "4" ? 1 : 0;
    }
    EXPECT_EQ(clears, row.stencilClears);
  }
}

TEST_F(SceneTest, VisibleSectorsCountsEachSectorOnce) {
  TwoRooms();
  qenSkarnScene::StatVisibleSectors().Set(0);
  FloodAndBuild();
  EXPECT_EQ(qenSkarnScene::StatVisibleSectors().Get(), 2);
  EXPECT_STREQ(qenSkarnScene::StatGroup().GetKey(), "skarn.scene");
}

}  // namespace

namespace {

TEST_F(SceneTest, GameThreadCommandsGiveTheSameListsAndDraws) {
  WriteSheet(2, MakeArt(600, {ArtTile(1024, 16, [](uint32_t, uint32_t) { return 5; }),
                              ArtTile(1, 1, [](uint32_t, uint32_t) { return 5; })}));
  ArtTiles()->OnGameInit();
  MountTables();
  g_cPalettes.OnGameStart();
  g_cColormaps.OnGameStart();
  TwoRooms();
  g_nSectors[1].ceiling.cstat = SF_PARALLAX;
  g_nSectors[1].ceiling.picnum = 600;
  g_nWalls[0].cstat = WF_MASKED | WF_TRANSPARENT1;
  PrepareLevel();
  qenSkarnSkyResource::BuildResources();
  qenRenderCommandList::FlushCommands();

  auto skyDraws = [] {
    int count = 0;
    for (const std::string& args : ArgsOf("DrawIndexedGeometry")) {
      count += args.find(", 768, 0") != std::string::npos ? 1 : 0;
    }
    return count;
  };
  qenRHINull::ClearCallLog();
  FloodAndBuild(false);
  const drawn_t atOnce = g_drawn;
  EXPECT_EQ(skyDraws(), 1);

  qenRHINull::ClearCallLog();
  m_host.draw = [this] { FloodAndBuild(false, false); };
  StartGameThread();
  RunGameFrame();
  StopGameThread();
  EXPECT_EQ(skyDraws(), 0) << "recorded, not yet run";
  ExecutePreviousFrame();
  EXPECT_EQ(skyDraws(), 1);
  ASSERT_EQ(g_drawn.vertices.size(), atOnce.vertices.size());
  EXPECT_EQ(std::memcmp(g_drawn.vertices.data(), atOnce.vertices.data(), atOnce.vertices.size() * 36), 0);
  EXPECT_EQ(g_drawn.indices, atOnce.indices);
  EXPECT_EQ(g_drawn.opaqueIndices, atOnce.opaqueIndices);
}

}  // namespace
