/*
 * Builds small square rooms, finds the visible sectors with a portal flood from sector 0 and
 * compares the scene's draw lists with expected vertices, indices and bytes. SetUp puts
 * RecordLists in place of the real drawing, so a build ends in g_drawn, which the tests read
 * afterwards; the sky tests also read the null back end's call log. Level edits belong after
 * PrepareLevel and before the flood, because the scene is built from the flood's result. The
 * second fixture adds sprites with game objects to one prepared room and picks their vertices out
 * by the last colour byte. Level, players, console variables and the draw hook are global, so each
 * fixture puts back what its tests change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/rendering/RenderView.h"
#include "game/definitions/ActorInfo.h"
#include "game/core/GameSettings.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/view/PortalScanner.h"
#include "game/view/Scene.h"
#include "game/view/SceneSprites.h"
#include "game/view/Sky.h"
#include "game/view/Voxel.h"
#include "game/world/Object.h"
#include "tests/fixtures/KvxWriter.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/resources/ArtTestSupport.h"
#include "tests/game/view/SkyTestSupport.h"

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
  // Split points of the two lists: entries below them form the opaque part, entries from them on
  // are the translucent masked walls written after it.
  uint32_t opaqueVertices = 0;
  uint32_t opaqueIndices = 0;
};
// Global because RecordLists is a free function with no fixture to write to. SetUp resets it, so a
// test can't read the lists of the one before.
drawn_t g_drawn;

// Each call replaces the previous contents, so a test that compares two builds first saves a size
// or a whole copy, as the game thread test does with atOnce.
void RecordLists(const sceneDrawLists_t& lists) {
  g_drawn.calls++;
  g_drawn.vertices.assign(lists.vertices, lists.vertices + lists.numVertices);
  g_drawn.indices.assign(lists.indices, lists.indices + lists.numIndices);
  g_drawn.opaqueVertices = lists.opaqueVertices;
  g_drawn.opaqueIndices = lists.opaqueIndices;
}

// Fixture for walls, planes and skies. The tests work in a fixed order: build the rooms, call
// PrepareLevel, edit walls or sectors, then call FloodAndBuild and read g_drawn.
class SceneTest : public qenArtTest::ArtTest {
 protected:
  void SetUp() override {
    ArtTest::SetUp();
    m_window.SetWindow(640, 480);
    // The modulo keeps texel values at 199 or less, clear of 255, the transparent palette index.
    auto plain = [](uint32_t x, uint32_t y) { return (x + y) % 200; };
    // Tiles 0-2 of 64 x 64, 64 x 40 and 48 x 48; tile 504 for mirrors and links.
    WriteSheet(0, MakeArt(0, {ArtTile(64, 64, plain), ArtTile(64, 40, plain), ArtTile(48, 48, plain)}));
    WriteSheet(1, MakeArt(504, {ArtTile(64, 64, plain)}));
    // The sheets have to be written before this call. A test that adds a sheet later calls
    // OnGameInit again so that its tiles are found.
    ArtTiles()->OnGameInit();
    m_previousDraw = SceneDrawHook();
    SceneDrawHook() = RecordLists;
    g_drawn = drawn_t();
  }
  // The sky is released and the waiting render commands are run before the level and the base
  // fixture's state go away. The console variables are reset here, so a failed assertion in the
  // middle of a test doesn't leave a sector limit or wireframe on for the next one.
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
    // Map x and y are eight times world units and z is 128 times, with y and z negated. A side of
    // 1024 is thus 128 units and a ceiling at -8192 is 64 units up. Room A covers world y -128 to
    // 0 and room B 0 to 128.
    builder.AddSector(SquareLoop(0, 0, 1024), 0, -8192);
    builder.AddSector(SquareLoop(0, -1024, 1024), 0, -8192);
    builder.Commit();
  }
  // Tests with several rows call this again for each row to start from a fresh level without the
  // previous row's flags and sprites.
  static void OneRoom() {
    LevelBuilder builder;
    builder.AddSector(SquareLoop(0, 0, 1024), 0, -8192);
    builder.Commit();
  }

  // The eye stands at the centre of room A at half its height, looking along +y at wall 0. Half of
  // the 90 degree view is 45 degrees, whose tangent is 1. The frustum planes come last, after the
  // projection and model view; whoever changes the origin or rotation afterwards has to redo the
  // model view and the planes, as Build does.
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
  void FloodAndBuild(bool prepare = true, bool flush = true, bool mirror = false) {
    // Tests that edit walls or sectors after their own PrepareLevel pass false, so that the
    // preparation doesn't run again over those edits.
    if (prepare) {
      PrepareLevel();
    }
    m_view = View();
    m_scanner.Flood(m_view, 0);
    m_scene.Build(nullptr, nullptr, m_view, m_scanner.VisibleSectors(), mirror, false, false, false);
    // The game thread test passes false, because it checks that the commands are recorded first
    // and run later.
    if (flush) {
      qenRenderCommandList::FlushCommands();
    }
  }

  // Vertices whose four bytes are those of a wall quad with this alpha.
  static int CountQuads(uint8_t alpha, uint32_t from = 0) {
    // Counts vertices, so one quad gives 4. Byte 3 must be 0, which leaves out sprites (255) that
    // have the same alpha. Passing opaqueVertices as `from` limits the count to the translucent
    // part.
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

// The code is 128 plus shade plus tint, held to 0 to 255: -20 and 10 give 118, 100 and 50 would
// give 278 and stop at 255, -100 and -100 would give -72 and stop at 0.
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
  // The counts the scene keeps while collecting have to equal what is really written, and each
  // index has to point into the one shared vertex list.
  EXPECT_EQ(g_drawn.vertices.size(), m_scene.GetVertexCount());
  EXPECT_EQ(g_drawn.indices.size(), m_scene.GetIndexCount());
  for (uint32_t index : g_drawn.indices) {
    ASSERT_LT(index, all);
  }

  Cvar_Set("r_maxsectordraw", "0");
  FloodAndBuild(false);
  EXPECT_TRUE(g_drawn.vertices.empty());
  EXPECT_TRUE(g_drawn.indices.empty());

  // With a limit of 1 just the first sector of the flood is written, which is room A where the eye
  // stands. Room B's vertices would show up with a positive world y. A limit of 0 writes nothing
  // and -1 lifts the limit.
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
  // Both rows set the same flag and masked tile, so picnum alone decides. With tile 0 the masked
  // face adds one quad, 4 vertices; with tile 504 the wall is a mirror and the count stays that of
  // the open portal.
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
    // The wall is put on the deferred list for both passes, and the build has to write it in just
    // one of them. Two entries here and four vertices below are therefore both right.
    for (const sceneDeferred_t& entry : m_scene.GetDeferred()) {
      listed += entry.wall == &g_nWalls[0] ? 1 : 0;
    }
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(CountQuads(row.alpha), 4);
    // The same count over the whole list and from opaqueVertices on shows that the quad is written
    // once and lies in the translucent part. An additional opaque copy would raise the first count
    // to 8.
    EXPECT_EQ(CountQuads(row.alpha, g_drawn.opaqueVertices), 4);
    EXPECT_EQ(g_drawn.vertices.size(), g_drawn.opaqueVertices + 4u);
    EXPECT_EQ(g_drawn.indices.size(), g_drawn.opaqueIndices + 6u);
    const std::vector<uint32_t> tail(g_drawn.indices.end() - 6, g_drawn.indices.end());
    const uint32_t b = g_drawn.opaqueVertices;
    // Indices count from the start of the whole vertex list, not from the translucent part, hence
    // the base b. The quad is the triangles 3-1-0 and 2-1-3.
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
    // The last tile word packs width and height as 16 bits each. The 40 rows of tile 1 are stored
    // as 64, so its size alone matches the 64 x 64 tiles too; palette 3, set on wall 1 only,
    // singles the wall out.
    if (v.tile[2] != ((64 << 16) | 64) || v.color[2] != 3) {
      continue;
    }
    found = true;
    // Shade -20 becomes 128 - 20 = 108.
    EXPECT_EQ(v.color[0], 108);
    EXPECT_EQ(v.color[1], 255);
    EXPECT_EQ(v.color[3], 0);
    EXPECT_EQ(v.tile[0], static_cast<int32_t>(entry.offset));
    EXPECT_EQ(v.tile[1], static_cast<int32_t>((entry.width << 16) | entry.height));
  }
  EXPECT_TRUE(found);
  (void)face;

  // The tint's palette replaces those of walls and planes alike, even palette 3 of wall 1, so no
  // vertex may keep its own.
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
  // A floor with tile 504 is left out only when both its link sprite and its link target are set.
  // With either at -1 no linked view would fill the hole, so the floor is drawn like a plain one.
  for (const row_t& row : {row_t{0, 1, false}, row_t{-1, 1, true}, row_t{0, -1, true}}) {
    g_nSectors[0].floor.picnum = 504;
    g_nSectors[0].floorLinkSprite = row.sprite;
    g_nSectors[0].floorLinkTarget = row.target;
    FloodAndBuild(false);
    EXPECT_EQ(g_drawn.vertices.size(), row.drawn ? plain : plain - floorPoints)
        << row.sprite << ", " << row.target;
  }
}

TEST_F(SceneTest, PlaneTextureCoordinatesFollowTheirFlags) {
  struct row_t {
    const char* what;
    uint16_t cstat;
    uint8_t xpanning;
    float u, v;  // at the floor corner world (128, -128)
  };
  // Tile 0 repeats every 128 units, so the corner (128, -128) gives u = 128 / 128 = 1 and v = -1.
  // Expanding halves the repeat to 64 units and doubles both. Panning counts in 256ths of a tile:
  // 64 adds 0.25 to u.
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
    // Walls also have vertices at this corner, with other texture coordinates, so the search
    // covers only the last `points` vertices, which are the floor's.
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
  // The opaque part ends with the floor and then the ceiling, with `points` vertices and n indices
  // each, so both bases are found by counting back from its end. With n = 6 the floor's first
  // index is mesh[5] and the ceiling's is mesh[0]. Reading the shared mesh backwards turns the
  // winding, so the two planes face opposite ways.
  const uint32_t floorBase = g_drawn.opaqueVertices - 2 * points;
  const uint32_t planeIndices = g_drawn.opaqueIndices - 2 * n;
  for (uint32_t i = 0; i < n; i++) {
    EXPECT_EQ(g_drawn.indices[planeIndices + i], floorBase + static_cast<uint32_t>(mesh[n - 1 - i]));
    EXPECT_EQ(g_drawn.indices[planeIndices + n + i], floorBase + points + static_cast<uint32_t>(mesh[i]));
  }
}

// Sky ceilings are grouped by shade, and each group is masked in the stencil before its dome is
// drawn. A normal scene clears the stencil between groups, so two groups need one clear and one
// group needs none. A special scene doesn't clear and instead marks and unmarks once for each
// group.
TEST_F(SceneTest, SkyGroupsEachGetTheirMaskAndDraw) {
  WriteSheet(2, qenSkyTest::SkySheet());
  ArtTiles()->OnGameInit();
  MountTables();
  g_cPalettes.OnGameStart();
  g_cColormaps.OnGameStart();
  TwoRooms();
  ASSERT_TRUE(qenSkyTest::TwoShadeSkies());

  // In a special scene a clear would wipe every special view's mask: the mark passes only
  // inside the masks (1 to 2) and each group's 2s go back to 1 after its sky.
  const std::string mark = "2, 2, 1, 255, 1, 1, 2, 1, 1, 2";
  const std::string unmark = "2, 2, 2, 255, 1, 1, 3, 1, 1, 3";
  // The arguments are two comparison functions, the reference value, the mask and three operations
  // each for front and back faces, where 1 keeps and 0 replaces. In all three strings only the
  // third operation, for pixels that pass, changes the stencil.
  const std::string replace = "6, 6, 2, 255, 1, 1, 0, 1, 1, 0";
  struct row_t {
    const char* what;
    int8_t secondShade;
    bool wireframe;
    bool special;
    int skyDraws;
    int stencilClears;
  };
  for (const row_t& row :
       {row_t{"two shades", 4, false, false, 2, 1}, row_t{"one shade", 0, false, false, 1, 0},
        row_t{"wireframe", 4, true, false, 0, 0}, row_t{"two shades, special scene", 4, false, true, 2, 0},
        row_t{"one shade, special scene", 0, false, true, 1, 0}}) {
    SCOPED_TRACE(row.what);
    // Shade 4 puts the second room in a group of its own, while shade 0 merges both rooms into one
    // sky group.
    g_nSectors[1].ceiling.shade = row.secondShade;
    Cvar_Set("r_showwireframe", row.wireframe ? "1" : "0");
    qenRHINull::ClearCallLog();
    FloodAndBuild(false, true, row.special);
    int skyDraws = 0;
    // The dome's draw is told from the other indexed draws by this part of its arguments.
    for (const std::string& args : ArgsOf("DrawIndexedGeometry")) {
      skyDraws += args.find(", 768, 0") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(skyDraws, row.skyDraws);
    int clears = 0;
    for (const std::string& args : ArgsOf("Clear")) {
      clears += args == "4" ? 1 : 0;
    }
    EXPECT_EQ(clears, row.stencilClears);
    int marks = 0, unmarks = 0, replaces = 0;
    for (const std::string& args : ArgsOf("SetStencilFuncOp")) {
      marks += args == mark ? 1 : 0;
      unmarks += args == unmark ? 1 : 0;
      replaces += args == replace ? 1 : 0;
    }
    EXPECT_EQ(marks, row.special ? row.skyDraws : 0);
    EXPECT_EQ(unmarks, row.special ? row.skyDraws : 0);
    EXPECT_EQ(replaces, row.special ? 0 : row.skyDraws);
  }
  // Without a current sky nothing is masked or drawn.
  Cvar_Set("r_showwireframe", "0");
  qenSkarnSkyResource::ReleaseCurrent();
  qenRenderCommandList::FlushCommands();
  qenRHINull::ClearCallLog();
  FloodAndBuild(false);
  EXPECT_EQ(qenRHINull::CountCalls("SetStencilFuncOp"), 0);
}

// An unknown tile number falls back to tile 0, so a plane has no record only when tile 0 doesn't
// exist either. The walls use tile 1 and the ceiling is a sky, which leaves the floor as the one
// plane that fails: one assertion, and 4 walls of 4 vertices make 16.
TEST_F(SceneTest, APlaneWithoutATileRecordIsSkippedAfterTheAssertion) {
  // No tile 0 in any sheet: unknown numbers find no record.
  ArtTiles()->PurgeForTests();
  WriteSheet(0, MakeArt(1, {ArtTile(64, 64, [](uint32_t, uint32_t) { return 1; }),
                            ArtTile(64, 64, [](uint32_t, uint32_t) { return 1; })}));
  ArtTiles()->OnGameInit();
  OneRoom();
  for (wall_s& wall : g_nWalls) {
    wall.picnum = 1;
  }
  g_nSectors[0].ceiling.cstat = SF_PARALLAX;
  g_nSectors[0].floor.picnum = 40;
  PrepareLevel();
  qenTest::AssertionCapture capture;
  FloodAndBuild(false);
  EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"pArtTile"});
  EXPECT_EQ(g_drawn.vertices.size(), 16u) << "the four walls alone";
}

TEST_F(SceneTest, VisibleSectorsCountsEachSectorOnce) {
  TwoRooms();
  // The counter is shared by all scenes, so it starts from 0 here before the one build that should
  // add 2.
  qenSkarnScene::StatVisibleSectors().Set(0);
  FloodAndBuild();
  EXPECT_EQ(qenSkarnScene::StatVisibleSectors().Get(), 2);
  EXPECT_STREQ(qenSkarnScene::StatGroup().GetKey(), "skarn.scene");
}

}  // namespace

namespace {

// Builds the same level twice, first with its commands run by the flush and then inside a game
// frame whose commands run later. The sky draw count shows when the commands run, and the lists
// have to match byte for byte.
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
  // A copy, since the game thread's build overwrites g_drawn.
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
  // Stops the test on a different size, because the comparison below would otherwise read past the
  // shorter list.
  ASSERT_EQ(g_drawn.vertices.size(), atOnce.vertices.size());
  // A vertex is 36 bytes: five floats for position and texture coordinates (20), four colour bytes
  // (4) and three tile words (12).
  EXPECT_EQ(std::memcmp(g_drawn.vertices.data(), atOnce.vertices.data(), atOnce.vertices.size() * 36), 0);
  EXPECT_EQ(g_drawn.indices, atOnce.indices);
  EXPECT_EQ(g_drawn.opaqueIndices, atOnce.opaqueIndices);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Sprites.

namespace {

class SceneSpriteTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // Frames 700-708 (700 of view type 1) and 720-728 (720 of view type 10); frame k is
    // 16 + 2k wide.
    std::vector<qenFixture::artTileSpec_t> frames;
    for (int k = 0; k < 9; k++) {
      // The width makes a frame recognisable in the vertices: frame 3 is 22 wide, and (22 - 16) /
      // 2 gives 3 again.
      frames.push_back(ArtTile(static_cast<uint16_t>(16 + 2 * k), 16, [](uint32_t, uint32_t) { return 7; }));
    }
    // The view type sits in the top four bits of the first frame's picanm. Both sheets are made
    // from the same vector, so sheet 2 has to be written before the value is changed to 10 for
    // sheet 3.
    frames[0].picanm = 1u << 28;
    WriteSheet(2, MakeArt(700, frames));
    frames[0].picanm = 10u << 28;
    WriteSheet(3, MakeArt(720, frames));
    ArtTiles()->OnGameInit();
    KVMManager().ResetForTests();
    // Set, so that the drawing's copy of the switch follows (a reset to the default does not).
    cvarRenderVoxelSprites.Set("1");
    ResetPlayerMgr();
    OneRoom();
    PrepareLevel();
  }
  void TearDown() override {
    // The level goes before the players, since its objects can hold pointers to them. The game
    // mode is global and the palette test changes it.
    qenSkarnLevel::Clear();
    ResetPlayerMgr();
    KVMManager().ResetForTests();
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    SceneTest::TearDown();
  }

  // A sprite with a game object at world (x, y, z), facing `yaw`.
  static sprite_s* Place(float x, float y, float z, float yaw, int16_t picnum, uint16_t cstat = 0,
                         int16_t statnum = 0) {
    // Turns world units into map units: (64, -20, 32) becomes (512, 160, -4096). The object below
    // gets the world position itself, and that is what the scene draws from.
    sprite_s* sprite = LevelBuilder::AddSprite(0, static_cast<int32_t>(x * 8), static_cast<int32_t>(-y * 8),
                                               static_cast<int32_t>(-z * 128), 0, statnum);
    sprite->picnum = picnum;
    sprite->cstat = cstat;
    sprite->xrepeat = sprite->yrepeat = 64;
    qenSkarnObject* object = GetSpriteObject(static_cast<int>(sprite->index));
    object->SetOrigin(qenVec3(x, y, z));
    // Placed, not moved there: the scene draws the interpolated position.
    object->m_originInterpolant.Reset();
    object->m_yaw = qenAngle(yaw);
    return sprite;
  }
  // The sprite vertices of the last build (byte 3 is 255 for sprites).
  static std::vector<qenSkarnPoolVertex> SpriteVertices() {
    // Keeps the written order, so with two sprites the second quad starts at element 4.
    std::vector<qenSkarnPoolVertex> result;
    for (const qenSkarnPoolVertex& v : g_drawn.vertices) {
      if (v.color[3] == 255) {
        result.push_back(v);
      }
    }
    return result;
  }
  void Build(qenSkarnObject* viewer = nullptr, bool mirror = false, bool chase = false, bool beast = false,
             float eyeY = -64.0f) {
    // The flood starts in sector 0 whatever eyeY is, so the eye can stand far outside the 128-unit
    // room. No flush follows: callers read g_drawn right after the call, so the drawing has to run
    // within it.
    m_view = View();
    m_view.m_origin.y = eyeY;
    m_view.SetupModelView();
    m_view.BuildFrustumPlanes();
    m_scanner.Flood(m_view, 0);
    m_scene.Build(nullptr, viewer, m_view, m_scanner.VisibleSectors(), mirror, chase, beast, false);
  }
};

TEST_F(SceneSpriteTest, RotationFramesFollowTheViewingAngle) {
  // The eye looks at the sprite along +y; a sprite turned by 180 degrees faces it.
  const int degrees[8] = {180, 225, 270, 315, 0, 45, 90, 135};
  // View type 1 has five frames for eight directions and shows 1 to 3 mirrored on one side; type
  // 10 has a frame for each. At k = 2, yaw 270, tile 700 shows frame 2 mirrored, with u 0 at
  // corner 0, and tile 720 shows frame 6 unmirrored.
  const int type1[8] = {0, 1, 2, 3, 4, 3, 2, 1};
  const int type10[8] = {0, 7, 6, 5, 4, 3, 2, 1};
  for (int k = 0; k < 8; k++) {
    for (int16_t base : {int16_t{700}, int16_t{720}}) {
      SCOPED_TRACE(testing::Message() << "k " << k << ", tile " << base);
      OneRoom();
      PrepareLevel();
      Place(64, -20, 32, static_cast<float>(degrees[k]) * 3.1415927f / 180.0f, base);
      Build();
      const std::vector<qenSkarnPoolVertex> quad = SpriteVertices();
      ASSERT_EQ(quad.size(), 4u);
      const int frame = ((quad[0].tile[2] >> 16) - 16) / 2;
      EXPECT_EQ(frame, base == 700 ? type1[k] : type10[k]);
      const bool mirrored = base == 700 && k >= 1 && k <= 3;
      EXPECT_EQ(quad[0].u, mirrored ? 0.0f : 1.0f);
    }
  }
}

TEST_F(SceneSpriteTest, QuadCornersTextureCornersAndBillboards) {
  Place(64, -20, 32, 0.0f, 0);  // 64 x 64, yaw-only billboard
  Build();
  std::vector<qenSkarnPoolVertex> quad = SpriteVertices();
  ASSERT_EQ(quad.size(), 4u);
  // Half the quad's width is about 53.33 and half its height 64, so the sprite at (64, -20, 32)
  // spans x 10.67 to 117.33 and z -32 to 96.
  const float xs = 1.6666666f * 32.0f;
  // The billboard turns the own x axis to the viewer's left: corner 0 and u 1 on the right,
  // wound like a wall that faces the eye.
  const float expected[4][5] = {{64 + xs, -20, 32 - 64, 1, 1},
                                {64 - xs, -20, 32 - 64, 0, 1},
                                {64 - xs, -20, 32 + 64, 0, 0},
                                {64 + xs, -20, 32 + 64, 1, 0}};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(quad[static_cast<size_t>(i)].x, expected[i][0], 1e-3f);
    EXPECT_NEAR(quad[static_cast<size_t>(i)].y, expected[i][1], 1e-3f);
    EXPECT_NEAR(quad[static_cast<size_t>(i)].z, expected[i][2], 1e-3f);
    EXPECT_EQ(quad[static_cast<size_t>(i)].u, expected[i][3]);
    EXPECT_EQ(quad[static_cast<size_t>(i)].v, expected[i][4]);
  }
  EXPECT_EQ(quad[0].color[3], 255);
  EXPECT_EQ(quad[0].tile[2], (64 << 16) | 64);

  // Looking down at 45 degrees: effects, pickups and missiles face the eye fully, the
  // others stay upright.
  struct row_t {
    int16_t statnum;
    bool full;
  };
  for (const row_t& row :
       {row_t{1, true}, row_t{3, true}, row_t{5, true}, row_t{0, false}, row_t{6, false}}) {
    SCOPED_TRACE(row.statnum);
    OneRoom();
    PrepareLevel();
    Place(64, -20, 32, 0.0f, 0, 0, row.statnum);
    m_view = View();
    // Build can't be used for this, as it takes the level view. The model view and the frustum
    // planes are redone because the rotation changed.
    m_view.m_rotationQuat = qenQuat(0.7853982f, qenVec3(1.0f, 0.0f, 0.0f));
    m_view.SetupModelView();
    m_view.BuildFrustumPlanes();
    m_scanner.Flood(m_view, 0);
    m_scene.Build(nullptr, nullptr, m_view, m_scanner.VisibleSectors(), false, false, false, false);
    quad = SpriteVertices();
    ASSERT_EQ(quad.size(), 4u);
    // The edge from corner 0 to corner 3 runs up the sprite. On an upright billboard its y doesn't
    // change; on one that faces the tilted eye fully, the 128-unit edge leans by about 90 units in
    // y.
    EXPECT_EQ(std::fabs(quad[3].y - quad[0].y) > 1.0f, row.full);
  }
}

TEST_F(SceneSpriteTest, FloorSpritesLiftOffTheFloorEachByItsOwnAmount) {
  sprite_s* first = Place(40, -40, 0, 0.0f, 2, SPRF_FLOOR);
  sprite_s* second = Place(80, -80, 0.5f, 0.0f, 2, SPRF_FLOOR);
  Build();
  const std::vector<qenSkarnPoolVertex> quads = SpriteVertices();
  ASSERT_EQ(quads.size(), 8u);
  // The sprite is raised to at least 0.5 and not by 0.5: objects at z 0 and 0.5 both start from
  // 0.5. The low four bits of the sprite index then add 0 to 15/32, so neighbours in the list
  // don't share a plane. Index 1 gives 0.53125, and so does 17.
  EXPECT_FLOAT_EQ(quads[0].z, 0.5f + static_cast<float>(first->index & 15) / 32.0f);
  EXPECT_FLOAT_EQ(quads[4].z, 0.5f + static_cast<float>(second->index & 15) / 32.0f);
  EXPECT_NE(quads[0].z, quads[4].z);
  // Floor sprites start from u 0 at corners 0 and 3, v 0 at corners 0 and 1.
  EXPECT_EQ(quads[0].u, 0.0f);
  EXPECT_EQ(quads[0].v, 0.0f);
  EXPECT_EQ(quads[2].u, 1.0f);
  EXPECT_EQ(quads[2].v, 1.0f);
}

TEST_F(SceneSpriteTest, FloorSpritesTurnWithTheObjectsPitchOrTiltTowardTheEye) {
  // Its own x axis runs from corner 0 to 1, its own up axis from corner 0 to 3.
  auto edges = [](const std::vector<qenSkarnPoolVertex>& quad, qenVec3& along, qenVec3& up) {
    along = qenVec3(quad[1].x - quad[0].x, quad[1].y - quad[0].y, quad[1].z - quad[0].z);
    up = qenVec3(quad[3].x - quad[0].x, quad[3].y - quad[0].y, quad[3].z - quad[0].z);
  };
  auto lying = [&](float pitch, qenVec3& along, qenVec3& up) {
    OneRoom();
    PrepareLevel();
    sprite_s* sprite = Place(64, -20, 16, 0.0f, 2, SPRF_FLOOR);
    GetSpriteObject(static_cast<int>(sprite->index))->m_pitch = qenAngle(pitch);
    Build();
    const std::vector<qenSkarnPoolVertex> quad = SpriteVertices();
    ASSERT_EQ(quad.size(), 4u);
    edges(quad, along, up);
  };
  // The object's pitch turns the lying sprite about the world's y axis by minus the pitch:
  // x' = x cos + z sin, z' = z cos - x sin of -pitch, y unchanged.
  qenVec3 flatAlong, flatUp;
  // The unturned edges are the reference that the rows below turn by the formula, so the sprite's
  // size needn't be known here.
  lying(0.0f, flatAlong, flatUp);
  EXPECT_NEAR(flatAlong.z, 0.0f, 1e-3f);
  EXPECT_NEAR(flatUp.z, 0.0f, 1e-3f);
  // 7.0 is more than a full turn of 6.283 and has to act like 0.717.
  for (float pitch : {1.5707964f, -1.5707964f, 0.5f, 7.0f}) {
    SCOPED_TRACE(pitch);
    qenVec3 along, up;
    lying(pitch, along, up);
    // For a pitch of a quarter turn a is -1.5708, c is 0 and s is -1, so an edge (X, 0, 0) becomes
    // (0, 0, X).
    const float a = -qenAngle(pitch).Value(), c = std::cos(a), s = std::sin(a);
    for (const auto& [turned, flat] : {std::pair{along, flatAlong}, std::pair{up, flatUp}}) {
      EXPECT_NEAR(turned.x, flat.x * c + flat.z * s, 1e-2f);
      EXPECT_NEAR(turned.y, flat.y, 1e-2f);
      EXPECT_NEAR(turned.z, flat.z * c - flat.x * s, 1e-2f);
    }
  }

  // With the actor's face-the-viewer flag and an owner the sprite's x axis turns square to
  // the eye whatever its own angle, and its up axis tilts by the pitch p of the eye's line
  // to it (rise over length sin p); a line within 0.125 of level, but not level, counts
  // as 0.125.
  skarnActorInfo_s faceViewer;
  faceViewer.missile.floorFaceShooter = true;
  struct tiltRow_t {
    float objectZ;  // the eye is at 32, 44 units away along y
    bool flagged;
    int16_t owner;
    float sine;  // up.z / |up|
  };
  // An object at z 20 lies 12 below the eye and 44 away, which gives a sine of -12 / 45.6, about
  // -0.263. At z 31 the angle would be only -0.023 and is widened to -0.125.
  const float steep = std::sin(std::atan2(-32.0f + 20.0f, 44.0f));
  for (const tiltRow_t& row : {tiltRow_t{20, true, 0, steep}, tiltRow_t{31, true, 0, std::sin(-0.125f)},
                               tiltRow_t{33, true, 0, std::sin(0.125f)}, tiltRow_t{32, true, 0, 0.0f},
                               tiltRow_t{20, true, -1, 0.0f}, tiltRow_t{20, false, 0, 0.0f}}) {
    SCOPED_TRACE(testing::Message() << row.objectZ << " " << row.flagged << " " << row.owner);
    OneRoom();
    PrepareLevel();
    // The yaw of 1 gives the sprite an angle of its own, so rows that turn to the eye differ from
    // rows that don't.
    sprite_s* sprite = Place(64, -20, row.objectZ, 1.0f, 2, SPRF_FLOOR);
    sprite->owner = row.owner;
    GetSpriteObject(static_cast<int>(sprite->index))->m_pActorInfo = row.flagged ? &faceViewer : nullptr;
    Build();
    // faceViewer is a local of this test, while the object stays in the level until a later clear,
    // so the pointer is taken back first.
    GetSpriteObject(static_cast<int>(sprite->index))->m_pActorInfo = nullptr;
    const std::vector<qenSkarnPoolVertex> quad = SpriteVertices();
    ASSERT_EQ(quad.size(), 4u);
    qenVec3 along, up;
    edges(quad, along, up);
    EXPECT_NEAR(up.z / std::sqrt(up.UnitSq()), row.sine, 1e-3f);
    if (row.flagged && row.owner >= 0) {
      EXPECT_NEAR(along.y, 0.0f, 1e-3f) << "square to the line of sight along y";
      EXPECT_NEAR(along.z, 0.0f, 1e-3f);
    } else {
      EXPECT_GT(std::fabs(along.y), 1.0f) << "turned by its own angle";
    }
  }
}

TEST_F(SceneSpriteTest, WallSpritesOnAWallMoveTowardTheViewerWithDistance) {
  struct row_t {
    float eyeDistance;
    float moved;
  };
  // The sprite moves by the eye's distance over 512, at most 8: 1024 gives 2, 4096 gives 8, and
  // 100000 is held at 8. The shift keeps the sprite in front of its wall where depth is coarse far
  // from the eye.
  for (const row_t& row : {row_t{4096, 8}, row_t{1024, 2}, row_t{100000, 8}}) {
    SCOPED_TRACE(row.eyeDistance);
    OneRoom();
    PrepareLevel();
    // 2 units in front of wall 0 (world y 0), facing into the room.
    Place(64, -2, 32, 3.1415927f, 0, SPRF_WALL | SPRF_ONESIDED);
    Build(nullptr, false, false, false, -2.0f - row.eyeDistance);
    const std::vector<qenSkarnPoolVertex> quad = SpriteVertices();
    ASSERT_EQ(quad.size(), 4u);
    EXPECT_NEAR(quad[0].y, -2.0f - row.moved, 1e-3f);
  }
}

TEST_F(SceneSpriteTest, TwoSidedWallAndFloorSpritesGetTwelveIndices) {
  struct row_t {
    uint16_t cstat;
    uint32_t indices;
  };
  // A two-sided quad is written with both windings, 12 indices, so that it shows from behind. A
  // face sprite turns to the viewer and needs 6 even without the one-sided flag.
  for (const row_t& row : {row_t{0, 6}, row_t{SPRF_WALL, 12}, row_t{SPRF_FLOOR, 12},
                           row_t{SPRF_WALL | SPRF_ONESIDED, 6}, row_t{SPRF_FLOOR | SPRF_ONESIDED, 6}}) {
    SCOPED_TRACE(row.cstat);
    OneRoom();
    PrepareLevel();
    Build();
    const size_t before = g_drawn.indices.size();
    Place(64, -20, 20, 0.0f, 0, row.cstat);
    Build();
    EXPECT_EQ(g_drawn.indices.size() - before, row.indices);
  }
}

TEST_F(SceneSpriteTest, PalettesOfPlayersTeamsAndFloors) {
  struct row_t {
    int32_t player;
    int32_t team;
    bool teamPlay;
    uint8_t palette;
  };
  // The rows fit 11 plus the remainder by four of the player number, or of the team in team play:
  // player 5 gives 12, team 6 gives 13. The last row tells the two apart, since player 3 would
  // give 14 and team 2 gives 13.
  for (const row_t& row :
       {row_t{-1, 0, false, 0}, row_t{5, 0, false, 12}, row_t{2, 6, true, 13}, row_t{3, 2, true, 13}}) {
    SCOPED_TRACE(row.player);
    OneRoom();
    PrepareLevel();
    qenSkarnGame::g_eGameMode = row.teamPlay ? GAMEMODE_TEAM : GAMEMODE_SKARNBATH;
    qenSkarnObject* body = Place(64, -20, 32, 0.0f, 0)->object;
    if (row.player >= 0) {
      qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(row.player));
      ASSERT_EQ(player->m_nPlayerNum, row.player);
      player->m_nTeam = row.team;
      body->m_pPlayer = player;
    }
    Build();
    // Taken back before the next row rebuilds the level and before TearDown resets the players.
    body->m_pPlayer = nullptr;
    ASSERT_EQ(SpriteVertices().size(), 4u);
    EXPECT_EQ(SpriteVertices()[0].color[2], row.palette);
  }
  // A floor palette that differs from its base colours the sprites standing on it.
  OneRoom();
  PrepareLevel();
  g_nSectors[0].floor.pal = 4;
  Place(64, -20, 32, 0.0f, 0);
  Build();
  EXPECT_EQ(SpriteVertices()[0].color[2], 4);
}

TEST_F(SceneSpriteTest, ExplosionsAndBrighteningMissilesFlash) {
  sprite_s* explosion = Place(64, -20, 32, 0.0f, 0, 0, 2);
  AllocXSprite(explosion->index)->data4 = 3;
  Build();
  // The flash here is 32 times the explosion's data4 of 3; a brightening missile gives a
  // fixed-size 256 below.
  EXPECT_EQ(m_scene.GetFlash(), 96);
  OneRoom();
  PrepareLevel();
  // A missile whose definition lights the view up.
  skarnActorInfo_s brightening;
  brightening.missile.brightVis = true;
  Place(64, -20, 32, 0.0f, 0, 0, 5)->object->m_pActorInfo = &brightening;
  Build();
  EXPECT_EQ(m_scene.GetFlash(), 256);
}

TEST_F(SceneSpriteTest, SpritesWithNothingToDrawAddNothingToTheCounts) {
  // The rows change a copy and hand it to a new scene each, so the placed sprite stays as it is
  // and the counts start from 0. The row without a tile comes last, because it throws away the
  // tiles the others use.
  sprite_s* sprite = Place(64, -20, 32, 0.0f, 0);
  m_view = View();
  struct row_t {
    const char* what;
    std::function<void(sprite_s&)> change;
  };
  const row_t rows[] = {{"no sector", [](sprite_s& s) { s.sectnum = -1; }},
                        {"invisible", [](sprite_s& s) { s.cstat |= SPRF_INVISIBLE; }},
                        {"no tile", [](sprite_s& s) { s.picnum = 30000; }}};
  // Unknown tile numbers show tile 0: a sheet without tile 0 makes "no tile".
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    sprite_s copy = *sprite;
    row.change(copy);
    qenSkarnScene scene;
    if (std::string(row.what) == "no tile") {
      ArtTiles()->PurgeForTests();
      WriteSheet(0, MakeArt(1, {ArtTile(4, 4, [](uint32_t, uint32_t) { return 1; }),
                                ArtTile(4, 4, [](uint32_t, uint32_t) { return 1; })}));
      ArtTiles()->OnGameInit();
    }
    scene.AddSprite(m_view, &copy, &copy, true, false);
    EXPECT_EQ(scene.GetVertexCount(), 0u);
    EXPECT_EQ(scene.GetIndexCount(), 0u);
  }
}

TEST_F(SceneSpriteTest, VoxelSpritesAreListedAndOtherwiseDrawnAsQuads) {
  // Tile 2 has a voxel model (id 7).
  const std::string model = qenFixture::MakeKvx({qenFixture::KvxCube(9)});
  m_base.Write("VOX.RFF", qenFixture::BuildRff({qenFixture::RffLump("V7", "KVX", model, 7)}));
  g_cRFF.AddFile("VOX.RFF");
  // The entries go by tile number, -1 for no model, so the third one gives tile 2 the model with
  // id 7. Both files have to exist before OnGameStart.
  m_base.Write("voxel.dat", qenFixture::VoxelDat({-1, -1, 7}));
  KVMManager().OnGameStart();
  Place(64, -20, 32, 0.0f, 2);
  Build();
  EXPECT_EQ(m_scene.GetVoxels().Length(), 1u);
  EXPECT_TRUE(SpriteVertices().empty());
  cvarRenderVoxelSprites.Set("0");  // the voxel switches off
  Build();
  EXPECT_EQ(m_scene.GetVoxels().Length(), 0u);
  EXPECT_EQ(SpriteVertices().size(), 4u);
}

// The scene alters the sprite's flags and shade for drawing and has to put them back, because the
// game shares the same sprite. The viewer's own body is hidden in the main view, translucent (168)
// for the chase camera and solid in a mirror. The beast vision row sets mirror as well, or there
// would be no quad to check.
TEST_F(SceneSpriteTest, OwnBodyBeastVisionAndBurningChangeOnlyTheDrawing) {
  sprite_s* body = Place(64, -20, 32, 0.0f, 0, 0, 6);
  body->shade = 10;
  qenSkarnObject* viewer = body->object;
  struct row_t {
    const char* what;
    bool mirror, chase, beast;
    size_t vertices;
    uint8_t alpha, shade;
  };
  for (const row_t& row : {row_t{"own body, main view", false, false, false, 0, 0, 0},
                           row_t{"own body, chase camera", false, true, false, 4, 168, 138},
                           row_t{"own body in a mirror", true, false, false, 4, 255, 138},
                           row_t{"beast vision", true, false, true, 4, 255, 0}}) {
    SCOPED_TRACE(row.what);
    Build(viewer, row.mirror, row.chase, row.beast);
    const std::vector<qenSkarnPoolVertex> quad = SpriteVertices();
    ASSERT_EQ(quad.size(), row.vertices);
    if (!quad.empty()) {
      EXPECT_EQ(quad[0].color[1], row.alpha);
      EXPECT_EQ(quad[0].color[0], row.shade);
    }
    EXPECT_EQ(body->cstat, 0) << "undone after the call";
    EXPECT_EQ(body->shade, 10);
  }

  // Burning darkens by 16 to 23 from the scene's own generator; the game's stays put.
  AllocXSprite(body->index)->burnTime = 100;
  // Drawing must not draw numbers from the game's generator, or the frame rate would change the
  // game's course. The seed set here therefore has to be the same after the build.
  SetRandomSeed(1234);
  Build(nullptr);
  EXPECT_EQ(GetRandomSeed(), 1234u);
  const uint8_t code = SpriteVertices().at(0).color[0];
  // Shade 10 gives the code 138, so burning leaves it between 115 and 122.
  EXPECT_GE(code, 138 - 23);
  EXPECT_LE(code, 138 - 16);
}

}  // namespace
